// Processes, libraries and the text of the last system error, in place of
// CreateProcess, WaitForSingleObject, TerminateProcess, the process
// snapshot, ShellExecute, LoadLibrary and GetLastError/FormatMessage.
//
// Programs are started directly from an argument vector, never through a
// shell, so no argument (a file name, say) can become a command. A started
// process inherits no open files but the standard input, output and error.
// A process is named by its id. Failures return 0, false or nothing and
// record the error for last_error() and last_error_text() on this thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winport {

// Starts program (a path; a name without "/" is looked up in PATH) with the
// arguments args (program itself is passed as the first word), in the
// current folder and environment, without waiting. The new process's id, or
// 0 when it could not be started (missing or not executable program).
// The process is a child of this one: wait_process, process_running and
// terminate_process collect its exit status so it leaves no zombie.
int start_process(const std::string& program, const std::vector<std::string>& args = {});

// Like start_process, but the started program does not stay a child of this
// process (it is handed to the system's init when it ends), for programs
// that may outlive their caller or are never waited for, such as the updater
// or a document viewer. The id can still be checked, waited for (by polling)
// and terminated; its start time is kept with it, so that once the program
// has ended an unrelated process that gets the same id is neither taken for
// it nor terminated in its place.
int start_detached(const std::string& program, const std::vector<std::string>& args = {});

// Starts program and waits until it ends: its exit code (128 + the signal
// number when a signal ended it), or nothing when it could not be started.
std::optional<int> run_process(const std::string& program, const std::vector<std::string>& args = {});

enum class WaitResult { ended, timed_out, failed };

// Waits until the process ends, at most timeout_ms milliseconds (negative:
// without limit). For a child of this process exit_code receives its exit
// code (as run_process gives it); for another process, -1. A process that
// does not exist counts as ended.
WaitResult wait_process(int pid, int timeout_ms, int* exit_code = nullptr);

// True while the process exists and has not ended (a zombie has ended).
bool process_running(int pid);

// Ids of the running processes whose executable's file name equals
// exe_name, compared ignoring case (as "acad.exe" is looked for on Windows).
// The file name comes from the process's executable and, when that cannot
// be read (another user's process), from its first argument. With own_only
// only the processes of this process's user are looked at.
std::vector<int> find_processes(const std::string& exe_name, bool own_only = false);

// Ends the process: asks it to end (SIGTERM) and, when it still runs after
// grace_ms milliseconds, kills it (SIGKILL). True when it no longer runs.
bool terminate_process(int pid, int grace_ms = 2000);

// Opens a document or folder with the desktop's opener ("xdg-open"), started
// detached. The path is one argument of the opener, never parsed by a
// shell. The opener's exit status says whether a viewer took the document;
// it is waited for at most verdict_ms (an opener still running then is
// taken as showing it). The id of the detached process that runs the
// opener, or 0 when the opener could not be started or failed: last_error()
// is then ENOENT (no opener), EACCES (not runnable) or ENOEXEC (the opener
// ended with another failure, as when no viewer is found).
int open_document(const std::string& path, int verdict_ms = 0);

// When the process of that id began, in clock ticks since the machine
// started; 0 when there is no such process. With the id it names one
// process for as long as the machine runs.
unsigned long long process_start_time(int pid);

// Shared libraries: dlopen/dlsym/dlclose; on failure the loader's text
// becomes the last error text.
void* load_library(const std::string& path);
void* library_symbol(void* library, const char* name);
void free_library(void* library);

// The error of the last failed winport call on this thread (an errno value;
// -1 for a loader failure without one), 0 when none was recorded.
int last_error();
// The system's text for last_error(): strerror, or the loader's own message
// after a failed load_library or library_symbol.
std::string last_error_text();
// Records errno (or the given code) as the last error, for callers that
// report their own failures the same way.
void set_last_error(int code);
// The system's text for an errno value.
std::string system_error_text(int code);

} // namespace winport
