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
