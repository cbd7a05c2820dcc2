// The GDB server: debuggers one after another on one side, the target's own
// GDB server on the other, and the plug-in in between as the server's brain.
// Packets pass through unchanged, except where the kernel's tasks are the
// threads: the thread queries, the thread that register reads and writes
// address, the thread a step steps and the thread that stop replies name are
// answered from the Tasks pane, which every stop refreshes; "monitor corvane
// ..." prints the plug-in's panes and corvane-host's own views. Each side
// negotiates its own features and acknowledgements. A debugger that breaks the protocol, closes the
// connection or stops answering ends its session with a one-line reason, and
// the next debugger may come; a target that fails ends the server.
//
// This class puts the rooms together, holds the route table (which packet
// goes to which room's handler) and runs the sessions; each job is a room of
// its own: the packet router, the links to either side, the session's
// lifecycle, feature negotiation, the thread provider with the selected
// thread's register context, the target's register layout, the target's
// runs, a step of a task that is not running, the debugger's attach and
// detach, monitor commands, the debugger's leaving, Ctrl-C, refusing
// newcomers, whether the target runs the program, the cost account and the
// dashboard's timing.
#pragma once

#include "gdbserver/client_refusal.h"
#include "gdbserver/dashboard.h"
#include "gdbserver/debugger_link.h"
#include "gdbserver/feature_exchange.h"
#include "gdbserver/gdb_listener.h"
#include "gdbserver/interruption.h"
#include "gdbserver/leave_packets.h"
#include "gdbserver/memory_packets.h"
#include "gdbserver/monitor_packets.h"
#include "gdbserver/open_views.h"
#include "gdbserver/packet_router.h"
#include "gdbserver/register_context.h"
#include "gdbserver/run_control.h"
#include "gdbserver/running_task.h"
#include "gdbserver/server_cost.h"
#include "gdbserver/server_session.h"
#include "gdbserver/server_views.h"
#include "gdbserver/stop_display.h"
#include "gdbserver/target_layout.h"
#include "gdbserver/target_link.h"
#include "gdbserver/target_run.h"
#include "gdbserver/target_side.h"
#include "gdbserver/task_switch.h"
#include "gdbserver/thread_packets.h"
#include "gdbserver/thread_provider.h"
#include "rsp/counting_stream.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ServerSettings {
    unsigned timeoutMs = 3000;       // the longest wait for a reply of the debugger
    bool stats = false;              // the dashboard says what each stop cost
    FILE* log = stderr;              // what happens to the sessions (a debugger refused, one gone)
    bool (*interrupted)() = nullptr; // Ctrl-C was pressed: the server ends
    bool oneSession = false;         // the server ends with its first debugger's session
    // A debugger came: from now on what becomes of the target is its to say.
    std::function<void()> debuggerCame;
    HostViewOptions hostViews;    // how corvane-host's own views read the kernel (the stack fill)
    bool threadOverflows = false; // threads' details say STACK OVERFLOW (scanning the stacks when asked)
    // How the kernel's port saves a task's registers; nothing: as the target
    // description's features call for.
    std::optional<ContextLayout> contextLayout;
};

class GdbServer {
public:
    // Opens the Tasks view (the threads) and the views of `shown` (the
    // dashboard's: by registered label, or corvane-host's by name) on the
    // plug-in's session, whose logs it turns off. `counter` counts what
    // `target` is sent.
    GdbServer(HostSession& session, ServedTarget& target, const CountingStream& counter, Dashboard& dashboard,
              const std::vector<std::string>& shown, const ServerSettings& settings);
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    // Shows the panes as the target stands when the server starts.
    void ShowAttached();
    // Serves the debuggers that arrive at `debuggers`, one at a time (others
    // that come meanwhile are refused), until one ends the server (Ctrl-C, a
    // target that failed, a program killed), or the first has left when the
    // settings ask for one session; `where` is said with the wait for the next.
    ServeResult Serve(DebuggerSource& debuggers, const std::string& where);

    // Serve in steps, for a caller that drives the sessions itself: Begin,
    // then ServeNext (one packet answered, or the quiet time's work) while it
    // answers true, then Finish; between sessions, Idle while it answers true.
    void Begin(std::unique_ptr<RspStream> client, DebuggerSource& newcomers);
    bool ServeNext();
    ServeResult Finish();
    // A slice of the wait for the next debugger: a target that runs on its
    // own may stop, Ctrl-C ends the wait. False once the server has to end
    // (`end` says why).
    bool Idle(ServeResult& end);

private:
    std::vector<Route> Routes();
    // Whether the target runs the program (its read-only bytes compared
    // where that is due; `again`: all of them): the finding where it does
    // not, on the dashboard, standard error (once it starts to differ) and
    // the debugger's console at its next run.
    void CheckProgram(bool again = false);
    std::unique_ptr<RegisterContext> TaskRegisters(const TaskThread& task);
    // The tasks' saved contexts at `contexts`, as long as the tasks' layout
    // makes them at most, read into the stop's cache.
    void ReadContextsAhead(const std::vector<uint32_t>& contexts);

    ServedTarget& target_;
    ServerSettings settings_;

    ServerSession session_;
    ServerCost cost_;
    OpenViews views_;
    ServerViews serverViews_;
    DebuggerLink debugger_;
    TargetLink link_;
    FeatureExchange features_;
    TargetLayout layout_;
    ProcessorRegisters processor_;
    ThreadProvider threads_;
    RunningTask running_;
    MemoryPackets memory_;
    ThreadPackets threadPackets_;
    StopDisplay display_;
    Interruption interruption_;
    ClientRefusal refusal_;
    TargetRun run_;
    TaskSwitch taskSwitch_;
    RunControl control_;
    MonitorPackets monitor_;
    LeavePackets leave_;
    std::optional<uint32_t> freshCaller_; // FreshTaskStart's caller in the program
    PacketRouter router_;
    unsigned long programCompared_ = 0; // the check's comparisons when its verdict was last told
    bool programDiffers_ = false;
};
