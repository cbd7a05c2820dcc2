// corvane-host: loads the CorvaneLite plug-in like a host debugger, runs a
// target session (the built-in sample target unless a real one is named) and
// prints every pane after each target stop, or serves a debugger as a GDB
// server with the kernel's tasks as its threads.
#include "cli/interrupt_signal.h"
#include "cli/options.h"
#include "cli/session_runner.h"
#include "screen/terminal.h"
#include "simulated/reference_target.h"
#include "simulated/sample_target.h"
#include "standin/plugin_loader.h"
#ifdef CORVANE_REAL_TARGETS
#include "dump/core_target.h"
#include "dump/save_dump.h"
#include "real/real_target.h"
#endif
#ifdef CORVANE_GDB_SERVER
#include "gdbserver/serve_gdb.h"
#endif
#ifdef CORVANE_TRACE
#include "trace/run_trace.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

namespace {

#ifdef CORVANE_REAL_TARGETS
// A live target's server refuses connections at first: one line says so.
void SayRetrying(const std::string& line) {
    std::fprintf(stderr, "corvane-host: %s\n", line.c_str());
    std::fflush(stderr);
}
#endif

std::unique_ptr<TargetSource> OpenTarget(const CliOptions& options, std::string& error, int& status) {
    if (!options.RealTarget()) {
        if (options.simulated == SimulatedKernel::kReference) {
            return std::make_unique<ReferenceTarget>();
        }
        return std::make_unique<SampleTarget>();
    }
    status = exit_status::kUsage;
#ifdef CORVANE_REAL_TARGETS
    if (!options.core.empty()) {
        status = exit_status::kFailure;
        return OpenCoreTarget(options.elf, options.core, error);
    }
    RealTargetConfig config{options.elf,        options.memory,         options.gdb,
                            options.runMs,      options.replyTimeoutMs, options.haltOnExit,
                            InterruptRequested, options.connectMs,      SayRetrying};
    if (!CheckRealTargetConfig(config, error)) {
        return nullptr;
    }
    status = exit_status::kFailure;
    return OpenRealTarget(config, error);
#else
    error = "--elf, --memory, --gdb and --core are not available in this build";
    return nullptr;
#endif
}

bool LoadPlugin(const CliOptions& options, const char* argv0, PluginLibrary& plugin) {
    std::string error;
    if (!plugin.Load(options.plugin.empty() ? DefaultPluginPath(argv0) : options.plugin, error)) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return false;
    }
    return true;
}

int ServeDebugger(const CliOptions& options, const char* argv0) {
#ifdef CORVANE_GDB_SERVER
    PluginLibrary plugin;
    if (!LoadPlugin(options, argv0, plugin)) {
        return exit_status::kFailure;
    }
    ServeConfig config;
    config.elf = options.elf;
    config.gdb = options.gdb;
    config.core = options.core;
    config.listen = options.serveGdb;
    config.allowRemote = options.allowRemote;
    config.contextLayout = options.contextLayout;
    config.views = options.views;
    config.stackFill = options.stackFill;
    config.device = options.device;
    config.stats = options.stats;
    config.terminal = DescribeTerminal(stdout);
    config.timeoutMs = options.replyTimeoutMs;
    config.connectMs = options.connectMs;
    config.oneSession = options.oneSession;
    config.interrupted = InterruptRequested;
    config.interruptCause = InterruptCause;
    ServeEnd end = ServeGdb(config, plugin.BootDll(), ServeStreams{});
    std::fflush(stdout);
    plugin.Unload();
    switch (end) {
    case ServeEnd::kDebuggerLeft:
        return exit_status::kOk;
    case ServeEnd::kFailed:
        return exit_status::kFailure;
    case ServeEnd::kInterrupted:
        return exit_status::kInterrupted;
    case ServeEnd::kBadRequest:
        break;
    }
    return exit_status::kUsage;
#else
    (void)options;
    (void)argv0;
    std::fprintf(stderr, "corvane-host: --serve-gdb is not available in this build\n");
    return exit_status::kUsage;
#endif
}

constexpr unsigned kDefaultTraceMs = 1000;

int TraceTarget(const CliOptions& options, const char* argv0) {
#ifdef CORVANE_TRACE
    PluginLibrary plugin;
    if (!LoadPlugin(options, argv0, plugin)) {
        return exit_status::kFailure;
    }
    TraceConfig config;
    config.elf = options.elf;
    config.gdb = options.gdb;
    config.output = options.trace;
    config.timeline = options.timeline;
    config.device = options.device;
    config.durationMs = options.runMsGiven ? options.runMs : kDefaultTraceMs;
    config.sampleMs = options.sampleMs;
    config.json = options.format == OutputFormat::kJson;
    config.haltOnExit = options.haltOnExit;
    config.timeoutMs = options.replyTimeoutMs;
    config.connectMs = options.connectMs;
    config.interrupted = InterruptRequested;
    config.interruptCause = InterruptCause;
    int status = RunTrace(config, plugin.BootDll(), TraceStreams{});
    std::fflush(stdout);
    plugin.Unload();
    return status;
#else
    (void)options;
    (void)argv0;
    std::fprintf(stderr, "corvane-host: --trace is not available in this build\n");
    return exit_status::kUsage;
#endif
}

int Run(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (ParseCommandLine(argc, argv, options, error) != ParseResult::kOk) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return exit_status::kUsage;
    }
    if (options.help) {
        PrintUsage(stdout);
        return exit_status::kOk;
    }
    CatchInterrupt();
    if (!options.serveGdb.empty()) {
        return ServeDebugger(options, argv[0]);
    }
    if (!options.trace.empty()) {
        return TraceTarget(options, argv[0]);
    }

    int status = exit_status::kFailure;
    std::unique_ptr<TargetSource> target = OpenTarget(options, error, status);
    if (target == nullptr) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return InterruptRequested() ? exit_status::kInterrupted : status;
    }

    PluginLibrary plugin;
    if (!LoadPlugin(options, argv[0], plugin)) {
        return exit_status::kFailure;
    }

    RunStreams streams;
    streams.terminal = DescribeTerminal(stdout);
    streams.errTerminal = isatty(fileno(stderr)) != 0;
    streams.interrupted = InterruptRequested;
#ifdef CORVANE_REAL_TARGETS
    if (!options.dumpAtExit.empty()) {
        streams.lastStop = [&](HostSession& session, std::string& line) {
            return SaveStopDump(session, *target, options.dumpAtExit, WriteMode::kReplace, line);
        };
    }
#endif
    status = RunSession(options, plugin.BootDll(), *target, streams);
    std::fflush(stdout);
    plugin.Unload();
    if (!target->Leave(error)) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return status == exit_status::kOk ? exit_status::kFailure : status;
    }
    return status;
}

// The exit status of a run: one that a signal ended says which (130 for
// Ctrl-C); one whose output could not be written all (a full disk, a closed
// pipe) did not do its job, whatever else went well.
int FinalStatus(int status) {
    if (status == exit_status::kInterrupted) {
        return InterruptExitStatus();
    }
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    if (status == exit_status::kOk || status == exit_status::kNoKernel) {
        std::fprintf(stderr, "corvane-host: the output cannot be written: %s\n",
                     errno != 0 ? std::strerror(errno) : "write error");
        return exit_status::kFailure;
    }
    return status;
}

} // namespace

// Every failure of the host's own code ends here as one line and status 1,
// never as an abort.
int main(int argc, char** argv) {
    try {
        return FinalStatus(Run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "corvane-host: out of memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "corvane-host: internal error: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "corvane-host: internal error\n");
    }
    return exit_status::kFailure;
}
