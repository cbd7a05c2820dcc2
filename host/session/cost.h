// What a piece of the host's work cost, and the one meter that measures it:
// a delivery to the plug-in (an open, a target stop, the discovery) counts
// the host service calls the plug-in made, by service, and its pane
// commands; the GDB server's own work (a stop's refresh, the dashboard, a
// task's registers) counts the packets it sent the target. Either may be
// timed.
#pragma once

#include "host_records.h"
#include "packet_counter.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Cost {
    bool countsPlugin = false;                // host calls and pane commands were counted
    std::map<std::string, unsigned> services; // host service calls by service ("readMemory", ...)
    unsigned paneCommands = 0;
    uint64_t readBytes = 0;     // bytes the readMemory calls asked for
    bool countsPackets = false; // packets to the target were counted
    unsigned long packets = 0;
    bool timed = false;
    uint64_t microseconds = 0; // wall time, when timed

    unsigned ServiceCalls() const;
    // Adds `part` (what it counted, and its time when timed).
    Cost& operator+=(const Cost& part);
};

// The plug-in's cost of the service calls logged in [from, to) and of `paneCommands`.
Cost CostOf(const std::vector<ServiceCall>& calls, size_t from, size_t to, unsigned paneCommands);

// "412 host calls (readMemory 400, symbolAt 12), 94 pane commands, 1343 bytes read[, 3.2 ms]"
// or "5 packets, 1.3 ms": what the cost counted, in that order (bytes read when any).
std::string DescribeCost(const Cost& cost);

// Measures from its construction to Taken(): the time, and the packets
// counted by `packets` when it is given.
class CostMeter {
public:
    CostMeter() : started_(std::chrono::steady_clock::now()) {}
    explicit CostMeter(const PacketCounter& packets)
        : packets_(&packets), packetsBefore_(packets.Packets()), started_(std::chrono::steady_clock::now()) {}

    Cost Taken() const;

private:
    const PacketCounter* packets_ = nullptr;
    unsigned long packetsBefore_ = 0;
    std::chrono::steady_clock::time_point started_;
};
