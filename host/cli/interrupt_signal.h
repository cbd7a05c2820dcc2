// Ctrl-C, SIGTERM and SIGHUP for corvane-host: each asks the run to end
// after the stop it is at, so that a live target is halted, left as it was
// found and let go, instead of killing the process with the target stopped
// mid-session. A second signal kills the process as usual. SIGPIPE is
// ignored: a closed output shows as a failed write, which ends the run the
// same way.
#pragma once

// Catches SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE from now on.
void CatchInterrupt();
// Whether one of them came since CatchInterrupt.
bool InterruptRequested();
// How the line that ends an interrupted run says it: "" for Ctrl-C (the
// line says "interrupted"), " by SIGTERM" or " by SIGHUP" otherwise.
const char* InterruptCause();
// The exit status of a run the signal ended, as shells report a process
// the signal killed: 128 + its number (130 for Ctrl-C, 143, 129).
int InterruptExitStatus();
