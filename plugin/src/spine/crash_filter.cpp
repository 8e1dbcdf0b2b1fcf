#include "spine/services.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/crash.h"


namespace kanplug {

namespace {

// The name the crash messages are captioned with and the report is named by.
std::wstring& kept_name()
{
    static std::wstring name = L"Aplikacja";
    return name;
}

constexpr std::size_t kLongestMessage = 259;

std::wstring cut(std::wstring text)
{
    if (text.size() > kLongestMessage)
        text.resize(kLongestMessage);
    return text;
}

std::wstring with_path(const wchar_t* before, const std::string& path, const wchar_t* after)
{
    return cut(before + winport::utf8_to_wide(path) + after);
}

std::wstring with_path_and_error(const wchar_t* before, const std::string& path, int error)
{
    return cut(before + winport::utf8_to_wide(path) + L"' (błąd " + std::to_wstring(error) + L")");
}

// The report a crash left: the question that the crash itself must not ask
// (it may have struck inside malloc or with the toolkit's lock held).
void ask_about_pending_report(const std::string& name)
{
    if (!winport::crash_report_pending(name))
        return;
    // Only an answer deletes the report: a question that went unanswered
    // (a script line that is no button, input that ended) asks again at
    // the next start.
    const int answer = host_message_box(nullptr, crash_question().c_str(), kept_name().c_str(), KAN_MB_YESNO);
    if (answer == KAN_IDNO)
        winport::discard_pending_crash_report(name);
    if (answer != KAN_IDYES)
        return;
    int error = 0;
    const std::string path = winport::crash_report_path(name);
    std::wstring text = winport::keep_pending_crash_report(name, error) == winport::CrashOutcome::written
                            ? crash_written_message(path)
                            : crash_cannot_write_message(path, error);
    host_message_box(nullptr, text.c_str(), kept_name().c_str(), KAN_MB_OK);
}

} // namespace

// The crash messages are not translated: the translation goes through the
// dialog library, which a crashing process cannot be trusted to reach.
std::wstring crash_question()
{
    return L"Coś złego stało się z programem. Czy chcesz zapisać plik diagnostyczny?";
}

std::wstring crash_written_message(const std::string& path)
{
    return with_path(L"Zapisano plik '", path, L"'");
}

std::wstring crash_cannot_create_message(const std::string& path, int error)
{
    return with_path_and_error(L"Nie udało się utworzyć pliku '", path, error);
}

std::wstring crash_cannot_write_message(const std::string& path, int error)
{
    return with_path_and_error(L"Nie udało się zapisać pliku '", path, error);
}

std::wstring crash_application_name() { return kept_name(); }

bool install_crash_filter(const std::wstring& name)
{
    kept_name() = name.empty() ? L"Aplikacja" : name;
    const std::string file_name = winport::wide_to_utf8(kept_name());
    ask_about_pending_report(file_name);
    // The handler writes the report and nothing more: the next start asks.
    winport::CrashCallbacks callbacks;
    callbacks.pending = true;
    return winport::install_crash_handler(file_name, callbacks);
}

void remove_crash_filter() { winport::remove_crash_handler(); }

} // namespace kanplug
