// A live target's host services: symbols and types from the program's ELF
// file, memory and the stack pointer from the GDB stub. The first failure of
// the connection is kept; later reads fail at once without waiting again.
#pragma once

#include "gdb_remote.h"
#include "target/simulated_target.h"

#include <string>

class LiveTarget : public SimulatedTarget {
public:
    explicit LiveTarget(unsigned timeoutMs) : remote_(timeoutMs) {}

    bool Open(const HostPort& address, std::string& error);
    // The same over a connection already made.
    bool Open(std::unique_ptr<RspStream> stream, std::string& error);
    // Runs the target for `ms` and halts it; reads its stack pointer anew.
    bool Step(unsigned ms, std::string& error);
    // After a stop that someone else brought about (a debugger's continue):
    // reads the stack pointer anew.
    bool UpdateStackPointer(std::string& error);
    // The stub, for a proxy that shares its connection.
    GdbRemote& Remote() { return remote_; }

    // Why the connection broke down, or empty while it works.
    const std::string& Failure() const { return failure_; }

    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;

private:
    bool Fail(const std::string& error);

    GdbRemote remote_;
    std::string failure_;
};
