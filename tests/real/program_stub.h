// A scripted GDB stub of a live target that runs a program: it answers memory
// reads from the program's ELF file as the loaded program holds it, takes
// memory writes ('M') into it, and can show two things a real target does. A range of its memory reads 0
// until the target has been continued a number of times, as initialised data does before the start-up code
// ran; and a word of memory (e.g. the kernel's clock) moves on by a step at every stop. Everything else is
// answered as the healthy stub does.
#pragma once

#include "fake_gdb_stub.h"
#include "target/simulated_target.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ProgramStub {
public:
    // False (with a reason) when the ELF cannot be loaded.
    bool Load(const std::string& elf, std::string& error);
    // [from, from + length) reads 0 until the target was continued `runs` times.
    void ZeroUntilRun(uint32_t from, uint32_t length, unsigned runs) {
        zeroFrom_ = from;
        zeroLength_ = length;
        zeroRuns_ = runs;
    }
    // The 32-bit word at `address` grows by `step` at every stop.
    void AdvanceAtEveryStop(uint32_t address, uint32_t step) {
        advanceAddress_ = address;
        advanceStep_ = step;
    }
    // Sets `width` bytes at `address` in the program's memory, as the target
    // holds them from the start.
    void Set(uint32_t address, uint64_t value, unsigned width) {
        program_.Memory().WriteLe(address, value, width);
    }
    // Starts serving on a loopback port.
    void Start();
    std::string Address() const { return stub_->Address(); }
    // Every request so far, in order.
    std::vector<std::string> Requests() const { return stub_->Requests(); }

private:
    std::vector<StubAction> Answer(const std::string& request);

    SimulatedTarget program_;
    uint32_t zeroFrom_ = 0;
    uint32_t zeroLength_ = 0;
    unsigned zeroRuns_ = 0;
    unsigned runs_ = 0;
    uint32_t advanceAddress_ = 0;
    uint32_t advanceStep_ = 0;
    std::unique_ptr<FakeGdbStub> stub_;
};
