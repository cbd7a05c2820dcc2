#include "gdbserver/serve_gdb.h"

#include "context/layout_choice.h"
#include "dump/core_target.h"
#include "gdbserver/dashboard.h"
#include "gdbserver/dump_side.h"
#include "gdbserver/gdb_listener.h"
#include "gdbserver/gdb_server.h"
#include "gdbserver/live_side.h"
#include "insight/view_choice.h"
#include "real/live_source.h"
#include "real/real_target.h"
#include "rsp/counting_stream.h"

#include <algorithm>
#include <memory>

namespace {

constexpr char kStacksView[] = "Stacks";

ServeEnd Fail(const ServeStreams& streams, ServeEnd status, const std::string& error) {
    std::fprintf(streams.err, "corvane-host: %s\n", error.c_str());
    return status;
}

// What the server serves, as the options say: loaded first (what needs no
// target), attached to only once everything else that can fail has been
// checked, and left at the end.
class Served {
public:
    virtual ~Served() = default;
    // The program's file, or a dump; false with a reason.
    virtual bool Load(std::string& error) = 0;
    // What the plug-in's views read, from the load on.
    virtual TargetServices& Memory() = 0;
    // Attaches to the target (a running one halts); false with a reason.
    virtual bool Attach(std::string& error) = 0;
    // Once attached:
    virtual ServedTarget& Side() = 0;
    // Counts the packets the target is sent.
    virtual const CountingStream& Counter() const = 0;
    // Why the views of the program will stay empty, or empty.
    virtual std::string Notice() const = 0;
    // A debugger came: from now on what becomes of the target is its to say.
    virtual void DebuggerCame() = 0;
    // Leaves the target at the end; false with a one-line reason when that fails.
    virtual bool Leave(std::string& error) = 0;
    // How an interrupted session left the target, said after its reason.
    virtual std::string LeftAs() = 0;
};

// A live target behind its GDB server. Until a debugger comes, every way out
// leaves it as it was found; then what becomes of it at the end is the
// debugger's to say (it detaches, kills or leaves it as it is): corvane-host
// lets nothing go.
class ServedLive : public Served {
public:
    // `log` hears that the target's server refuses connections at first.
    ServedLive(const ServeConfig& config, FILE* log) : config_(config), log_(log) {}

    bool Load(std::string& error) override {
        RealTargetConfig target;
        target.elf = config_.elf;
        target.gdb = config_.gdb;
        target.replyTimeoutMs = config_.timeoutMs;
        target.interrupted = config_.interrupted;
        target.connectMs = config_.connectMs;
        target.retrying = [this](const std::string& line) {
            std::fprintf(log_, "corvane-host: %s\n", line.c_str());
            std::fflush(log_);
        };
        source_ = LoadLiveTarget(target, error);
        return source_ != nullptr;
    }
    TargetServices& Memory() override { return source_->Target(); }
    bool Attach(std::string& error) override {
        if (!source_->Attach(error)) {
            return false;
        }
        side_ = std::make_unique<LiveSide>(source_->Target(), *source_->Facts());
        return true;
    }

    ServedTarget& Side() override { return *side_; }
    const CountingStream& Counter() const override { return source_->Target().Counter(); }
    std::string Notice() const override { return source_->Notice(); }
    void DebuggerCame() override { source_->Target().HaltOnExit(); }
    bool Leave(std::string& error) override { return source_->Leave(error); }
    std::string LeftAs() override {
        return source_->Target().Remote().WasRunning() ? ", the target left running as it was found"
                                                       : ", the target left halted as it was found";
    }

private:
    const ServeConfig& config_;
    FILE* log_;
    std::unique_ptr<LiveSource> source_;
    std::unique_ptr<LiveSide> side_;
};

// The stream of a target that has none: nothing is ever written to it.
class NoStream : public RspStream {
public:
    Status Read(char*, size_t, size_t&, int64_t) override { return Status::kClosed; }
    Status Write(const std::string&, int64_t) override { return Status::kClosed; }
    std::string Why() const override { return "a dump has no connection"; }
};

// A dump: the target of the stop it was taken at, stopped for good.
class ServedDump : public Served {
public:
    explicit ServedDump(const ServeConfig& config)
        : config_(config), counter_(std::make_unique<NoStream>()) {}

    bool Load(std::string& error) override {
        dump_ = OpenCoreTarget(config_.elf, config_.core, error);
        if (dump_ == nullptr) {
            return false;
        }
        side_ = std::make_unique<DumpSide>(*dump_);
        return true;
    }
    TargetServices& Memory() override { return side_->Memory(); }
    bool Attach(std::string&) override { return true; } // nothing to attach to

    ServedTarget& Side() override { return *side_; }
    const CountingStream& Counter() const override { return counter_; }
    std::string Notice() const override {
        return ProgramNotice(config_.elf, *dump_->Facts(), dump_->Target().Symbols());
    }
    void DebuggerCame() override {}
    bool Leave(std::string&) override { return true; }
    std::string LeftAs() override { return {}; }

private:
    const ServeConfig& config_;
    std::unique_ptr<CoreSource> dump_;
    std::unique_ptr<DumpSide> side_;
    CountingStream counter_;
};

std::unique_ptr<Served> LoadServed(const ServeConfig& config, FILE* log, std::string& error) {
    std::unique_ptr<Served> served;
    if (!config.core.empty()) {
        served = std::make_unique<ServedDump>(config);
    } else {
        served = std::make_unique<ServedLive>(config, log);
    }
    return served->Load(error) ? std::move(served) : nullptr;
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
    if (config.elf.empty() || (config.gdb.empty() == config.core.empty())) {
        return Fail(streams, ServeEnd::kBadRequest,
                    "--serve-gdb needs the program's --elf FILE and either the target's --gdb HOST:PORT or "
                    "a --core DUMP");
    }
    // A layout that cannot be read ends the run before the target is asked anything.
    std::optional<ContextLayout> contextLayout;
    if (!config.contextLayout.empty() && !(contextLayout = LoadContextLayout(config.contextLayout, error))) {
        return Fail(streams, ServeEnd::kBadRequest, error);
    }
    std::unique_ptr<Served> served = LoadServed(config, streams.err, error);
    if (served == nullptr) {
        return Fail(streams, ServeEnd::kFailed, error);
    }
    std::string notice = served->Notice();
    if (!notice.empty()) {
        std::fprintf(streams.err, "corvane-host: %s\n", notice.c_str());
    }

    // What can fail without the target is checked before attaching to it,
    // which halts a running target.
    HostSession session;
    SessionStart start;
    if (!session.Begin(bootDll, &served->Memory(), config.device, start, error)) {
        return Fail(streams, ServeEnd::kFailed, error);
    }
    ViewChoice choice;
    if (!ChooseViews(session, config.views, choice, error)) {
        return Fail(streams, ServeEnd::kBadRequest, error);
    }
    std::vector<std::string> shown = ShownNames(choice);
    bool stacksShown = std::any_of(choice.shown.begin(), choice.shown.end(), [](const ChosenView& view) {
        return view.host == FindHostView(kStacksView);
    });
    GdbListener listener;
    if (!listener.Listen(listenAt, error)) {
        return Fail(streams, ServeEnd::kFailed, error);
    }

    if (!served->Attach(error)) {
        return Fail(streams, ServeEnd::kFailed, error);
    }
    ServedTarget& target = served->Side();
    // The layout the program's core calls for, unless one was given.
    if (!contextLayout) {
        contextLayout = LayoutForProgram(target.Program().buildAttributes);
    }
    Dashboard dashboard(streams.out, config.terminal);
    ServerSettings settings;
    settings.timeoutMs = config.timeoutMs;
    settings.stats = config.stats;
    settings.log = streams.err;
    settings.interrupted = config.interrupted;
    settings.contextLayout = contextLayout;
    settings.oneSession = config.oneSession;
    settings.debuggerCame = [&served] { served->DebuggerCame(); };
    settings.hostViews.stackFill = config.stackFill;
    // Stacks are scanned for the threads' details only where asked: the
    // Stacks view on the dashboard, or the kernel's fill named.
    settings.threadOverflows = stacksShown || config.stackFill.has_value();
    GdbServer server(session, target, served->Counter(), dashboard, shown, settings);

    if (!session.CheckTarget(error)) {
        session.CloseAll();
        return Fail(streams, ServeEnd::kFailed, config.gdb + ": " + error);
    }
    server.ShowAttached();
    std::fprintf(streams.err, "corvane-host: waiting for GDB on %s (target extended-remote %s)\n",
                 listener.Address().c_str(), listener.Address().c_str());
    std::fflush(streams.err);

    ServeResult result = server.Serve(listener, listener.Address());
    const bool failed = result.serverFailed; // the listener failed: the target is let go all the same
    session.CloseAll();
    // A target that failed stays as the failure left it.
    std::string left;
    const bool leftAsFound = result.targetFailed || served->Leave(left);
    if (result.interrupted && config.interruptCause != nullptr) {
        result.reason += config.interruptCause();
    }
    if (result.interrupted && leftAsFound) {
        result.reason += served->LeftAs();
    }
    std::fprintf(streams.err, "corvane-host: %s%s\n", result.reason.c_str(),
                 leftAsFound ? "" : ("; " + left).c_str());
    if (failed || result.targetFailed || !leftAsFound) {
        return ServeEnd::kFailed;
    }
    return result.interrupted ? ServeEnd::kInterrupted : ServeEnd::kDebuggerLeft;
}
