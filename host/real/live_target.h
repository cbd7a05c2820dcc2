// A live target's host services: symbols and types from the program's ELF
// file, memory and the stack pointer from the GDB server. The first failure
// of the connection is kept; later reads fail at once without waiting again.
// The target is left as it was found: one that ran when we attached resumes
// and is let go ('D') at Leave or when this object ends, unless asked to stay
// halted. After a failure of the connection it stays as the failure left it.
#pragma once

#include "counting_stream.h"
#include "gdb_remote.h"
#include "target/program_target.h"
#include "target/target_source.h"

#include <functional>
#include <string>

struct LiveTargetOptions {
    unsigned replyTimeoutMs = 3000;
    bool haltOnExit = false;
    std::function<bool()> interrupted; // asked while the target runs: true halts it at once
    unsigned connectMs = 0;            // how long to keep trying a server that refuses connections
    std::function<void(const std::string& line)> retrying; // told once when it refuses at first
};

class LiveTarget : public ProgramTarget {
public:
    explicit LiveTarget(const LiveTargetOptions& options)
        : options_(options), remote_(options.replyTimeoutMs) {}
    ~LiveTarget() override;
    LiveTarget(const LiveTarget&) = delete;
    LiveTarget& operator=(const LiveTarget&) = delete;

    // Connects (trying again while the server refuses, as the options say) and attaches.
    bool Open(const HostPort& address, std::string& error);
    // The same over a connection already made (e.g. to an in-process board).
    bool Open(std::unique_ptr<RspStream> connection, std::string& error);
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
    // The packets sent to the target so far, by anyone sharing the connection.
    const CountingStream& Counter() const { return *counter_; }

    // Why the connection broke down, or empty while it works.
    std::string Failure() const override { return failure_; }
    // Reads the server refused since the target last stopped.
    unsigned RefusedReads() const { return refusedReads_; }
    // Lets a target that ran when we attached go ('D', which resumes it),
    // unless it is to stay halted; once. False with a one-line reason when
    // that fails.
    bool Leave(std::string& error);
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
    const CountingStream* counter_ = nullptr; // the connection's, once open
    bool open_ = false;
    bool left_ = false;
    std::string failure_;
    unsigned refusedReads_ = 0;
};
