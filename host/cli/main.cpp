// corvane-host: loads the CorvaneLite plug-in like a host debugger, runs a
// target session (the built-in sample target unless a real one is named) and
// prints every pane after each target stop.
#include "interrupt_signal.h"
#include "options.h"
#include "plugin_loader.h"
#include "reference_target.h"
#include "sample_target.h"
#include "session_runner.h"
#include "terminal.h"
#ifdef CORVANE_REAL_TARGETS
#include "real_target.h"
#endif

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// A null result comes with `error` set, and `status` then tells the caller which exit status it
// means. The simulated targets are returned without touching either.
std::unique_ptr<TargetSource> OpenTarget(const CliOptions& options, std::string& error, int& status) {
    if (!options.RealTarget()) {
        if (options.simulated == SimulatedKernel::kReference) {
            return std::make_unique<ReferenceTarget>();
        }
        return std::make_unique<SampleTarget>();
    }
    // Until the configuration has passed its check, a failure counts as a usage error.
    status = exit_status::kUsage;
#ifdef CORVANE_REAL_TARGETS
    RealTargetConfig config{options.elf,       options.memory,         options.gdb,
                            options.runMs,     options.replyTimeoutMs, options.haltOnExit,
                            InterruptRequested};
    if (!CheckRealTargetConfig(config, error)) {
        return nullptr;
    }
    status = exit_status::kFailure;
    return OpenRealTarget(config, error);
#else
    error = "--elf, --memory and --gdb are not available in this build";
    return nullptr;
#endif
}

// Runs the session in a fixed order: options, signals, target, plug-in, stops, unload, and last
// the target's Leave.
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

    // Comes before the target is opened, so that a signal during a slow connection is recorded
    // instead of killing the process.
    CatchInterrupt();
    int status = exit_status::kFailure;
    std::unique_ptr<TargetSource> target = OpenTarget(options, error, status);
    if (target == nullptr) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        // The signal may be why opening failed, so it outranks the status OpenTarget chose.
        return InterruptRequested() ? exit_status::kInterrupted : status;
    }

    std::string path = options.plugin.empty() ? DefaultPluginPath(argv[0]) : options.plugin;
    PluginLibrary plugin;
    if (!plugin.Load(path, error)) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return exit_status::kFailure;
    }

    RunStreams streams;
    streams.terminal = DescribeTerminal(stdout);
    // Asked separately from stdout, as either stream can be redirected alone.
    streams.errTerminal = isatty(fileno(stderr)) != 0;
    streams.interrupted = InterruptRequested;
    status = RunSession(options, plugin.BootDll(), *target, streams);
    // Writes out the buffered panes before a message from Leave can reach stderr.
    std::fflush(stdout);
    plugin.Unload();
    std::string left = target->Leave();
    if (!left.empty()) {
        std::fprintf(stderr, "corvane-host: %s\n", left.c_str());
        // A failed Leave turns only a success into kFailure; an earlier failure or interruption
        // keeps its own status.
        return status == exit_status::kOk ? exit_status::kFailure : status;
    }
    return status;
}

} // namespace

// Every failure of the host's own code ends here as one line and status 1,
// never as an abort.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // A fixed text, since building a message could run out of memory again.
        std::fprintf(stderr, "corvane-host: out of memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "corvane-host: internal error: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "corvane-host: internal error\n");
    }
    return exit_status::kFailure;
}
