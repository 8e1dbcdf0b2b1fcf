#include "services.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/crash.h"


namespace kanplug {

namespace {

// Kept for the life of the process: the handler may run on any thread at any
// moment after the install, so it reads nothing else of the plug-in.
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

bool ask(void*, const char*)
{
    return host_message_box(nullptr, crash_question().c_str(), kept_name().c_str(),
                            KAN_MB_YESNO) == KAN_IDYES;
}

void tell(void*, const char*, winport::CrashOutcome outcome, const char* path, int error)
{
    std::string p = path ? path : "";
    std::wstring text;
    switch (outcome) {
    case winport::CrashOutcome::written:
        text = crash_written_message(p);
        break;
    case winport::CrashOutcome::cannot_create:
        text = crash_cannot_create_message(p, error);
        break;
    case winport::CrashOutcome::cannot_write:
        text = crash_cannot_write_message(p, error);
        break;
    }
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
    winport::CrashCallbacks callbacks;
    callbacks.ask = &ask;
    callbacks.tell = &tell;
    return winport::install_crash_handler(winport::wide_to_utf8(kept_name()), callbacks);
}

void remove_crash_filter() { winport::remove_crash_handler(); }

} // namespace kanplug
