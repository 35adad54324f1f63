// SIGTERM and SIGINT as an event: a signal handler may do almost nothing, so it writes one
// byte into a socket pair whose other end the program's event loop watches.
#pragma once

namespace exchange {

// Installs the handlers once per process. Returns the descriptor that becomes readable
// when a stop was requested, or -1 when the socket pair cannot be made.
int WatchStopSignals();

// Takes the pending byte(s) after the descriptor became readable.
void ConsumeStopSignal();

}  // namespace exchange
