// Whether the target runs the program the server was given: the program's
// read-only bytes (its code and constants, as its ELF file has them) compared
// with what the target holds there. A target that holds others runs another
// build, and the threads and views, read at the file's addresses, may be
// wrong: the server warns on its dashboard and through the debugger's console.
// The check is made when the server attaches, when a debugger comes, and
// after the debugger wrote read-only bytes (a 'load'), at most kMaxCompared
// bytes each time, from the start of each read-only section on.
//
// The comparison is this room's one verdict, so that a fuller check of the
// read-only sections (CRCs where the target's server computes them) can take
// its place without changing who asks.
#pragma once

#include "target_side.h"

#include <cstdint>
#include <optional>
#include <string>

class ProgramCheck {
public:
    static constexpr uint32_t kMaxCompared = 64 * 1024;

    explicit ProgramCheck(ServedTarget& target) : target_(target) {}

    enum class Verdict {
        kUnchecked, // nothing to compare (no read-only section), or not compared yet
        kHolds,     // the target holds the file's bytes
        kDiffers,   // it holds others at `FirstDifference()`
        kUnreadable // it refused to give them
    };
    // Compares now; the verdict.
    Verdict Check();
    Verdict Last() const { return verdict_; }
    uint32_t FirstDifference() const { return difference_; }
    // The warning of a target that runs another build (empty unless it does).
    std::string Warning() const;

    // The debugger's write to the target ('M', 'X', 'vFlash...'): the check is
    // due when it touched read-only bytes (a flash write: any).
    void Written(const std::string& packet);
    // Whether a check is due since a write, once.
    bool TakeDue();

private:
    void Written(uint32_t address, uint32_t length);

    ServedTarget& target_;
    Verdict verdict_ = Verdict::kUnchecked;
    uint32_t difference_ = 0;
    bool due_ = false;
};
