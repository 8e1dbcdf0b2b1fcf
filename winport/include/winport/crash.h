// Crash reports, in place of an unhandled-exception filter that writes a
// minidump.
//
// install_crash_handler() catches the fatal signals SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT. On one, the handler asks the caller's question (which
// may answer no), writes a text report (signal, code, address, process id,
// backtrace, memory map) to temp_dir() + "/" + name + ".dmp", tells the caller
// how that went, and then hands the signal on to the handler that was
// installed before it (or to the system's default action, which ends the
// process). Only the first fatal signal writes a report; a second one, on
// another thread or from inside a callback, goes straight to the previous
// handler.
//
// The callbacks run inside the signal handler of a crashing process, in
// whatever state it is (inside malloc, with a toolkit's lock held): they may
// only make async-signal-safe calls (write(2) to a descriptor, say). A
// question to the user belongs to a fresh process or the next start: with
// `pending` the report is written to pending_crash_report_path() without
// asking, and the next start asks whether to keep it.
// The report file is created afresh with mode 0600: whatever stands at its
// place (an older report, a symbolic link) is removed first, never opened.
//
// remove_crash_handler() restores the previous handlers (a module calls it
// when it unloads, before its code goes away). When the calling thread had
// no alternate signal stack, install gives it one so that a stack overflow
// can still be reported; remove takes it away again when called on the same
// thread.
#pragma once

#include <string>

namespace winport {

enum class CrashOutcome {
    written,       // the report was written; path names it
    cannot_create, // the file could not be created; error is the errno value
    cannot_write,  // writing or closing it failed; error is the errno value
};

struct CrashCallbacks {
    // Asked first, with the application name; false writes nothing and tells
    // nothing. None: always yes.
    bool (*ask)(void* context, const char* app_name) = nullptr;
    // Told after the attempt. None: nothing is told.
    void (*tell)(void* context, const char* app_name, CrashOutcome outcome, const char* path,
                 int error) = nullptr;
    void* context = nullptr;
    // Write the report to pending_crash_report_path(name), for the next
    // start to ask about, instead of crash_report_path(name).
    bool pending = false;
};

// name: the application's name, which names the report file ("Aplikacja"
// when empty; "/" becomes "_"). Installing again replaces the name and the
// callbacks but keeps the handlers found by the first install. False when a
// handler could not be installed (then none is).
bool install_crash_handler(const std::string& name, const CrashCallbacks& callbacks);
void remove_crash_handler();
bool crash_handler_installed();

// The report file that a crash of the named application writes.
std::string crash_report_path(const std::string& name);
// Where a report waits for the next start's question: the report path +
// ".new".
std::string pending_crash_report_path(const std::string& name);
// True when a crash left a report waiting: a plain file of this user's.
bool crash_report_pending(const std::string& name);
// The answer to the question: keep moves the waiting report to
// crash_report_path(name) (written, or cannot_write with the errno value in
// error); discard deletes it.
CrashOutcome keep_pending_crash_report(const std::string& name, int& error);
void discard_pending_crash_report(const std::string& name);

} // namespace winport
