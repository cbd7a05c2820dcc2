/*
 * Turns logged host calls into a cost and costs into one line of text. CostOf tallies a slice of
 * the call log by service name, Add merges such tallies field by field into a running total, and
 * DescribeCost words either, taking its call count from ServiceCalls.
 */
#include "refresh_cost.h"

#include <cstdio>

namespace {
constexpr double kMicrosecondsPerMs = 1000.0;
}

unsigned RefreshCost::ServiceCalls() const {
    unsigned total = 0;
    for (const auto& entry : services) {
        total += entry.second;
    }
    return total;
}

RefreshCost CostOf(const std::vector<ServiceCall>& calls, size_t from, size_t to, unsigned paneCommands) {
    RefreshCost cost;
    // An end past the log is cut to its size, and a from at or beyond the end leaves the tally
    // empty.
    for (size_t i = from; i < to && i < calls.size(); ++i) {
        ++cost.services[ServiceName(calls[i].service)];
        if (calls[i].service == Service::kReadMemory) {
            // The second argument is the length asked for, so a read counts in full whatever came
            // of it.
            cost.readBytes += calls[i].args[1];
        }
    }
    cost.paneCommands = paneCommands;
    return cost;
}

std::string DescribeCost(const RefreshCost& cost) {
    std::string text = std::to_string(cost.ServiceCalls()) + " host calls";
    // The first service opens the bracket and later ones follow a comma.
    const char* separator = " (";
    for (const auto& entry : cost.services) {
        text += separator + entry.first + " " + std::to_string(entry.second);
        separator = ", ";
    }
    if (!cost.services.empty()) {
        text += ")";
    }
    text += ", " + std::to_string(cost.paneCommands) + " pane commands";
    if (cost.readBytes != 0) {
        text += ", " + std::to_string(cost.readBytes) + " bytes read";
    }
    if (cost.timed) {
        char time[32];
        std::snprintf(time, sizeof time, ", %.1f ms",
                      static_cast<double>(cost.microseconds) / kMicrosecondsPerMs);
        text += time;
    }
    return text;
}

void Add(RefreshCost& total, const RefreshCost& part) {
    for (const auto& entry : part.services) {
        total.services[entry.first] += entry.second;
    }
    total.paneCommands += part.paneCommands;
    total.readBytes += part.readBytes;
    // One timed part is enough to make the total show a time.
    total.timed = total.timed || part.timed;
    total.microseconds += part.microseconds;
}
