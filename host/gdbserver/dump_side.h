// A dump behind the server, in place of a live target: what the server
// passes on is answered as the server of a target stopped for good would
// answer it, from the dump: its stop reply ('?'), its features and target
// description, the processor's registers ('g', 'p'), memory ('m': the dump's
// and the program's code and constants; anything else an error), OK to a
// detach or kill and to breakpoints (nothing will run into them); writes are
// refused, and whatever else a debugger may ask is not supported (empty). It
// does not run: the server refuses continue and step itself.
#pragma once

#include "core_target.h"
#include "target_side.h"

#include <deque>
#include <string>

// The dump's answers, each ready as soon as its request is sent.
class DumpPort : public TargetPort {
public:
    explicit DumpPort(CoreSource& dump) : dump_(dump) {}

    bool Send(const std::string& payload, std::string& error) override;
    bool SendInterrupt(std::string&) override { return true; } // halted for good: nothing to stop
    bool Receive(int64_t deadline, Got& got, std::string& payload, std::string& error) override;
    bool ReceivePacket(int64_t deadline, std::string& payload, std::string& error) override;
    void SetNoAck(bool noAck) override { noAck_ = noAck; }
    bool NoAck() const override { return noAck_; }
    int64_t ReplyDeadline() const override { return RspNowMs(); }

    // The answer to one request.
    std::string Answer(const std::string& request) const;

private:
    // The answers, one kind of request each.
    std::string HaltReason(const std::string& request) const;
    std::string Features(const std::string& request) const;
    std::string Description(const std::string& request) const;
    std::string Attached(const std::string& request) const;
    std::string Registers(const std::string& request) const;
    std::string Register(const std::string& request) const;
    std::string Memory(const std::string& request) const;
    std::string Refused(const std::string& request) const;
    std::string Done(const std::string& request) const;

    CoreSource& dump_;
    std::deque<std::string> replies_;
    std::string unanswered_; // the last request, for the message when a reply is awaited in vain
    bool noAck_ = false;
};

class DumpSide : public ServedTarget {
public:
    explicit DumpSide(CoreSource& dump) : dump_(dump), port_(dump) {}

    TargetPort& Port() override { return port_; }
    TargetServices& Memory() override { return dump_.Services(); }
    size_t MaxPayload() const override { return rsp::kDefaultMaxPayload; }
    std::string Failure() const override { return {}; }
    unsigned RefusedReads() const override { return dump_.RefusedReads(); }
    bool Runs() const override { return false; }
    bool UpdateStackPointer(std::string&) override { return true; } // the dump's, for good
    void LeaveAsFound() override {}
    const ProgramFacts& Program() const override { return *dump_.Facts(); }
    const SymbolTable* Symbols() const override { return &dump_.Target().Symbols(); }
    bool ReadStopRegisters(StopRegisters& registers, std::string& error) override {
        return dump_.ReadStopRegisters(registers, error);
    }

private:
    CoreSource& dump_;
    DumpPort port_;
};
