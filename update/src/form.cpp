/*
 * Shows a small progress form while an update is downloaded into a local file. DownloadSetup
 * creates the file, points the form's HTTP client at the URL and that file, starts an asynchronous
 * get and two timers, then shows the form modally until something closes it. The client's
 * callbacks set the size label and progress bar, and the document's end, a request error or the
 * Cancel button stop both timers and close the form. Cancelling is reported through g_cancelled,
 * which DownloadSetup reads and resets; a stored transfer error is thrown instead.
 */
#include "form.h"

#include "kanforms/kanforms.h"
#include "winport/cp1250.h"

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kanupdate {

// Set by Button1Click or by DownloadSetup itself; DownloadSetup clears it after reading it, so the
// next download starts uncancelled.
bool g_cancelled = false;

namespace {

// The desktop's work area of the headless toolkit.
const kanforms::Rect kWorkArea{0, 0, 1920, 1080};
constexpr int kPollMs = 20;
// Converts milliseconds to the fractional days that now_days returns and remaining_time_text
// takes.
constexpr long long kMsPerDay = 86400000;
// 1970-01-01 in the class library's days.
constexpr double kUnixEpochDays = 25569.0;

std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }

std::string size_text(long long received, long long length)
{
    return "Pobrano:" + std::to_string(received) + " z " + std::to_string(length) + "B";
}

} // namespace

double now_days()
{
    using namespace std::chrono;
    double ms = static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    // Example: 86400000 ms after 1970-01-01 gives 25569 + 1 = 25570.0.
    return kUnixEpochDays + ms / kMsPerDay;
}

std::string remaining_time_text(long long length, long long received, double elapsed_days)
{
    // Remaining bytes times the elapsed days per received byte. Timer1Timer calls this only once
    // received > 0. Example: length 1000, received 250, elapsed 0.01 days gives 750 * 0.01 / 250 =
    // 0.03 days.
    double left = static_cast<double>(length - received) * elapsed_days / static_cast<double>(received);
    double fraction = std::fabs(left - std::trunc(left));
    // Only the fraction of a day is shown, so whole days drop out; the modulo turns a fraction
    // that rounds up to a full day into 0. For 0.03 days: 2592000 ms gives h 0, m 43, s 12, so
    // "Pozostało: 43m 12s".
    long long ms = std::llround(fraction * kMsPerDay) % kMsPerDay;
    int h = static_cast<int>(ms / 3600000);
    int m = static_cast<int>(ms / 60000 % 60);
    int s = static_cast<int>(ms / 1000 % 60);
    char text[64];
    if (h != 0)
        std::snprintf(text, sizeof text, "Pozostało: %dh %dm", h, m);
    else
        std::snprintf(text, sizeof text, "Pozostało: %dm %ds", m, s);
    return text;
}

Tfrm_update::Tfrm_update()
    : Form("Tfrm_update", "frm_update"),
      progre(add<kanforms::ProgressBar>("progre")),
      l_fname(add<kanforms::Label>("l_fname")),
      l_size(add<kanforms::Label>("l_size")),
      l_time(add<kanforms::Label>("l_time")),
      Button1(add<kanforms::Button>("Button1")),
      cli(add<THttpCli>("cli")),
      Timer1(add<kanforms::Timer>("Timer1")),
      cliPoll(add<kanforms::Timer>("cliPoll"))
{
    set_caption(cp("Pobieranie aktualizacji"));
    border_style = kanforms::BorderStyle::dialog;
    auto_size = true;
    set_client_size(413, 48);
    progre.set_align(kanforms::Align::top);
    progre.set_height(12);
    progre.min = 0;
    progre.max = 100;
    progre.step = 1;
    for (kanforms::Label* l : {&l_fname, &l_size, &l_time}) {
        l->set_align(kanforms::Align::top);
        l->set_height(12);
        l->set_caption("");
    }
    Button1.set_caption("Anuluj");
    Button1.set_bounds(413 - 80, 48 - 24, 75, 22);
    Button1.anchors = {false, false, true, true};
    Button1.on_click = [this] { Button1Click(); };
    cli.on_doc_begin = [this] { cliDocBegin(); };
    cli.on_doc_data = [this] { cliDocData(); };
    cli.on_doc_end = [this] { cliDocEnd(); };
    cli.on_request_error = [this](const std::string& e) { cliRequestError(e); };
    Timer1.set_interval(500);
    Timer1.set_enabled(false);
    Timer1.on_timer = [this] { Timer1Timer(); };
    cliPoll.set_interval(kPollMs);
    cliPoll.set_enabled(false);
    // The client is driven from this timer, which DownloadSetup enables after get_async and
    // stop_timers disables.
    cliPoll.on_timer = [this] { cli.pump(kPollMs); };
    // Puts the form in the work area's bottom-right corner, e.g. x = 1920 - width().
    set_bounds(kWorkArea.right - width(), kWorkArea.bottom - height(), width(), height());
}

void Tfrm_update::cliDocBegin()
{
    l_size.set_caption(size_text(0, cli.content_length()));
    FStartTime = now();
}

void Tfrm_update::cliDocData()
{
    // Skipped while the length is not positive, which avoids dividing by zero. Example: 300 of
    // 1200 bytes gives position 25.
    if (cli.content_length() > 0)
        progre.set_position(static_cast<int>(cli.rcvd_count() * 100 / cli.content_length()));
}

void Tfrm_update::Timer1Timer()
{
    l_size.set_caption(size_text(cli.rcvd_count(), cli.content_length()));
    if (cli.rcvd_count() > 0)
        l_time.set_caption(cp(remaining_time_text(cli.content_length(), cli.rcvd_count(), now() - FStartTime)));
}

void Tfrm_update::stop_timers()
{
    Timer1.set_enabled(false);
    cliPoll.set_enabled(false);
}

void Tfrm_update::cliDocEnd()
{
    stop_timers();
    close();
}

void Tfrm_update::cliRequestError(const std::string& error)
{
    // An empty error is replaced so that DownloadSetup's non-empty check still sees the failure.
    transfer_error = error.empty() ? "pobieranie nie powiodło się" : error;
    stop_timers();
    close();
}

void Tfrm_update::Button1Click()
{
    cli.abort();
    stop_timers();
    close();
    g_cancelled = true;
}

namespace {

// Closes the received file however the download ends.
struct FileCloser {
    std::FILE* f = nullptr;
    ~FileCloser() { close(); }
    void close()
    {
        if (f)
            std::fclose(f);
        f = nullptr;
    }
};

// A fresh file in place of whatever stood at path (a symbolic link is
// removed, never followed).
std::FILE* create_replacing(const std::string& path)
{
    ::unlink(path.c_str());
    // O_EXCL and O_NOFOLLOW make the open fail if anything reappeared at the path after the
    // unlink.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    // The descriptor is closed here only when fdopen fails; otherwise the FILE owns it.
    if (!f)
        ::close(fd);
    return f;
}

} // namespace

int DownloadSetup(const std::string& url, const std::string& local_path, long long max_bytes, long time_limit_s)
{
    auto form = kanforms::make_form<Tfrm_update>();
    FileCloser file;
    file.f = create_replacing(local_path);
    if (!file.f)
        throw kanforms::Error("nie można utworzyć pliku " + local_path + ": " + std::strerror(errno));
    form->cli.rcvd_stream = file.f;
    form->cli.proxy = "";
    form->cli.proxy_port = "80";
    form->cli.url = url;
    form->cli.max_bytes = max_bytes;
    form->cli.time_limit_s = time_limit_s;
    auto slash = local_path.rfind('/');
    form->l_fname.set_caption(slash == std::string::npos ? local_path : local_path.substr(slash + 1));
    form->cli.get_async();
    form->Timer1.set_enabled(true);
    form->cliPoll.set_enabled(true);
    form->show_modal();
    // Closed some other way while the document was still coming (the
    // window's close box of a driver): as good as cancelled.
    if (form->cli.busy()) {
        form->cli.abort();
        g_cancelled = true;
    }
    // Closed before the file is removed or the function returns, so the received data is flushed
    // first.
    file.close();
    if (g_cancelled) {
        g_cancelled = false;
        std::remove(local_path.c_str());
        return -1;
    }
    // Reached only when not cancelled, so a cancel returns -1 even if an error was also stored.
    if (!form->transfer_error.empty())
        throw kanforms::Error(form->transfer_error);
    return 0;
}

} // namespace kanupdate
