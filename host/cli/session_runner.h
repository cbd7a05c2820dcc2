// A corvane-host run: the handshake with the loaded plug-in, its menu, the
// views opened from it, the target stops delivered to them and every pane
// printed after each stop (as text, JSON or a screen refreshed in place), with
// the refresh costs on request, and why no kernel was found when none was.
#pragma once

#include "host_session.h"
#include "options.h"
#include "plugin_loader.h"
#include "target_source.h"
#include "terminal.h"

#include <cstdio>
#include <functional>
#include <string>

namespace exit_status {
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kNoKernel = 3;      // stops were delivered, and no view found the kernel at any of them
constexpr int kInterrupted = 130; // Ctrl-C, as shells report a SIGINT
} // namespace exit_status

// Done once after the last stop of a run that delivered all its stops, with
// the session that showed it (e.g. saving a dump of the stop): true with a
// line to tell, false with a one-line reason, which fails the run.
using LastStopAction = std::function<bool(HostSession& session, std::string& line)>;

struct RunStreams {
    FILE* out = stdout;
    FILE* err = stderr;
    Terminal terminal;        // what `out` is: colours, width and in-place refreshes only on a terminal
    bool errTerminal = false; // `err` is a terminal, where Ctrl-C leaves "^C" on the line
    std::function<bool()> interrupted; // asked at every stop (Ctrl-C): true ends the run
    LastStopAction lastStop;           // may be empty
};

// Runs the session; returns the program's exit status.
int RunSession(const CliOptions& options, BootDllFn bootDll, TargetSource& source, const RunStreams& streams);
