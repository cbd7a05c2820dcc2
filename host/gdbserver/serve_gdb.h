// corvane-host --serve-gdb: the plug-in's session on a live target, or on a
// dump, served to debuggers one after another as a GDB server (see
// gdb_server.h), with the open views on corvane-host's own terminal after
// every stop.
#pragma once

#include "screen/terminal.h"
#include "standin/plugin_loader.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct ServeConfig {
    std::string elf;                  // the program's ELF file (symbols and types)
    std::string gdb;                  // HOST:PORT of the target's GDB server
    std::string core;                 // or a dump of the program, to serve instead
    std::string listen;               // [HOST:]PORT to serve the debugger on
    bool allowRemote = false;         // the user asked to serve debuggers beyond this machine
    std::string contextLayout;        // the tasks' context layout, a name or a file (empty: the ELF's)
    std::vector<std::string> views;   // the dashboard's views (empty: all the plug-in's)
    std::optional<uint8_t> stackFill; // the kernel's stack fill, when known
    std::string device;               // the device name handed to the plug-in
    bool stats = false;
    Terminal terminal; // what `out` is: on a terminal each stop is redrawn in place, coloured
    unsigned timeoutMs = 3000;
    unsigned connectMs = 0;          // how long to keep trying the target's server while it refuses
    bool oneSession = false;         // end when the first debugger has left
    bool (*interrupted)() = nullptr; // Ctrl-C was pressed: the server ends
    // What ended it, said after "interrupted" (" by SIGTERM"; "" for Ctrl-C).
    const char* (*interruptCause)() = nullptr;
};

struct ServeStreams {
    FILE* out = stdout; // the dashboard
    FILE* err = stderr; // where the server listens, refusals, why the session ended
};

enum class ServeEnd {
    kDebuggerLeft, // a debugger killed the program, or (with one session) it left
    kFailed,       // the target or the program's file failed
    kBadRequest,   // a bad listening address or view label
    kInterrupted,  // Ctrl-C, SIGTERM or SIGHUP: the target left as it was found
};

// Runs the server until Ctrl-C, a failure, a killed program or (with one
// session) its debugger's leaving, saying why on `streams.err`.
ServeEnd ServeGdb(const ServeConfig& config, BootDllFn bootDll, const ServeStreams& streams);
