// The debugger's reads of memory, answered from what the plug-in's views
// read, the stop's cache of a live target (stop_cache.h): each byte read from
// the target once a stop, the program's read-only bytes from its file where
// the target holds them (a dump's memory likewise). A read the target refuses
// gets an error reply. The binary
// read ('x') is declined as a server without it declines it, so that the
// debugger reads with 'm'.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "target_side.h"

#include <string>

class MemoryPackets {
public:
    MemoryPackets(ServedTarget& target, DebuggerLink& debugger) : target_(target), debugger_(debugger) {}

    Handled Read(const std::string& packet);       // mADDR,LENGTH
    Handled ReadBinary(const std::string& packet); // xADDR,LENGTH

private:
    ServedTarget& target_;
    DebuggerLink& debugger_;
};
