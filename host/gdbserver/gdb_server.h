// The GDB server: one debugger on one side, the target's own GDB server on
// the other, and the plug-in in between as the server's brain. Packets pass
// through unchanged, except where the kernel's tasks are the threads: the
// thread queries, the thread that register reads and writes address, and the
// thread that stop replies name are answered from the Tasks pane, which every
// stop refreshes; "monitor corvane ..." prints the plug-in's panes. Each side
// negotiates its own features and acknowledgements. A debugger or a target
// that breaks the protocol, closes the connection or stops answering ends the
// session with a one-line reason.
#pragma once

#include "cost.h"
#include "counting_stream.h"
#include "dashboard.h"
#include "gdb_listener.h"
#include "live_target.h"
#include "open_views.h"
#include "register_layout.h"
#include "thread_table.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ServerSettings {
    unsigned timeoutMs = 3000;       // the longest wait for a reply of either side
    bool stats = false;              // the dashboard says what each stop cost
    FILE* log = stderr;              // what happens to the session (a debugger refused)
    bool (*interrupted)() = nullptr; // Ctrl-C was pressed: the session ends
};

// How the session ended, and why.
struct ServeResult {
    bool targetFailed = false; // the target side broke down (else the debugger ended it)
    std::string reason;
    bool interrupted = false; // Ctrl-C ended it
};

class GdbServer {
public:
    // `tasks` is the Tasks view's pane (null: the plug-in has none, and the
    // server only passes packets through); `shown` the dashboard's views.
    // `target` was opened over `counter`, which counts what it is sent.
    GdbServer(HostSession& session, OpenViews& views, HostPane* tasks, std::vector<HostPane*> shown,
              LiveTarget& target, const CountingStream& counter, Dashboard& dashboard,
              const ServerSettings& settings);

    // Shows the panes as the target stands when the server starts.
    void ShowAttached();
    // Serves the debugger on `client` until the session ends; `listener` is
    // watched for more debuggers, which are refused.
    ServeResult Serve(std::unique_ptr<RspStream> client, GdbListener& listener);

private:
    using Handler = void (GdbServer::*)(const std::string& packet);
    struct Route {
        const char* prefix;
        bool whole; // the packet is the prefix itself, not just begins with it
        Handler handle;
    };
    static const Route kRoutes[];

    void Handle(const std::string& packet);
    // Each handler answers one packet of the debugger.
    void Forward(const std::string& packet);
    void ForwardChange(const std::string& packet);
    void Negotiate(const std::string& packet);
    void StartNoAck(const std::string& packet);
    void HaltReason(const std::string& packet);
    void FirstThreads(const std::string& packet);
    void MoreThreads(const std::string& packet);
    void ExtraInfo(const std::string& packet);
    void CurrentThread(const std::string& packet);
    void ThreadAlive(const std::string& packet);
    void SelectThread(const std::string& packet);
    void SelectResumeThread(const std::string& packet);
    void ReadRegisters(const std::string& packet);
    void ReadRegister(const std::string& packet);
    void WriteRegisters(const std::string& packet);
    void Resume(const std::string& packet);
    void Monitor(const std::string& packet);
    void Detach(const std::string& packet);
    void Kill(const std::string& packet);

    // The target's next reply; console output before it goes to the
    // debugger as it comes.
    bool TargetReply(std::string& reply);
    // A request of the server's own and the target's reply to it.
    bool AskTarget(const std::string& request, std::string& reply);
    // A request of the debugger's, as the target gets it: counted as passed through.
    bool PassToTarget(const std::string& request);
    void Reply(const std::string& payload);
    // Until the target stops: its console output relayed, the debugger's
    // interrupt passed on, other debuggers refused.
    void AwaitStop();
    void Stopped(const std::string& reply);
    void RefuseNewcomers();

    // The threads of the target as it is now (the Tasks pane refreshed when stale).
    const ThreadTable& Threads();
    // Whether register requests go to the target: no kernel known, or the
    // selected thread is the one the processor runs.
    bool SelectedIsProcessor();
    // The rebuilt registers of a task, or null when it has no readable saved context.
    const CoreRegisters* TaskRegisters(uint32_t id);
    const RegisterLayout& Layout();
    bool FetchDescription(const std::string& annex, std::string& text);
    // Which thread the processor runs, for the dashboard's headings.
    std::string WhoRuns();
    // Packets the server has sent the target, since the debugger came,
    // beyond those it passed through.
    unsigned long AddedPackets() const { return counter_.Packets() - served_ - passed_; }

    void TargetFailed(const std::string& error);
    void ClientFailed(const std::string& error);
    void End(const std::string& reason);
    // True (and the session ended, the target to be left as it was found)
    // once Ctrl-C was pressed; `running`: the debugger had it running, and it
    // is stopped first, so that its server takes the detach.
    bool EndIfInterrupted(bool running);
    // The dashboard's panes, refreshed where stale.
    std::vector<DashboardPane> ShownPanes();
    // The last stop on the dashboard, unless it is there already: once the
    // debugger is quiet, so that a run of steps draws it once, at its end.
    void ShowDueStop();

    HostSession& session_;
    OpenViews& views_;
    HostPane* tasks_;
    std::vector<HostPane*> shown_;
    LiveTarget& target_;
    RspEndpoint& link_;
    const CountingStream& counter_;
    Dashboard& dashboard_;
    ServerSettings settings_;

    std::unique_ptr<RspEndpoint> client_;
    GdbListener* listener_ = nullptr;
    std::deque<std::string> held_; // packets the debugger sent while the target ran
    bool ended_ = false;
    ServeResult result_;

    std::string targetFeatures_;
    size_t clientPacketSize_ = 0;

    ThreadTable threads_;
    unsigned long threadsAt_ = static_cast<unsigned long>(-1); // the generation threads_ is of
    size_t listed_ = 0;                                        // qsThreadInfo: ids sent so far
    uint32_t selected_ = 0;                                    // Hg
    std::map<uint32_t, std::optional<CoreRegisters>> rebuilt_; // of threads_' generation
    std::optional<RegisterLayout> layout_;

    unsigned long served_ = 0; // packets sent the target before the debugger came
    unsigned long passed_ = 0; // packets passed through to the target
    unsigned stops_ = 0;
    struct DueStop {
        bool due = false;
        std::string heading;
        Cost cost; // what the stop cost before the debugger had its reply
    } dueStop_;
    Cost atStops_;    // every stop's cost before the debugger had its reply
    Cost dashboards_; // the dashboard's refreshes
};
