// Why the plug-in found no kernel: what stopped its discovery, read from the
// host calls that discovery made (the host knows the order in which the
// kernel's symbols, sizes and members are asked for), from what the target
// answers and from what the program's file shows, with a hint at the likely
// cause where the file shows one.
#pragma once

#include "standin/host_records.h"
#include "target/target_source.h"

#include <string>
#include <vector>

struct Diagnosis {
    std::string reason;          // one line: what stopped discovery[; a hint]
    bool waitingCanHelp = false; // a live target that has not set up its kernel yet
};

// `calls` are the host calls of one discovery that failed; `facts` may be null.
Diagnosis DiagnoseDiscovery(const std::vector<ServiceCall>& calls, TargetServices& services,
                            const ProgramFacts* facts);
