// What a target session runs on: the services that answer the plug-in's host
// calls, and how the target gets from one stop to the next (a scripted change
// of simulated memory, or a real target run and halted again).
#pragma once

#include "standin/host_records.h"
#include "target/target_memory.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A section the program occupies at run time.
struct LoadableSection {
    uint32_t address = 0;
    uint32_t size = 0;
    bool writable = false; // the program may change it (data, zeros, stacks)
};

// A document of a target description (target.xml and those it includes).
struct DescriptionDocument {
    std::string name;
    std::string text;
};

// The processor's registers at a stop as the target's debug server gives
// them: its reply to 'g' (hex digits, 'x' for bytes it does not have), the
// documents of its target description (none: it has none), and the signal
// its stop reply gave (0 when unknown).
struct StopRegisters {
    std::string packet;
    std::vector<DescriptionDocument> description;
    unsigned signal = 0;
};

class SymbolTable;

// What a program's file shows about its symbols and debug information, so
// that a kernel discovery that failed can be explained.
struct ProgramFacts {
    std::string file;                         // the program's ELF file
    bool live = false;                        // memory is the running target's, not the file's
    bool hasDwarf = false;                    // the file has DWARF debug information
    bool splitDwarf = false;                  // units whose DWARF is in separate .dwo files
    bool typeUnits = false;                   // types in type units (-fdebug-types-section)
    std::set<std::string> dwarfVariables;     // variables the DWARF describes
    std::set<std::string> untypedVariables;   // ... of them without a type (as -g1 builds them)
    const TargetMemory* fileMemory = nullptr; // the file's loadable sections, as the program starts
    std::vector<LoadableSection> sections;    // ... and where they are
    // The ELF file's ARM build attributes (its .ARM.attributes section), which
    // say the core it was built for; empty when it has none.
    std::string buildAttributes;
    // Of a live target: whether it holds the program's read-only bytes as
    // the file does (else it runs another program), but maybe for those of
    // [address, address + length); asked at a stop.
    std::function<bool(uint32_t address, uint32_t length)> holdsReadOnlyApartFrom;
};

// What a live target was asked since its last stop, and how the reads of the
// views were answered.
struct TargetTraffic {
    unsigned long memoryRequests = 0; // memory reads that reached the target
    unsigned long long memoryBytes = 0;
    unsigned long registerRequests = 0;
    unsigned long reads = 0;     // reads asked of the target's memory
    unsigned long fromCache = 0; // ... answered from what the stop read before
    unsigned long fromFile = 0;  // ... answered from the program's file
};

// What reads the target refused mean for what they read ("3 reads refused by
// the target; their values read as 0"), so that numbers made of them are not
// taken for the target's state.
inline std::string RefusedReadsText(unsigned refused) {
    return std::to_string(refused) + (refused == 1 ? " read" : " reads") + " refused by the target; " +
           (refused == 1 ? "its value reads" : "their values read") + " as 0";
}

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
    // How many reads the target refused since its last stop (their bytes read as 0).
    virtual unsigned RefusedReads() const { return 0; }
    // Makes every request to a live target wait `microseconds` (a probe's
    // round trip), so that the reads its stop's cache answers cost nothing;
    // false for a target without requests of its own, whose host reads are
    // to be charged instead.
    virtual bool ChargeRequestLatency(uint32_t /*microseconds*/) { return false; }
    // What a live target was asked since its last stop; none for other targets.
    virtual std::optional<TargetTraffic> Traffic() const { return std::nullopt; }
    // A line worth telling the user about what the target showed since the
    // last call (its read-only memory is not the program's), or empty.
    virtual std::string TakeFinding() { return {}; }
    // Leaves the target as it was found (a live one that ran resumes); false
    // with a one-line reason when that fails. Ending the source does it too.
    virtual bool Leave(std::string& /*error*/) { return true; }
    // What the program's file shows, or null for a target without one.
    virtual const ProgramFacts* Facts() const { return nullptr; }
    // The processor's registers at this stop, for a crash dump; false with a
    // one-line reason when the target has none to give.
    virtual bool ReadStopRegisters(StopRegisters& registers, std::string& error) {
        (void)registers;
        error = "the target has no registers to save";
        return false;
    }
    // The program's symbols and types (a host view's way to what no pane
    // holds: queue links, what lies below a stack), or null.
    virtual const SymbolTable* Symbols() const { return nullptr; }
};
