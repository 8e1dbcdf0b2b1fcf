// The host's main window as kanhost loads it (libkanhost_wx.so, dlopen).
#pragma once

#include "kanhost/host.h"

namespace kanforms {
class Driver;
}

extern "C" {
// Opens the main window on the toolkit that the forms' view started (its
// dialogs then take the window as their parent) and sends the host's
// output to its command line, and to standard output when echo_stdout.
// None, with the reason in why, when there is no display. The session is
// opaque to the host, which calls these through pointers of exactly these
// types.
void* kanhost_wx_open(kanforms::Driver* forms, int echo_stdout, char* why, unsigned long why_size);
// A new line stream (the caller owns it) that waits on the window.
kanhost::LineStream* kanhost_wx_lines(void* session);
// Closes the window.
void kanhost_wx_close(void* session);
}
