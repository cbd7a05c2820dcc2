/*
 * Splits the target's packet count into shares by subtraction, and measures each debugger command
 * as the difference between two readings of running totals.
 */
#include "server_cost.h"

#include <cstdio>

namespace {
constexpr double kMicrosecondsPerMs = 1000.0;
}

std::string ServerCost::Summary() const {
    // With 100 packets counted, 10 before the debugger and 60 passed on, 30 were added; if stops
    // took 12 and dashboards 10, 8 remain for requests.
    unsigned long added = counter_.Packets() - served_ - passed_;
    unsigned long requests = added - atStops_.packets - dashboards_.packets;
    return "server cost: " + std::to_string(stops_) + " stops: " + DescribeCost(atStops_) +
           " before GDB had the stop replies, " + DescribeCost(dashboards_) +
           " for the dashboard while GDB was quiet, " + std::to_string(requests) +
           " packets for tasks' registers and monitor commands";
}

void ServerCost::DebuggerAsked() {
    if (!command_) {
        // Only a command's first packet takes the starting readings; later ones just raise the
        // count.
        command_ = Command{0, target_.Traffic(), Meter()};
    }
    ++command_->packets;
}

std::optional<std::string> ServerCost::CommandDone() {
    if (!command_) {
        return std::nullopt;
    }
    // Copied before the reset, which destroys the stored readings and lets the next packet begin a
    // new command.
    const Command began = *command_;
    command_.reset();
    const Cost cost = began.meter.Taken();
    const TargetTraffic now = target_.Traffic();
    char text[192];
    std::snprintf(
        text, sizeof text,
        "GDB's command: %lu packets from GDB; the target got %lu (%lu memory requests of %llu bytes, %lu "
        "register requests), %.1f ms",
        began.packets, cost.packets, now.memoryRequests - began.traffic.memoryRequests,
        now.memoryBytes - began.traffic.memoryBytes, now.registerRequests - began.traffic.registerRequests,
        static_cast<double>(cost.microseconds) / kMicrosecondsPerMs);
    return std::string(text);
}
