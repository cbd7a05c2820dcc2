/*
 * Builds, adds up and prints costs. CostOf tallies a range of the service log and CostMeter::Taken
 * measures packets and time; operator+= merges such parts and DescribeCost turns the result into
 * one line. The flags countsPlugin, countsPackets and timed tell a count of zero from something
 * not counted, and decide which parts are printed.
 */
#include "cost.h"

#include <cstdio>

namespace {
constexpr double kMicrosecondsPerMs = 1000.0;
}

unsigned Cost::ServiceCalls() const {
    unsigned total = 0;
    for (const auto& entry : services) {
        total += entry.second;
    }
    return total;
}

Cost& Cost::operator+=(const Cost& part) {
    // A flag set on either side stays set, so a sum of a plug-in cost and a packet cost prints
    // both.
    countsPlugin = countsPlugin || part.countsPlugin;
    for (const auto& entry : part.services) {
        services[entry.first] += entry.second;
    }
    paneCommands += part.paneCommands;
    readBytes += part.readBytes;
    countsPackets = countsPackets || part.countsPackets;
    packets += part.packets;
    timed = timed || part.timed;
    microseconds += part.microseconds;
    return *this;
}

Cost CostOf(const std::vector<ServiceCall>& calls, size_t from, size_t to, unsigned paneCommands) {
    Cost cost;
    cost.countsPlugin = true;
    // The range is half open and cut at the log's end: from 3 to 5 takes entries 3 and 4, and
    // fewer if the log is shorter.
    for (size_t i = from; i < to && i < calls.size(); ++i) {
        ++cost.services[ServiceName(calls[i].service)];
        if (calls[i].service == Service::kReadMemory) {
            cost.readBytes += calls[i].args[1];
        }
    }
    cost.paneCommands = paneCommands;
    return cost;
}

std::string DescribeCost(const Cost& cost) {
    std::vector<std::string> parts;
    if (cost.countsPlugin) {
        std::string calls = std::to_string(cost.ServiceCalls()) + " host calls";
        // The first service opens the parenthesis and later ones follow a comma; with no services
        // none is opened, so none is closed below.
        const char* separator = " (";
        for (const auto& entry : cost.services) {
            calls += separator + entry.first + " " + std::to_string(entry.second);
            separator = ", ";
        }
        parts.push_back(cost.services.empty() ? calls : calls + ")");
        parts.push_back(std::to_string(cost.paneCommands) + " pane commands");
        if (cost.readBytes != 0) {
            parts.push_back(std::to_string(cost.readBytes) + " bytes read");
        }
    }
    if (cost.countsPackets) {
        parts.push_back(std::to_string(cost.packets) + " packets");
    }
    if (cost.timed) {
        char time[32];
        // 3240 microseconds print as "3.2 ms".
        std::snprintf(time, sizeof time, "%.1f ms",
                      static_cast<double>(cost.microseconds) / kMicrosecondsPerMs);
        parts.push_back(time);
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

Cost CostMeter::Taken() const {
    Cost cost;
    // The counter runs on across meters, so the count at construction is subtracted. Nothing is
    // reset: a second call measures from the same start.
    if (packets_ != nullptr) {
        cost.countsPackets = true;
        cost.packets = packets_->Packets() - packetsBefore_;
    }
    cost.timed = true;
    cost.microseconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_)
            .count());
    return cost;
}
