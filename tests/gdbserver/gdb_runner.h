// A real gdb-multiarch against corvane-host's GDB server on QEMU, as the
// tests run it: corvane-host serving on a free port, GDB in batch mode on a
// script of CLI commands, or GDB's machine interface (mi3) driven a command
// at a time as an IDE drives it; and readers of what GDB prints about
// threads. Every program is started on loopback ports and killed at a bound.
#pragma once

#include "support/child_process.h"

#include "real/qemu_emulator.h"
#include "real/real_fixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern const std::string kGdb;
constexpr unsigned kGdbLimitMs = 60000;
constexpr unsigned kStartLimitMs = 10000;

#define SKIP_WITHOUT_TOOLS()                                                                                 \
    if (kQemu.empty() || kFirmwareElf.empty() || kGdb.empty()) {                                             \
        GTEST_SKIP() << "qemu-system-arm, arm-none-eabi-gcc or gdb-multiarch is not installed";              \
    }

// corvane-host serving GDB on a free port, on the target's server at
// `target` (HOST:PORT), with the program `elf`.
class CorvaneServer {
public:
    CorvaneServer(const std::string& target, const std::vector<std::string>& extra,
                  const std::string& elf = kFirmwareElf);
    CorvaneServer(const Emulator& board, const std::vector<std::string>& extra)
        : CorvaneServer(board.Address(), extra) {}
    // Where it listens (empty: it did not start to).
    const std::string& Address() const { return address_; }
    ChildProcess& Host() { return *host_; }

private:
    std::unique_ptr<ChildProcess> host_;
    std::string address_;
};

// GDB in batch mode running `commands` after connecting to `address`; its
// standard output and error in the order it wrote them (console output of
// the target's goes to its standard error).
std::string RunGdb(const std::string& address, const std::string& commands,
                   const std::string& elf = kFirmwareElf);
// Lets the target run for `seconds`, then interrupts it as Ctrl-C would.
std::string RunThenInterrupt(double seconds);

// A line of "info threads".
struct ThreadLine {
    bool current = false;
    unsigned gdbNumber = 0;
    uint32_t id = 0;     // the target's thread id: the task ID
    std::string name;    // the task's name, when GDB has one
    std::string details; // what the server says beside the thread
};
// The lines of "info threads" in `output`.
std::vector<ThreadLine> InfoThreads(const std::string& output);

// GDB's machine interface, as an IDE drives it: a command at a time, its
// result record awaited; asynchronous records (*stopped, =thread-created)
// read as they come.
class MiGdb {
public:
    explicit MiGdb(const std::string& elf = kFirmwareElf);
    ~MiGdb();
    MiGdb(const MiGdb&) = delete;
    MiGdb& operator=(const MiGdb&) = delete;

    // Sends `command` and waits for its result record; what GDB wrote from
    // the command on, up to and with that record (empty after `limitMs`).
    std::string Command(const std::string& command, unsigned limitMs = kGdbLimitMs);
    // Waits for `text` in what GDB writes from now on (since the last
    // Command's result); what it wrote up to and with the line.
    std::string Await(const std::string& text, unsigned limitMs = kGdbLimitMs);
    // Everything GDB wrote.
    const std::string& Output() const { return gdb_.Out(); }

private:
    ChildProcess gdb_;
    unsigned token_ = 1000;
    size_t read_ = 0; // what Command and Await have handed out
};
