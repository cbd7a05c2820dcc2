// A live target behind the server: its own GDB server at the other end of
// the connection the live target reads memory over.
#pragma once

#include "live_target.h"
#include "target_side.h"

// The connection to the target's GDB server, as the server's port.
class RemotePort : public TargetPort {
public:
    // Keeps no state of its own: the acknowledgement mode and the reply deadline are the
    // endpoint's, so a change made through this port holds for everything else that uses the same
    // endpoint.
    explicit RemotePort(RspEndpoint& endpoint) : endpoint_(endpoint) {}

    bool Send(const std::string& payload, std::string& error) override {
        return endpoint_.Send(payload, error);
    }
    bool SendInterrupt(std::string& error) override { return endpoint_.SendInterrupt(error); }
    bool Receive(int64_t deadline, Got& got, std::string& payload, std::string& error) override {
        return endpoint_.Receive(deadline, got, payload, error);
    }
    bool ReceivePacket(int64_t deadline, std::string& payload, std::string& error) override {
        return endpoint_.ReceivePacket(deadline, payload, error);
    }
    void SetNoAck(bool noAck) override { endpoint_.SetNoAck(noAck); }
    bool NoAck() const override { return endpoint_.NoAck(); }
    int64_t ReplyDeadline() const override { return endpoint_.ReplyDeadline(); }

private:
    RspEndpoint& endpoint_;
};

// Puts one live target behind the server's interface: packets go through Port(), while memory,
// registers and the read-only check go to the target object itself, and the port is built on that
// target's own link. Target and program facts are held by reference, so both have to outlive this
// object.
class LiveSide : public ServedTarget {
public:
    // `target` is open; `program` is what its ELF file shows.
    LiveSide(LiveTarget& target, const ProgramFacts& program)
        : target_(target), program_(program), port_(target.Remote().Link()) {}

    TargetPort& Port() override { return port_; }
    TargetServices& Memory() override { return target_; }
    size_t MaxPayload() const override { return target_.Remote().MaxPayload(); }
    std::string Failure() const override { return target_.Failure(); }
    unsigned RefusedReads() const override { return target_.RefusedReads(); }
    bool Runs() const override { return true; }
    bool UpdateStackPointer(std::string& error) override { return target_.UpdateStackPointer(error); }
    void LeaveAsFound() override { target_.LeaveAsFound(); }
    const ProgramFacts& Program() const override { return program_; }
    // Points into the target, so it is never null here and lasts no longer than the target does.
    const SymbolTable* Symbols() const override { return &target_.Symbols(); }
    bool ReadStopRegisters(StopRegisters& registers, std::string& error) override {
        return target_.ReadStopRegisters(registers, error);
    }
    const std::string* RegistersAtStop() const override { return target_.RegistersAtStop(); }
    void ReadAhead(const AddressRanges& wanted) override { target_.ReadAhead(wanted); }
    TargetTraffic Traffic() const override { return target_.Counted(); }
    const ReadOnlyCheck* CheckedReadOnly(bool again) override {
        // The distrust has to come before the check: the other way round, the caller would get a
        // verdict that still rests on what was trusted before.
        if (again) {
            target_.DistrustReadOnly();
        }
        return &target_.CheckedReadOnly();
    }
    std::string ReadOnlyFinding() const override { return target_.Finding(); }

private:
    LiveTarget& target_;
    const ProgramFacts& program_;
    // Port() hands out a reference to this member, so users of the port depend on this object's
    // lifetime as well as the target's.
    RemotePort port_;
};
