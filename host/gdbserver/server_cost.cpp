#include "server_cost.h"

std::string ServerCost::Summary() const {
    unsigned long added = counter_.Packets() - served_ - passed_;
    unsigned long requests = added - atStops_.packets - dashboards_.packets;
    return "server cost: " + std::to_string(stops_) + " stops: " + DescribeCost(atStops_) +
           " before GDB had the stop replies, " + DescribeCost(dashboards_) +
           " for the dashboard while GDB was quiet, " + std::to_string(requests) +
           " packets for tasks' registers and monitor commands";
}
