// QEMU's lm3s6965evb board running a firmware ELF, halted at reset, with its
// GDB stub on a free loopback port; killed when the object goes. Tests that
// need it are skipped when QEMU or the cross compiler is missing.
#pragma once

#include "real_target.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class Emulator {
public:
    explicit Emulator(const std::string& elf);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool Started() const { return started_; }
    // "127.0.0.1:PORT", for --gdb.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The live target behind the stub (QEMU opens its port at once, but not
    // before it has started: a few attempts); null with the reason in `error`.
    std::unique_ptr<TargetSource> Connect(unsigned runMs, std::string& error) const;

private:
    std::string elf_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
    bool started_ = false;
};

#define SKIP_WITHOUT_QEMU()                                                                                  \
    if (kQemu.empty() || kFirmwareElf.empty()) {                                                             \
        GTEST_SKIP() << "qemu-system-arm or arm-none-eabi-gcc is not installed";                             \
    }
