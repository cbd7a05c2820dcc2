// corvane-host --trace: connects to a live target's GDB server, learns the
// kernel's tasks and objects from the plug-in's panes, records every task
// switch for a span of target time (or until Ctrl-C), leaves the target as it
// was found, writes the trace-event file (and the HTML timeline) and prints
// each task's CPU share, runs and the trace's cost.
#pragma once

#include "plugin_loader.h"

#include <cstdio>
#include <functional>
#include <string>

struct TraceConfig {
    std::string elf;            // the firmware's ELF file
    std::string gdb;            // HOST:PORT of the target's GDB server
    std::string output;         // the trace-event file to write
    std::string timeline;       // the HTML timeline to write, or empty
    std::string device;         // the device name handed to the plug-in
    unsigned durationMs = 1000; // target time to trace; 0: until Ctrl-C
    unsigned sampleMs = 10;     // a sampled trace's interval (wall time)
    bool json = false;          // the summary as JSON
    bool haltOnExit = false;
    unsigned timeoutMs = 3000;
    unsigned connectMs = 0; // how long to keep trying a server that refuses connections
    std::function<bool()> interrupted;
    std::function<const char*()> interruptCause; // "" for Ctrl-C, " by SIGTERM", ...
};

struct TraceStreams {
    FILE* out = stdout;
    FILE* err = stderr;
};

// The run; returns corvane-host's exit status.
int RunTrace(const TraceConfig& config, BootDllFn bootDll, const TraceStreams& streams);
