// The QEMU boards the demo firmware is built for, and what the tests know of
// each independently of the firmware: the device name a host would hand the
// plug-in, and where the board's port keeps the words of a saved context
// around the frame the processor stacked (the ports' headers say the same).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct QemuBoard {
    std::string machine; // qemu-system-arm -M
    std::string device;
    std::string elf;        // the demo firmware built for it; empty without the cross compiler
    unsigned excReturnWord; // the saved EXC_RETURN's word in a context, or kNoWord
    unsigned frameWord;     // the word where the standard frame starts (the extended one: 16 words on)
    bool fpu;               // the firmware uses the floating-point unit (its tasks hold known values)
    std::string layout;     // the context layout of its port

    static constexpr unsigned kNoWord = ~0u;
};

// Every board, the Cortex-M3 one (the demo firmware's) first.
const std::vector<QemuBoard>& QemuBoards();
const QemuBoard& DefaultBoard();

// For tests run on every board: a board as a test name ("mps2-an386" gives
// mps2_an386) and as GoogleTest prints it.
std::string BoardName(const ::testing::TestParamInfo<QemuBoard>& info);
inline void PrintTo(const QemuBoard& board, std::ostream* out) {
    *out << board.machine;
}

// A saved context's words, as a test reads them from target memory: where
// the frame is and where the task's stack pointer goes on.
struct SavedContext {
    uint32_t excReturn;
    bool extended; // the frame holds the floating-point registers
    uint32_t frame;
    uint32_t resumeSp; // needs the frame's xPSR
};
// `read` reads a 32-bit word of target memory.
template <typename Read> SavedContext ReadSavedContext(const QemuBoard& board, uint32_t ctx, Read read) {
    constexpr uint32_t kThreadPsp = 0xFFFFFFFD;
    constexpr uint32_t kStandardFrameBit = 0x10;
    constexpr uint32_t kFpRegisterBytes = 64; // s16 to s31 in the context
    constexpr uint32_t kFrameBytes = 32;      // r0 to r3, r12, lr, pc, xPSR
    constexpr uint32_t kFpFrameBytes = 72;    // s0 to s15, FPSCR and a reserved word
    constexpr uint32_t kXpsrOffset = 28;
    constexpr uint32_t kStackPadded = 0x200;
    SavedContext saved{};
    saved.excReturn =
        board.excReturnWord == QemuBoard::kNoWord ? kThreadPsp : read(ctx + 4 * board.excReturnWord);
    saved.extended = (saved.excReturn & kStandardFrameBit) == 0;
    saved.frame = ctx + 4 * board.frameWord + (saved.extended ? kFpRegisterBytes : 0);
    uint32_t xpsr = read(saved.frame + kXpsrOffset);
    saved.resumeSp = saved.frame + kFrameBytes + (saved.extended ? kFpFrameBytes : 0) +
                     ((xpsr & kStackPadded) != 0 ? 4 : 0);
    return saved;
}
