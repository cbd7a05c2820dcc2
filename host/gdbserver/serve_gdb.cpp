#include "serve_gdb.h"

#include "counting_stream.h"
#include "dashboard.h"
#include "elf_program.h"
#include "gdb_listener.h"
#include "gdb_server.h"
#include "layout_choice.h"
#include "live_target.h"
#include "real_target.h"

#include <memory>

namespace {

constexpr int64_t kAcceptSliceMs = 100; // how soon a wait for the debugger sees Ctrl-C

ServeEnd Fail(const ServeStreams& streams, ServeEnd status, const std::string& error) {
    std::fprintf(streams.err, "corvane-host: %s\n", error.c_str());
    return status;
}

} // namespace

ServeEnd ServeGdb(const ServeConfig& config, BootDllFn bootDll, const ServeStreams& streams) {
    std::string error;
    HostPort listenAt;
    if (!ParseListenAddress(config.listen, listenAt, error)) {
        return Fail(streams, ServeEnd::kBadRequest, error);
    }
    // Anyone who reaches the server can read, write and flash the target and
    // talk to its server: only loopback, unless the user asks for more.
    if (ListensBeyondLoopback(listenAt)) {
        if (!config.allowRemote) {
            return Fail(streams, ServeEnd::kBadRequest,
                        "--serve-gdb " + config.listen +
                            " would take debuggers from other machines, and anyone who connects can read, "
                            "write and flash the target: add --allow-remote-debuggers to serve them");
        }
        std::fprintf(streams.err,
                     "corvane-host: warning: serving GDB beyond this machine on %s, without authentication: "
                     "anyone who connects can read, write and flash the target\n",
                     config.listen.c_str());
    }
    if (config.elf.empty() || config.gdb.empty()) {
        return Fail(streams, ServeEnd::kBadRequest,
                    "--serve-gdb needs the program's --elf FILE and the target's --gdb HOST:PORT");
    }
    // A layout that cannot be read ends the run before the target is asked anything.
    std::optional<ContextLayout> contextLayout;
    if (!config.contextLayout.empty() && !(contextLayout = LoadContextLayout(config.contextLayout, error))) {
        return Fail(streams, ServeEnd::kBadRequest, error);
    }
    HostPort targetAt;
    if (!ParseHostPort(config.gdb, targetAt, error)) {
        return Fail(streams, ServeEnd::kFailed, error);
    }
    // What becomes of the target at the end is the debugger's to say (it
    // detaches, kills or leaves it as it is): corvane-host lets nothing go.
    LiveTargetOptions targetOptions;
    targetOptions.replyTimeoutMs = config.timeoutMs;
    targetOptions.haltOnExit = true;
    LiveTarget target(targetOptions);
    ElfProgramInfo info;
    if (!LoadElfProgram(config.elf, target, info, error)) {
        return Fail(streams, ServeEnd::kFailed, error);
    }
    // The layout the program's core calls for, unless one was given.
    if (!contextLayout) {
        contextLayout = LayoutForProgram(info.facts.buildAttributes);
    }
    std::unique_ptr<RspStream> socket = ConnectTcp(targetAt, config.timeoutMs, error);
    if (socket == nullptr) {
        return Fail(streams, ServeEnd::kFailed, config.gdb + ": " + error);
    }
    auto counting = std::make_unique<CountingStream>(std::move(socket));
    const CountingStream& counter = *counting;
    if (!target.Open(std::move(counting), error)) {
        return Fail(streams, ServeEnd::kFailed, config.gdb + ": " + error);
    }
    std::string notice = ProgramNotice(config.elf, info.facts, target.Symbols());
    if (!notice.empty()) {
        std::fprintf(streams.err, "corvane-host: %s\n", notice.c_str());
    }

    HostSession session;
    if (!session.Start(error)) {
        return Fail(streams, ServeEnd::kFailed, error);
    }
    session.SetDeviceName(config.device);
    session.SetTarget(&target);
    session.Handshake(bootDll);
    session.RequestMenu();

    std::vector<std::string> labels;
    if (!session.ChooseViews(config.views, labels, error)) {
        return Fail(streams, ServeEnd::kBadRequest, error);
    }
    Dashboard dashboard(streams.out, config.terminal, config.colour, config.lineWidth);
    ServerSettings settings;
    settings.timeoutMs = config.timeoutMs;
    settings.stats = config.stats;
    settings.log = streams.err;
    settings.interrupted = config.interrupted;
    settings.contextLayout = contextLayout;
    GdbServer server(session, target, counter, dashboard, labels, settings);
    if (!target.Failure().empty()) {
        session.CloseAll();
        return Fail(streams, ServeEnd::kFailed, config.gdb + ": " + target.Failure());
    }

    GdbListener listener;
    if (!listener.Listen(listenAt, error)) {
        session.CloseAll();
        return Fail(streams, ServeEnd::kFailed, error);
    }
    server.ShowAttached();
    std::fprintf(streams.err, "corvane-host: waiting for GDB on %s (target extended-remote %s)\n",
                 listener.Address().c_str(), listener.Address().c_str());
    std::fflush(streams.err);

    std::unique_ptr<RspStream> client;
    ServeResult result;
    while (client == nullptr && !result.interrupted) {
        client = listener.Accept(RspNowMs() + kAcceptSliceMs, error);
        if (client == nullptr && !error.empty()) {
            session.CloseAll();
            return Fail(streams, ServeEnd::kFailed, error);
        }
        if (client == nullptr && config.interrupted != nullptr && config.interrupted()) {
            target.LeaveAsFound();
            result.reason = "interrupted";
            result.interrupted = true;
        }
    }
    if (client != nullptr) {
        result = server.Serve(std::move(client), listener);
    }
    session.CloseAll();
    std::string left = result.targetFailed ? std::string() : target.Leave();
    if (result.interrupted && config.interruptCause != nullptr) {
        result.reason += config.interruptCause();
    }
    if (result.interrupted && left.empty()) {
        result.reason += target.Remote().WasRunning() ? ", the target left running as it was found"
                                                      : ", the target left halted as it was found";
    }
    std::fprintf(streams.err, "corvane-host: %s%s\n", result.reason.c_str(),
                 left.empty() ? "" : ("; " + left).c_str());
    if (result.targetFailed || !left.empty()) {
        return ServeEnd::kFailed;
    }
    return result.interrupted ? ServeEnd::kInterrupted : ServeEnd::kDebuggerLeft;
}
