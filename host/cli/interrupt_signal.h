// Ctrl-C for corvane-host: SIGINT asks the run to end after the stop it is
// at, so that a live target is halted, left as it was found and let go,
// instead of killing the process with the target stopped mid-session. A
// second Ctrl-C kills the process as usual.
#pragma once

// Catches SIGINT from now on.
void CatchInterrupt();
// Whether SIGINT came since CatchInterrupt.
bool InterruptRequested();
