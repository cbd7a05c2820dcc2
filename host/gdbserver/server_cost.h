// What the server adds to a plain pass-through: the packets it sends the
// target of its own accord and the time that takes, measured piece by piece
// (a stop's refresh before the debugger gets the stop reply, the dashboard's
// while the debugger is quiet, a task's registers or a monitor command).
#pragma once

#include "counting_stream.h"

#include <chrono>
#include <string>

struct Cost {
    unsigned long packets = 0;
    double ms = 0;

    Cost& operator+=(const Cost& other) {
        packets += other.packets;
        ms += other.ms;
        return *this;
    }
};
// "5 packets, 1.3 ms".
std::string DescribeCost(const Cost& cost);

// Measures from its construction to Taken(): packets written through the
// counter, and time.
class CostMeter {
public:
    explicit CostMeter(const CountingStream& counter)
        : counter_(counter), packets_(counter.Packets()), started_(std::chrono::steady_clock::now()) {}
    Cost Taken() const;

private:
    const CountingStream& counter_;
    unsigned long packets_;
    std::chrono::steady_clock::time_point started_;
};

// The account of one debugger's session: every packet the target is sent
// after the debugger came is the debugger's own (passed through), part of a
// stop's cost, the dashboard's, or the rest the server adds (tasks' registers,
// monitor commands).
class ServerCost {
public:
    explicit ServerCost(const CountingStream& counter) : counter_(counter) {}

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

private:
    const CountingStream& counter_;
    unsigned long served_ = 0; // packets sent the target before the debugger came
    unsigned long passed_ = 0; // packets passed through to the target
    unsigned stops_ = 0;
    Cost atStops_;
    Cost dashboards_;
};
