// GDB's machine interface (mi3) against corvane-host's GDB server, driven as
// an IDE drives it: a command at a time, its result record awaited, and the
// asynchronous records (*stopped, =thread-created) read as they come. GDB is
// killed at a bound.
#pragma once

#include "support/child_process.h"

#include <string>
#include <vector>

class MiGdb {
public:
    static constexpr unsigned kLimitMs = 60000;

    // GDB on the program `elf`, asynchronous as IDEs have it (so that it
    // takes an interrupt while the target runs).
    explicit MiGdb(const std::string& elf);
    ~MiGdb();
    MiGdb(const MiGdb&) = delete;
    MiGdb& operator=(const MiGdb&) = delete;

    // Sends `command` and waits for its result record; what GDB wrote from
    // the command on, up to and with that record (empty after `limitMs`).
    std::string Command(const std::string& command, unsigned limitMs = kLimitMs);
    // Waits for `text` in what GDB writes from now on (since the last
    // Command's result or Await); what it wrote up to and with that line.
    std::string Await(const std::string& text, unsigned limitMs = kLimitMs);
    // Everything GDB wrote.
    const std::string& Output() const { return gdb_.Out(); }

    // A thread of "-thread-info".
    struct Thread {
        unsigned id = 0;      // GDB's number
        std::string targetId; // "Thread N"
        std::string name;     // the task's name, or empty
        std::string details;
    };
    // The threads of a "-thread-info" result.
    static std::vector<Thread> Threads(const std::string& result);

private:
    ChildProcess gdb_;
    unsigned token_ = 1000; // each command's, so that its result record is told apart
    size_t read_ = 0;       // what Command and Await have handed out
};
