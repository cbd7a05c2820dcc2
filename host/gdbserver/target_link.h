// The server's side of the connection to the target (its own GDB server, which
// it shares with the live target's reads, or a dump): requests of the server's own,
// requests of the debugger's passed through (counted as such), and packets
// forwarded whole, reply and all. Console output that comes before a reply
// goes to the debugger as it comes. A failure of the connection ends the
// session with the remote-protocol layer's one-line reason.
#pragma once

#include "debugger_link.h"
#include "open_views.h"
#include "server_cost.h"
#include "server_session.h"
#include "target_side.h"

#include <cstdint>
#include <optional>
#include <string>

class TargetLink {
public:
    TargetLink(TargetPort& port, DebuggerLink& debugger, OpenViews& views, ServerSession& session,
               ServerCost& cost)
        : port_(port), debugger_(debugger), views_(views), session_(session), cost_(cost) {}

    // A request of the server's own and the target's reply to it.
    bool Ask(const std::string& request, std::string& reply);
    // A request of the debugger's as the target gets it; its reply is
    // awaited elsewhere (a resume's is a stop).
    bool PassOn(const std::string& request);
    // A request of the debugger's and the target's reply to it.
    bool Pass(const std::string& request, std::string& reply);
    // A request of the debugger's after which the target may close the
    // connection without a reply (a kill): whether it answered; no failure.
    bool PassLast(const std::string& request, std::string& reply);

    // The debugger's packet to the target and the target's reply to the
    // debugger. Whether the session still serves.
    bool Forward(const std::string& packet);
    // The same for a packet that changes the target (memory, registers,
    // flash, a monitor command of its own): every pane is stale after it.
    bool ForwardChange(const std::string& packet);

    // The target's next reply, past console output.
    bool Reply(std::string& reply);
    // Interrupts the running target: its stop reply, past console output,
    // due within the reply timeout of the interrupt, however much console
    // output comes before it.
    bool Interrupt(std::string& stop);
    TargetPort& Port() { return port_; }

private:
    // The next packet other than console output, which goes to the
    // debugger: by `deadline`, or (none) each within the reply timeout.
    bool Await(std::optional<int64_t> deadline, std::string& reply);

    TargetPort& port_;
    DebuggerLink& debugger_;
    OpenViews& views_;
    ServerSession& session_;
    ServerCost& cost_;
};
