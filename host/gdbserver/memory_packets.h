// The debugger's reads of memory, answered from the stop's cache of the live
// target (stop_cache.h) as the plug-in's are: each byte read from the target
// once a stop, the program's read-only bytes from its file where the target
// holds them. A read the target refuses gets an error reply. The binary
// read ('x') is declined as a server without it declines it, so that the
// debugger reads with 'm'.
#pragma once

#include "debugger_link.h"
#include "live_target.h"
#include "packet_router.h"

#include <string>

class MemoryPackets {
public:
    MemoryPackets(LiveTarget& target, DebuggerLink& debugger) : target_(target), debugger_(debugger) {}

    Handled Read(const std::string& packet);       // mADDR,LENGTH
    Handled ReadBinary(const std::string& packet); // xADDR,LENGTH

private:
    LiveTarget& target_;
    DebuggerLink& debugger_;
};
