// A real gdb-multiarch against corvane-host's GDB server, for the tests that
// run them on QEMU: corvane-host serving GDB on a free loopback port in front
// of a board's stub, and GDB in batch mode running a script. Every program is
// killed at a bound.
#pragma once

#include "support/child_process.h"

#include <memory>
#include <string>
#include <vector>

inline const std::string kGdb = CORVANE_GDB;

class GdbServerProcess {
public:
    // corvane-host --elf `elf` --gdb `target` --serve-gdb 0 and `extra`; the
    // address it serves on is empty when it did not start.
    GdbServerProcess(const std::string& elf, const std::string& target,
                     const std::vector<std::string>& extra);
    const std::string& Address() const { return address_; }
    ChildProcess& Host() { return *host_; }

private:
    std::unique_ptr<ChildProcess> host_;
    std::string address_;
};

// GDB on `elf` running `commands` after connecting to `address`; its standard
// output and error in the order it wrote them.
std::string RunGdbOn(const std::string& elf, const std::string& address, const std::string& commands);

// GDB commands that let the target run for `seconds`, then interrupt it as
// Ctrl-C would.
std::string RunThenInterrupt(double seconds);
