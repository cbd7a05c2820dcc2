// corvane-host: loads the CorvaneLite plug-in like a host debugger, runs a
// target session (the built-in sample target unless a real one is named) and
// prints every pane after each target stop.
#include "interrupt_signal.h"
#include "options.h"
#include "plugin_loader.h"
#include "reference_target.h"
#include "sample_target.h"
#include "session_runner.h"
#ifdef CORVANE_REAL_TARGETS
#include "real_target.h"
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<TargetSource> OpenTarget(const CliOptions& options, std::string& error, int& status) {
    if (!options.RealTarget()) {
        if (options.simulated == SimulatedKernel::kReference) {
            return std::make_unique<ReferenceTarget>();
        }
        return std::make_unique<SampleTarget>();
    }
#ifdef CORVANE_REAL_TARGETS
    RealTargetConfig config{options.elf,       options.memory,         options.gdb,
                            options.runMs,     options.replyTimeoutMs, options.haltOnExit,
                            InterruptRequested};
    std::unique_ptr<TargetSource> target = OpenRealTarget(config, error);
    status = exit_status::kFailure;
    return target;
#else
    error = "--elf, --memory and --gdb are not available in this build";
    status = exit_status::kUsage;
    return nullptr;
#endif
}

} // namespace

int main(int argc, char** argv) {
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
    int status = exit_status::kFailure;
    std::unique_ptr<TargetSource> target = OpenTarget(options, error, status);
    if (target == nullptr) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return InterruptRequested() ? exit_status::kInterrupted : status;
    }

    std::string path = options.plugin.empty() ? DefaultPluginPath(argv[0]) : options.plugin;
    PluginLibrary plugin;
    if (!plugin.Load(path, error)) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return exit_status::kFailure;
    }

    RunStreams streams;
    streams.ansi = isatty(fileno(stdout)) != 0;
    streams.errTerminal = isatty(fileno(stderr)) != 0;
    streams.interrupted = InterruptRequested;
    status = RunSession(options, plugin.BootDll(), *target, streams);
    std::fflush(stdout);
    plugin.Unload();
    std::string left = target->Leave();
    if (!left.empty()) {
        std::fprintf(stderr, "corvane-host: %s\n", left.c_str());
        return status == exit_status::kOk ? exit_status::kFailure : status;
    }
    return status;
}
