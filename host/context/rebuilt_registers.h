// The registers of a task that does not run, rebuilt from the context its
// kernel saved, as a context layout (context_layout.h) describes it: the words
// the port saved from ctx up, then the frame the processor stacked on
// exception entry: r0 to r3, r12, lr, pc and xPSR, and in the extended frame
// s0 to s15, FPSCR and one more word (VPR on cores with the vector
// extension). The task's stack pointer when it goes on is the end of the
// frame, plus 4 when bit 9 of the saved xPSR says the processor aligned it.
// The floating-point registers of a task stacked with the standard frame are
// not saved anywhere: they are not known.
#pragma once

#include "context/context_layout.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace rebuilt {
constexpr unsigned kFrameWords = 8;           // r0..r3, r12, lr, pc, xPSR
constexpr unsigned kFpFrameWords = 18;        // s0..s15, FPSCR, VPR (or reserved)
constexpr uint32_t kStandardFrameBit = 0x10;  // of EXC_RETURN: set for the standard frame
constexpr uint32_t kStackPaddedBit = 1u << 9; // of xPSR
constexpr uint32_t kPaddingBytes = 4;
} // namespace rebuilt

class RebuiltRegisters {
public:
    // The value of the register a target description names `name` (r0..r12,
    // sp, lr, pc, xpsr, s0..s31, d0..d15, fpscr, vpr, psplim; r13..r15 and
    // cpsr too), when the context holds it and the register is `bits` wide.
    std::optional<uint64_t> Value(const std::string& name, unsigned bits) const;
    // A saved 32-bit word by its name, as the rebuild stored it.
    std::optional<uint32_t> Word(const std::string& name) const;
    bool Extended() const { return extended_; }

    void Set(const std::string& name, uint32_t value) { words_[name] = value; }
    void SetExtended(bool extended) { extended_ = extended; }

private:
    std::map<std::string, uint32_t> words_;
    bool extended_ = false;
};

// Reads `length` bytes of target memory at `address` into `into`; false when
// the target could not give them all.
using ReadContextMemory = std::function<bool(uint32_t address, uint32_t length, uint8_t* into)>;

// The most bytes a context of `layout` takes from ctx: with the extended frame
// wherever the layout may have it (what reading a task's registers ahead covers).
uint32_t MostContextBytes(const ContextLayout& layout);

// The registers saved at `ctx`; nothing when the memory cannot be read. The
// words are read in at most two pieces: the context with the standard frame,
// and what the extended one adds when the layout says it is there.
std::optional<RebuiltRegisters> RebuildRegisters(const ContextLayout& layout, uint32_t ctx,
                                                 const ReadContextMemory& read);
