#pragma once
// SIGTERM and SIGINT, the way systemd, a logout, a shutdown or Ctrl+C end a
// program, are to end the board as "Ukončit aplikaci" does. Their handler
// does nothing but write the signal's number into a pipe; the event loop
// reads it there (see TSupervision).
namespace service {

// Catches SIGTERM and SIGINT from now on, however often they come. Call it
// first thing in main: a signal before then ends the board uncleanly.
// False when no pipe could be made (the signals then kill as before).
bool CatchEndSignals();

// The pipe's reading end: a byte a signal. -1 while nothing is caught.
int EndSignalsFd();

} // namespace service
