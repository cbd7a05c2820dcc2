// The QEMU boards the demo firmware is built for, and what the tests know of
// each independently of the firmware and of corvane-host: the device name a
// host would hand the plug-in, and the words its port saves below the frame
// the processor stacked (the ports' headers say the same).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct QemuBoard {
    std::string name;    // as tests are named
    std::string machine; // qemu-system-arm -M
    std::string device;
    std::string elf; // the demo firmware built for it; empty without the cross compiler
    // The words the port saves from ctx up, before the frame, with the
    // standard frame ("-": a word that holds no register); a port with a
    // floating-point unit saves s16 to s31 after them too when the frame is
    // the extended one.
    std::vector<std::string> saved;
    bool fpu;           // the firmware uses the floating-point unit (its tasks hold known values)
    std::string layout; // the context layout of its port: a name or a file
};

// Every board, the Cortex-M3 one (the demo firmware's) first.
const std::vector<QemuBoard>& QemuBoards();
const QemuBoard& DefaultBoard();
// The Cortex-M3 board running the firmware built with the tests' private-order
// port (private_port/), and the layout file that describes it.
const QemuBoard& PrivatePortBoard();

// For tests run on every board: a board as a test name ("mps2-an386" gives
// mps2_an386) and as GoogleTest prints it.
std::string BoardName(const ::testing::TestParamInfo<QemuBoard>& info);
inline void PrintTo(const QemuBoard& board, std::ostream* out) {
    *out << board.name;
}

// A saved context as a test reads it from target memory: each saved word's
// and the frame's registers by name, the frame's kind and where the task's
// stack pointer goes on.
struct SavedContext {
    bool extended; // the frame holds the floating-point registers
    uint32_t frame;
    uint32_t resumeSp;
    std::vector<std::pair<std::string, uint32_t>> registers;
};
// `read` reads a 32-bit word of target memory.
template <typename Read> SavedContext ReadSavedContext(const QemuBoard& board, uint32_t ctx, Read read) {
    constexpr uint32_t kStandardFrameBit = 0x10; // of EXC_RETURN
    constexpr unsigned kFpSaved = 16;            // s16 to s31 in the context
    constexpr uint32_t kFpFrameBytes = 72;       // s0 to s15, FPSCR and a reserved word
    constexpr uint32_t kStackPadded = 0x200;
    const char* const frame[] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};
    SavedContext saved{};
    uint32_t at = ctx;
    for (const std::string& word : board.saved) {
        uint32_t value = read(at);
        if (word == "exc_return") {
            saved.extended = (value & kStandardFrameBit) == 0;
        }
        saved.registers.emplace_back(word, value);
        at += 4;
    }
    for (unsigned s = 16; saved.extended && s < 16 + kFpSaved; ++s, at += 4) {
        saved.registers.emplace_back("s" + std::to_string(s), read(at));
    }
    saved.frame = at;
    uint32_t xpsr = 0;
    for (const char* name : frame) {
        uint32_t value = read(at);
        xpsr = std::string(name) == "xpsr" ? value : xpsr;
        saved.registers.emplace_back(name, value);
        at += 4;
    }
    for (unsigned s = 0; saved.extended && s < 16; ++s, at += 4) {
        saved.registers.emplace_back("s" + std::to_string(s), read(at));
    }
    if (saved.extended) {
        saved.registers.emplace_back("fpscr", read(at));
        at += kFpFrameBytes - 64;
    }
    saved.resumeSp = at + ((xpsr & kStackPadded) != 0 ? 4 : 0);
    return saved;
}
