// What a delivery to the plug-in (an open, a target stop, the discovery)
// cost: the host service calls it made, by service, and the pane commands.
#pragma once

#include "host_records.h"

#include <map>
#include <string>
#include <vector>

struct RefreshCost {
    std::map<std::string, unsigned> services; // by service name ("readMemory", ...)
    unsigned paneCommands = 0;
    uint64_t readBytes = 0; // bytes the readMemory calls asked for
    bool timed = false;
    uint64_t microseconds = 0; // wall time of the delivery, when timed

    unsigned ServiceCalls() const;
};

// The cost of the service calls logged in [from, to) and of `paneCommands`.
RefreshCost CostOf(const std::vector<ServiceCall>& calls, size_t from, size_t to, unsigned paneCommands);

// Adds `part` to `total` (times too, when `part` is timed).
void Add(RefreshCost& total, const RefreshCost& part);

// "412 host calls (readMemory 400, symbolAt 12), 94 pane commands, 1343 bytes read[, 3.2 ms]"
std::string DescribeCost(const RefreshCost& cost);
