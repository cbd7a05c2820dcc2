#include "server_cost.h"

#include <cstdio>

std::string DescribeCost(const Cost& cost) {
    char text[64];
    std::snprintf(text, sizeof text, "%lu packets, %.1f ms", cost.packets, cost.ms);
    return text;
}

Cost CostMeter::Taken() const {
    Cost cost;
    cost.packets = counter_.Packets() - packets_;
    cost.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    return cost;
}

std::string ServerCost::Summary() const {
    unsigned long added = counter_.Packets() - served_ - passed_;
    unsigned long requests = added - atStops_.packets - dashboards_.packets;
    return "server cost: " + std::to_string(stops_) + " stops: " + DescribeCost(atStops_) +
           " before GDB had the stop replies, " + DescribeCost(dashboards_) +
           " for the dashboard while GDB was quiet, " + std::to_string(requests) +
           " packets for tasks' registers and monitor commands";
}

void ServerCost::DebuggerAsked() {
    if (!command_) {
        command_ = Command{0, counter_.Packets(), target_.Traffic(), std::chrono::steady_clock::now()};
    }
    ++command_->packets;
}

std::optional<std::string> ServerCost::CommandDone() {
    if (!command_) {
        return std::nullopt;
    }
    const Command began = *command_;
    command_.reset();
    const TargetTraffic now = target_.Traffic();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began.started).count();
    char text[192];
    std::snprintf(
        text, sizeof text,
        "GDB's command: %lu packets from GDB; the target got %lu (%lu memory requests of %llu bytes, %lu "
        "register requests), %.1f ms",
        began.packets, counter_.Packets() - began.targetPackets,
        now.memoryRequests - began.traffic.memoryRequests, now.memoryBytes - began.traffic.memoryBytes,
        now.registerRequests - began.traffic.registerRequests, ms);
    return std::string(text);
}