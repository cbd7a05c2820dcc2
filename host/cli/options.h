// The command line of corvane-host: what to load, which views to open, how many
// target stops to deliver and how to print the panes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum class OutputFormat { kText, kJson };
// The built-in simulated targets.
enum class SimulatedKernel { kSample, kReference };

struct CliOptions {
    std::string plugin;             // empty: the library built beside the program
    std::vector<std::string> views; // menu labels, with or without "&"; empty: all
    unsigned stops = 0;             // 0: as many as the target scripts
    bool stopsGiven = false;
    std::string device;
    OutputFormat format = OutputFormat::kText;
    bool list = false;
    bool stats = false;
    bool quiet = false; // no menu banner
    bool watch = false; // refresh the views in place on a terminal until interrupted
    bool help = false;
    bool latencyGiven = false;
    unsigned readLatencyUs = 0;       // simulated probe latency charged to every host read
    std::optional<uint8_t> stackFill; // the byte the kernel fills task stacks with, when known

    SimulatedKernel simulated = SimulatedKernel::kSample;

    // Real targets instead of the built-in sample.
    std::string elf;                 // firmware ELF with debug information
    std::vector<std::string> memory; // FILE@ADDRESS images laid over the ELF
    std::string gdb;                 // HOST:PORT of a GDB server
    unsigned runMs = 100;            // how long a live target runs between stops
    unsigned replyTimeoutMs = 3000;  // the longest wait for a live target's server
    unsigned connectMs = 10000; // how long to keep trying a live target's server that refuses connections
    bool haltOnExit = false;    // a live target found running stays halted on exit
    std::string serveGdb;       // [HOST:]PORT: serve GDB there instead of printing stops
    std::string contextLayout;  // with serveGdb: the tasks' context layout, a name or a file
    bool allowRemote = false;   // --serve-gdb may listen beyond the loopback interface
    bool oneSession = false;    // --serve-gdb ends when its first GDB has left
    bool runMsGiven = false;
    std::string trace;      // record every task switch into this trace-event file
    std::string timeline;   // with trace: the HTML timeline to write
    unsigned sampleMs = 10; // with trace: a sampled trace's interval
    std::string core;       // a dump of the ELF's program to open
    std::string dumpAtExit; // where to save a dump of a live target's last stop

    bool RealTarget() const { return !elf.empty() || !memory.empty() || !gdb.empty() || !core.empty(); }
};

enum class ParseResult { kOk, kUsageError };

// Parses argv[1..] (a first word "demo" is skipped); on a usage error `error`
// holds a one-line reason. Options that have no effect together with the
// others given (--run-ms without --gdb, --target with --elf, ...) are usage
// errors too.
ParseResult ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error);

void PrintUsage(FILE* out);
