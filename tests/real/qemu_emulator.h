// QEMU's emulation of an LM3S6965 board with its GDB server on a loopback
// port, for the live tests: started halted at reset (-S) or running, and
// killed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// A loopback port that was free a moment ago.
uint16_t FreeLoopbackPort();

class Emulator {
public:
    enum class Start { kHalted, kRunning };

    Emulator(const std::string& qemu, const std::string& elf, uint16_t port, Start start);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool Started() const { return started_; }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};
