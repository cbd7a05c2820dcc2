// Saving the stop a session shows as a dump: every view refreshed, the
// memory and registers gathered from the target, the file written.
#pragma once

#include "core_dump.h"
#include "host_session.h"
#include "target/target_source.h"

#include <string>

// Saves the target's current stop to `path`. True with a line that says what
// the dump holds in `report`; false with the one-line reason there.
bool SaveStopDump(HostSession& session, TargetSource& target, const std::string& path, WriteMode mode,
                  std::string& report);
