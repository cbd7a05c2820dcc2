// What the trace reads of the kernel at a stop: the running task, the
// kernel's clock with the tick timer's count (sub-tick time), and the state
// of the tasks asked for. The places come from the program's symbols and
// DWARF types, the task IDs and the wait objects' kinds from the plug-in's
// panes; every read goes through the target's memory service and is bounded.
#pragma once

#include "trace_model.h"

#include "host_records.h"
#include "target/symbol_table.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Where the kernel keeps what the trace reads.
struct KernelPlaces {
    uint32_t runAddress = 0; // _kernel_systbl.run: the running task's ID
    uint32_t runSize = 0;
    uint32_t clockAddress = 0;                  // _kernel_systbl.systim: milliseconds, upper word first
    MemberPlace state;                          // of a task control block: msts, the state byte
    MemberPlace waitObject;                     // wobjid, the object waited on
    std::map<uint32_t, uint32_t> controlBlocks; // task ID -> its control block
};

// The places of the kernel's run field, clock and the control blocks of
// `tasks` (from _kernel_cnstbl.ctrtbl, read through `memory`); false with a
// one-line reason when the program or the target lacks one.
bool FindKernelPlaces(const SymbolTable& symbols, TargetServices& memory, const std::vector<TraceTask>& tasks,
                      KernelPlaces& places, std::string& error);

// What a task waits on when its wait object has this ID: "SEM ID:%u" and the
// like, by the kind of object each ID is (a data queue's sending side is the
// ID after the queue's own, shown with the queue's).
class WaitObjects {
public:
    void Add(uint32_t id, const std::string& prefix, uint32_t shownId) { causes_[id] = {prefix, shownId}; }
    // "PREFIX ID:n", or empty for an ID of no known object.
    std::string Cause(uint32_t id) const;

private:
    struct Shown {
        std::string prefix;
        uint32_t id = 0;
    };
    std::map<uint32_t, Shown> causes_;
};

// A task's state from its state byte and wait object.
TraceState DecodeTaskState(uint8_t state, uint32_t waitObject, const WaitObjects& objects);

class KernelProbe {
public:
    // `tickNs`: the kernel's tick; `tickTimer`: the target has a Cortex-M
    // SysTick that counts each tick down (its count gives the time within it).
    KernelProbe(TargetServices& memory, const KernelPlaces& places, const WaitObjects& objects,
                uint64_t tickNs, bool tickTimer)
        : memory_(memory), places_(places), objects_(objects), tickNs_(tickNs), tickTimer_(tickTimer) {}

    struct Now {
        uint32_t run = kNoTask;
        uint64_t kernelMs = 0; // the kernel's own clock
        uint64_t timeNs = 0;   // the same, plus the part of the tick the timer has counted
    };
    // The running task and the time (a tick whose interrupt is still pending
    // counted in timeNs, as it has passed).
    bool ReadNow(Now& now, std::string& error);
    // The states of these tasks, read in as few reads as their control blocks allow.
    bool ReadStates(const std::vector<uint32_t>& tasks, std::vector<StateChange>& states, std::string& error);
    const KernelPlaces& Places() const { return places_; }
    // What one count of the tick timer is worth, as last read (the tick without one).
    double ResolutionNs() const;

private:
    bool Read(uint32_t address, uint32_t length, uint8_t* destination, std::string& error);

    TargetServices& memory_;
    const KernelPlaces& places_;
    const WaitObjects& objects_;
    uint64_t tickNs_;
    bool tickTimer_;
    uint32_t reload_ = 0; // the tick timer's reload value, 0 until it runs
};
