// A live target's host services: symbols and types from the program's ELF
// file, memory and the registers (read once a stop, with 'g') from the GDB
// server. The first failure
// of the connection is kept; later reads fail at once without waiting again.
// The target is left as it was found: one that ran when we attached resumes
// and is let go ('D') at Leave or when this object ends, unless asked to stay
// halted. After a failure of the connection it stays as the failure left it.
//
// Memory is read through a stop's cache (stop_cache.h), and the program's
// read-only bytes are checked against its file when the target is attached
// (read_only_check.h): every request sent over the connection, by this
// object or by anyone sharing it (a debugger's passed through), tells both
// what it may have changed.
#pragma once

#include "counting_stream.h"
#include "elf_program.h"
#include "gdb_remote.h"
#include "read_only_check.h"
#include "stop_cache.h"
#include "target/program_target.h"
#include "target/target_source.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct LiveTargetOptions {
    unsigned replyTimeoutMs = 3000;
    bool haltOnExit = false;
    std::function<bool()> interrupted; // asked while the target runs: true halts it at once
    unsigned connectMs = 0;            // how long to keep trying a server that refuses connections
    std::function<void(const std::string& line)> retrying; // told once when it refuses at first
};

class LiveTarget : public ProgramTarget, private MemoryFetch {
public:
    explicit LiveTarget(const LiveTargetOptions& options)
        : options_(options), remote_(options.replyTimeoutMs), check_(Memory()),
          cache_(*this, Memory(), check_) {}
    ~LiveTarget() override;
    LiveTarget(const LiveTarget&) = delete;
    LiveTarget& operator=(const LiveTarget&) = delete;

    // The program's sections (loaded into Memory() from its file), before Open.
    void DeclareProgram(const std::vector<LoadableSection>& sections, const std::string& file);

    // Connects (trying again while the server refuses, as the options say) and attaches.
    bool Open(const HostPort& address, std::string& error);
    // The same over a connection already made (e.g. to an in-process board).
    bool Open(std::unique_ptr<RspStream> connection, std::string& error);
    // Runs the target for `ms` and halts it; reads its registers anew.
    bool Step(unsigned ms, std::string& error);
    // After a stop that someone else brought about (a debugger's continue),
    // or a write of registers: reads the registers anew, and counts refused
    // reads from 0.
    bool UpdateStackPointer(std::string& error);
    // The registers ('g', in the target's layout) as they were read at this
    // stop; null once the target may have changed since (the same requests
    // that drop the stop's cache).
    const std::string* RegistersAtStop() const;
    // The processor's registers now (those of this stop), with the target
    // description they are laid out by (every document of it) and the
    // signal of the halt reason.
    bool ReadStopRegisters(StopRegisters& registers, std::string& error);
    // Every request sent to the server from now on waits `microseconds`
    // first, as a probe's round trip would.
    void ChargeRequestLatency(uint32_t microseconds) { requestLatencyUs_ = microseconds; }
    // The stub, for a proxy or a recorder that shares its connection: every
    // request sent over it reaches Watch too.
    GdbRemote& Remote() { return remote_; }
    // The packets sent to the target so far, by anyone sharing the connection.
    const CountingStream& Counter() const { return *counter_; }

    // Why the connection broke down, or empty while it works.
    std::string Failure() const override { return failure_; }
    // Reads the server refused since the target last stopped.
    unsigned RefusedReads() const { return refusedReads_; }
    // What the target was asked since the last Step (or Open).
    TargetTraffic Traffic() const;
    // ... since it was attached.
    TargetTraffic Counted() const;
    // Whether the target holds the program's read-only bytes, compared
    // first where that is due (at a stop, between requests).
    const ReadOnlyCheck& CheckedReadOnly();
    // Every read-only section is compared again when next due (the target
    // may have been given another program, e.g. while no one was attached).
    void DistrustReadOnly();
    // While the target is seen to hold other read-only bytes than the file:
    // the line that says so (else empty).
    std::string Finding() const;
    // The same, once.
    std::string TakeFinding();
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
    // Reads `wanted` into the stop's cache ahead of its readers (StopCache::ReadAhead).
    void ReadAhead(const AddressRanges& wanted);
    // Keeps the first failure of the connection (also one that a user of
    // Remote() ran into); false, for the caller's return.
    bool Fail(const std::string& error);

private:
    MemoryRead Fetch(uint32_t address, uint32_t length, uint8_t* destination) override;
    // A request's result for the cache; a failure of the connection is kept.
    MemoryRead Outcome(GdbRemote::ReadResult result, const std::string& error);
    MemoryRead Crc(uint32_t address, uint32_t length, uint32_t& crc) override;
    // Runs the check of the read-only bytes where it is due; false when the connection failed.
    bool CheckReadOnly();
    // The stack pointer alone, as the target is attached ('p', or 'g' without it).
    bool ReadStackPointer(std::string& error);
    // A request on its way to the server: what it may change.
    void Watch(const std::string& request);
    // Adds the RAM of the server's memory map, when it has one, to what may be read ahead.
    bool DeclareMemoryMap(std::string& error);

    LiveTargetOptions options_;
    GdbRemote remote_;
    ReadOnlyCheck check_;
    StopCache cache_;
    std::string file_;                        // the program's file, as messages name it
    const CountingStream* counter_ = nullptr; // the connection's, once open
    bool open_ = false;
    bool left_ = false;
    std::string failure_;
    unsigned refusedReads_ = 0;
    TargetTraffic atStop_; // Counted() at the last Step
    bool differenceTold_ = false;
    uint32_t requestLatencyUs_ = 0;
    std::optional<std::string> registers_; // StopRegisters()
};
