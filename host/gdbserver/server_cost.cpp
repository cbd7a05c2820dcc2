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
