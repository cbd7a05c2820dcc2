// How deep each task's stack has ever been, and which stacks overflowed.
//
// A kernel fills a task's stack with one byte when it starts the task; what
// the task never reached keeps it. The untouched part of a stack is the run
// of whole words of fill from its lowest address upward, and its peak use is
// its size minus that run. The fill is named, or found by itself: the byte
// at the stacks' bases that repeats over kGuardBytes there (the byte most
// stacks agree on; never 0x00, which any zeroed memory holds). Without a fill
// there is no peak, rather than a guess.
//
// A stack has overflowed when less than kGuardBytes of fill are left at its
// base, when its saved stack pointer lies outside it, or when it is the
// running task's and the stack pointer lies below its base; what lies below
// the base (another task's stack, else a symbol of the program) is named.
//
// Reading: the first look reads each stack from its base up to its stack
// pointer; later stops read only the untouched part and one word more (a
// refill shows as fill beyond it, and the rest is read then). Neighbouring
// parts share a request (StopReader).
#pragma once

#include "pane_tasks.h"
#include "stop_reader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class SymbolTable;

struct StackFinding {
    uint32_t task = 0;
    std::optional<uint32_t> peak; // bytes the stack has been used to, at most
    std::string noPeak;           // why there is no peak
    std::string overflow;         // why the stack overflowed, or empty
    std::string below;            // what lies below its base, when it overflowed
};

struct StackScan {
    std::optional<uint8_t> fill;
    bool fillNamed = false;
    std::vector<StackFinding> stacks; // in the order of the tasks
};

class StackScanner {
public:
    static constexpr uint32_t kGuardBytes = 16;
    // A stack larger than this is a misread size, not a stack.
    static constexpr uint32_t kMaxStackBytes = 1024 * 1024;

    // `fill`: the byte the kernel fills stacks with, when known.
    explicit StackScanner(std::optional<uint8_t> fill) : fill_(fill), named_(fill.has_value()) {}

    StackScan Scan(const std::vector<PaneTask>& tasks, StopReader& reader, const SymbolTable* symbols);

private:
    struct Untouched {
        uint32_t base = 0;
        uint32_t size = 0;
        uint32_t bytes = 0;
    };
    struct Look; // one stack at one stop

    void Recognise(const std::vector<Look>& looks);

    std::optional<uint8_t> fill_;
    bool named_;
    bool lookedWithoutFill_ = false;      // a whole first look found no fill
    std::map<uint32_t, Untouched> known_; // by task ID, from the last stop
};

// What lies at the byte below `base`: "stack of task 2 (spare_task)", else a
// data symbol of the program ("sample_log+12"), else that nothing is known.
std::string BelowBase(uint32_t base, const std::vector<PaneTask>& tasks, const SymbolTable* symbols);
