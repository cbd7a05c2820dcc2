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
