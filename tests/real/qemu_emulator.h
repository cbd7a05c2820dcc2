// QEMU's emulation of an LM3S6965 board with its GDB server on a loopback
// port, for the live tests: started halted at reset (-S) or running, and
// killed at the end; and the quiet start of such tools (QEMU, gdb).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A loopback port that was free a moment ago.
uint16_t FreeLoopbackPort();

// Starts `args` (the program first) with standard input and output on
// /dev/null; its process id, or 0 when it cannot start.
pid_t SpawnQuiet(std::vector<std::string> args);
// Runs `args` to its end; its exit status, or -1.
int RunQuiet(const std::vector<std::string>& args);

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
