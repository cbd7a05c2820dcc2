// Saving the stop a session shows as a dump: every view refreshed, the
// memory and registers gathered from the target, the file written.
#pragma once

#include "core_dump.h"
#include "host_session.h"
#include "target/target_source.h"

#include <functional>
#include <string>

// What a dump is taken of: the target's memory as the stop's reads get it,
// its program, its processor's registers now, and why it broke down (empty
// while it works).
struct DumpSubject {
    TargetServices& memory; // whose Failure() says when its reads broke down
    const ProgramFacts& program;
    std::function<bool(StopRegisters& registers, std::string& error)> readRegisters;
};

// Saves the target's current stop to `path`. True with a line that says what
// the dump holds in `report`; false with the one-line reason there.
bool SaveStopDump(HostSession& session, const DumpSubject& subject, const std::string& path, WriteMode mode,
                  std::string& report);
// The same of a target source's stop.
bool SaveStopDump(HostSession& session, TargetSource& target, const std::string& path, WriteMode mode,
                  std::string& report);
