// What the server adds to a plain pass-through: the packets it sends the
// target of its own accord and the time that takes, measured piece by piece
// (a stop's refresh before the debugger gets the stop reply, the dashboard's
// while the debugger is quiet, a task's registers or a monitor command) with
// the host's one cost meter.
#pragma once

#include "cost.h"
#include "counting_stream.h"
#include "target_side.h"

#include <optional>
#include <string>

// The account of one debugger's session: every packet the target is sent
// after the debugger came is the debugger's own (passed through), part of a
// stop's cost, the dashboard's, or the rest the server adds (tasks' registers,
// monitor commands). And per command of the debugger's (the packets it sends
// until it is quiet): what reached the target for it.
class ServerCost {
public:
    ServerCost(const CountingStream& counter, const ServedTarget& target)
        : counter_(counter), target_(target) {}

    // The debugger came: what the target was sent before is no one's.
    void DebuggerCame() { served_ = counter_.Packets(); }
    // One request of the debugger's went to the target.
    void Passed() { ++passed_; }
    CostMeter Meter() const { return CostMeter(counter_); }

    void CountStop() { ++stops_; }
    unsigned Stops() const { return stops_; }
    // What a stop cost before the debugger had its reply.
    void AtStop(const Cost& cost) { atStops_ += cost; }
    // What a refresh of the dashboard cost while the debugger was quiet.
    void AtDashboard(const Cost& cost) { dashboards_ += cost; }

    // "server cost: N stops: ..." over the whole session.
    std::string Summary() const;

    // The debugger sent a packet: a command of its begins, or goes on.
    void DebuggerAsked();
    // The debugger is quiet: the command it sent, if any, is done. "GDB's
    // command: 45 packets from GDB; the target got 3 (2 memory requests of
    // 1,024 bytes, 1 register request), 12.3 ms".
    std::optional<std::string> CommandDone();

private:
    const CountingStream& counter_;
    const ServedTarget& target_;
    struct Command {
        unsigned long packets = 0; // from the debugger
        TargetTraffic traffic;     // the target's, when it began
        CostMeter meter;           // the packets the target got, and the time
    };
    std::optional<Command> command_; // what the debugger's command found when it began
    unsigned long served_ = 0;       // packets sent the target before the debugger came
    unsigned long passed_ = 0;       // packets passed through to the target
    unsigned stops_ = 0;
    Cost atStops_;
    Cost dashboards_;
};
