// A live target's host services: symbols and types from the program's ELF
// file, memory and the stack pointer from the GDB server. The first failure
// of the connection is kept; later reads fail at once without waiting again.
// The target is left as it was found: one that ran when we attached resumes
// and is let go ('D') at Leave or when this object ends, unless asked to stay
// halted. After a failure of the connection it stays as the failure left it.
#pragma once

#include "gdb_remote.h"
#include "target/simulated_target.h"
#include "target/target_source.h"

#include <functional>
#include <string>

struct LiveTargetOptions {
    unsigned replyTimeoutMs = 3000;
    bool haltOnExit = false;
    std::function<bool()> interrupted; // asked while the target runs: true halts it at once
};

class LiveTarget : public SimulatedTarget {
public:
    explicit LiveTarget(const LiveTargetOptions& options)
        : options_(options), remote_(options.replyTimeoutMs) {}
    ~LiveTarget() override;
    LiveTarget(const LiveTarget&) = delete;
    LiveTarget& operator=(const LiveTarget&) = delete;

    bool Open(const HostPort& address, std::string& error);
    // The same over a connection already made (e.g. one that counts packets).
    bool Open(std::unique_ptr<RspStream> stream, std::string& error);
    // Runs the target for `ms` and halts it; reads its stack pointer anew.
    bool Step(unsigned ms, std::string& error);
    // After a stop that someone else brought about (a debugger's continue):
    // reads the stack pointer anew, and counts refused reads from 0.
    bool UpdateStackPointer(std::string& error);
    // The processor's registers now, with the target description they are
    // laid out by (every document of it) and the signal of the halt reason.
    bool ReadStopRegisters(StopRegisters& registers, std::string& error);
    // The stub, for a proxy that shares its connection.
    GdbRemote& Remote() { return remote_; }

    // Why the connection broke down, or empty while it works.
    const std::string& Failure() const { return failure_; }
    // Reads the server refused since the target last stopped.
    unsigned RefusedReads() const { return refusedReads_; }
    // Lets a target that ran when we attached go ('D', which resumes it),
    // unless it is to stay halted; once. A one-line reason when that fails.
    std::string Leave();
    // From now on Leave lets a target that ran when we attached go, even if
    // it was to stay halted (an interrupted GDB server leaves it as found).
    void LeaveAsFound() { options_.haltOnExit = false; }
    // From now on Leave lets nothing go: the target stays as it is (a
    // debugger took charge of it).
    void HaltOnExit() { options_.haltOnExit = true; }

    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;
    // Keeps the first failure of the connection (also one that a user of
    // Remote() ran into); false, for the caller's return.
    bool Fail(const std::string& error);

private:
    LiveTargetOptions options_;
    GdbRemote remote_;
    bool open_ = false;
    bool left_ = false;
    std::string failure_;
    unsigned refusedReads_ = 0;
};
