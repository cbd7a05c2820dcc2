// A live target as a target session runs on it: every stop lets it run for
// the configured time and halts it again.
#pragma once

#include "elf_program.h"
#include "live_target.h"
#include "target/target_source.h"

#include <string>

class LiveSource : public TargetSource {
public:
    static constexpr unsigned kStops = 2; // two stops show the target moving

    LiveSource(const LiveTargetOptions& options, unsigned runMs) : target_(options), runMs_(runMs) {}
    TargetServices& Services() override { return target_; }
    bool NextStop(unsigned, std::string& error) override { return target_.Step(runMs_, error); }
    unsigned DefaultStops() const override { return kStops; }
    std::string Notice() const override { return notice_; }
    unsigned RefusedReads() const override { return target_.RefusedReads(); }
    bool ChargeRequestLatency(uint32_t microseconds) override {
        target_.ChargeRequestLatency(microseconds);
        return true;
    }
    std::optional<TargetTraffic> Traffic() const override { return target_.Traffic(); }
    std::string TakeFinding() override { return target_.TakeFinding(); }
    bool Leave(std::string& error) override { return target_.Leave(error); }
    const ProgramFacts* Facts() const override { return &info_.facts; }
    bool ReadStopRegisters(StopRegisters& registers, std::string& error) override {
        return target_.ReadStopRegisters(registers, error);
    }
    const SymbolTable* Symbols() const override { return &target_.Symbols(); }

    LiveTarget& Target() { return target_; }
    // Connects to the target's server and attaches (a running target halts);
    // false with a reason that names the server.
    bool Attach(std::string& error);

    LiveTarget target_;
    unsigned runMs_;
    ElfProgramInfo info_;
    std::string notice_;
    HostPort address_; // of the target's server
    std::string gdb_;  // as the options name it
};
