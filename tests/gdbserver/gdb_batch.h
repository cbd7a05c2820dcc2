// Real gdb-multiarch in batch mode against corvane-host's GDB server, for the
// tests that run it: corvane-host serving on a free port (its address read
// off its "waiting for GDB" line), GDB's commands run once it is connected,
// and the parts of GDB's output the tests look at. Every program is killed
// at a bound.
#pragma once

#include "support/child_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The mark a test's GDB commands echo after a monitor command's pane.
constexpr char kEndPane[] = "END-PANE";

// corvane-host with `args` and "--serve-gdb 0", started again while the
// target's stub does not listen yet (QEMU starts listening a moment late).
class ServingHost {
public:
    explicit ServingHost(const std::vector<std::string>& args);
    // "127.0.0.1:PORT", or empty when corvane-host did not come to listen.
    const std::string& Address() const { return address_; }
    ChildProcess& Host() { return *host_; }

private:
    std::unique_ptr<ChildProcess> host_;
    std::string address_;
};

// GDB on the program `elf`, running `commands` after connecting to
// `address`; its standard output and error in the order it wrote them
// (console output of the target's goes to its standard error).
std::string RunGdb(const std::string& address, const std::string& commands, const std::string& elf);
// GDB commands that let the target run for `seconds`, then interrupt it as Ctrl-C would.
std::string RunThenInterrupt(double seconds);
// The text of each "monitor corvane VIEW" of `title` up to the kEndPane that follows it.
std::vector<std::string> Blocks(const std::string& output, const std::string& title);
// The output from the line `begin` (a "BEGIN-..." mark) to the next mark.
std::string Section(const std::string& output, const std::string& begin);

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
