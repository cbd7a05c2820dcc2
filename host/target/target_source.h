// What a target session runs on: the services that answer the plug-in's host
// calls, and how the target gets from one stop to the next (a scripted change
// of simulated memory, or a real target run and halted again).
#pragma once

#include "host_records.h"

#include <string>

class TargetSource {
public:
    virtual ~TargetSource() = default;

    // What answers readMemory, command, findSymbol, symbolAt and memoryB.
    virtual TargetServices& Services() = 0;
    // Brings the target to stop number `stop` (counted from 1); false with a
    // one-line reason when the target cannot get there, which ends the run.
    virtual bool NextStop(unsigned stop, std::string& error) = 0;
    // The number of stops a run delivers when none is asked for.
    virtual unsigned DefaultStops() const = 0;
    // A line worth telling the user about the target (e.g. why the views stay
    // empty), or empty.
    virtual std::string Notice() const { return {}; }
    // Why the target stopped answering while the views read it (a lost
    // connection), or empty: the panes of that stop are not the target's.
    virtual std::string Failure() const { return {}; }
    // How many reads the target refused since its last stop (their bytes read as 0).
    virtual unsigned RefusedReads() const { return 0; }
    // Leaves the target as it was found (a live one that ran resumes); a
    // one-line reason when that fails, or empty. Ending the source does it too.
    virtual std::string Leave() { return {}; }
};
