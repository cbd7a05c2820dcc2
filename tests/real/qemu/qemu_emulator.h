// QEMU's emulation of a board (the LM3S6965 unless told) running a firmware
// ELF, with its GDB server on a free loopback port, for the live tests:
// started halted at reset (-S) or running, and killed when the object goes;
// and the quiet start of such tools (QEMU, gdb). QEMU's control socket (QMP)
// says when it has started, so that its GDB server listens from the first
// connection on, and whether the board runs or a debugger halted it. Tests
// that need it are skipped when QEMU or the cross compiler is missing.
#pragma once

#include "real/live_target.h"
#include "real/qemu/qemu_boards.h"
#include "real/real_target.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts `args` (the program first) with standard input and output on
// /dev/null; its process id, or 0 when it cannot start.
pid_t SpawnQuiet(std::vector<std::string> args);
// Runs `args` to its end; its exit status, or -1.
int RunQuiet(const std::vector<std::string>& args);

class Emulator {
public:
    enum class Start { kHalted, kRunning };

    // `extra`: more of QEMU's options (e.g. -icount for a target time that
    // does not depend on the machine's load); `port`: its GDB server's (0: a
    // free one).
    explicit Emulator(const std::string& elf, Start start = Start::kHalted,
                      std::vector<std::string> extra = {}, uint16_t port = 0);
    // The board's own firmware on it.
    explicit Emulator(const QemuBoard& board, Start start = Start::kHalted,
                      std::vector<std::string> extra = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // QEMU runs and answers on its control socket: its GDB server listens.
    bool Started() const { return control_ >= 0; }
    // Whether QEMU ends by itself (e.g. aborts) within `waitMs`; reaps it then.
    bool Exited(unsigned waitMs);
    // "127.0.0.1:PORT", for --gdb.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The live target behind QEMU's GDB server; null with the reason in `error`.
    std::unique_ptr<TargetSource> Connect(unsigned runMs, std::string& error) const;
    // The live target itself, the program's ELF loaded, for a test that also
    // sends requests of its own over the connection (memory writes).
    std::unique_ptr<LiveTarget> ConnectLive(std::string& error) const;

    // Waits until the board runs (`running`) or is halted, by QEMU's own
    // account, at most `limitMs`; whether it came to that.
    bool AwaitRunning(bool running, unsigned limitMs);
    // Whether the board runs now; false also when QEMU cannot be asked.
    bool Running();

private:
    Emulator(const std::string& machine, const std::string& elf, Start start, std::vector<std::string> extra,
             uint16_t port);
    bool Launch(const std::vector<std::string>& args);
    void Stop();
    // Asks QEMU whether the board runs; false when it does not answer so.
    bool QueryRunning(bool& running);
    // One line of QEMU's control socket that is no event, within `limitMs`.
    bool ControlReply(std::string& line, unsigned limitMs);

    std::string elf_;
    std::string controlPath_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
    int control_ = -1;
    std::string pending_; // control socket bytes after the last whole line
};

#define SKIP_WITHOUT_QEMU()                                                                                  \
    if (kQemu.empty() || kFirmwareElf.empty()) {                                                             \
        GTEST_SKIP() << "qemu-system-arm or arm-none-eabi-gcc is not installed";                             \
    }
#define SKIP_WITHOUT_QEMU_FOR(board)                                                                         \
    if (kQemu.empty() || (board).elf.empty()) {                                                              \
        GTEST_SKIP() << "qemu-system-arm or arm-none-eabi-gcc is not installed";                             \
    }
