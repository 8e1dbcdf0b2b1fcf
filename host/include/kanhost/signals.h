// The signals that end a session: a logout, a shutdown, a closed terminal
// or a kill.
#pragma once

namespace kanhost {

// SIGTERM, SIGHUP and SIGINT (which the terminal's prompt takes as Ctrl-C
// while it reads) end the program once it next waits for input: every
// changed drawing is first kept in its recovery file, each told on standard
// error, then the program ends with the signal. The handler only notes the
// signal; ending_signal_fd() becomes readable when one came, for a loop
// that waits on other things; end_if_signalled() does the rest and returns
// only when no signal came.
void catch_ending_signals();
int ending_signal_fd();
void end_if_signalled();
// Whether such a signal came and waits to be taken (a wait that is no read
// of input asks, and gives up at once).
bool ending_signal_noted();

} // namespace kanhost
