// A target stopped for good: a dump (core_dump.h) over the program's ELF
// file. Memory comes from the dump and, for the program's code and constants,
// from the file (the dump's program mark says they are the same); a read that
// touches a byte neither holds fails, as a read of the target's device
// memory or of memory the dump left out. The stack pointer is the dump's.
#pragma once

#include "core_dump.h"
#include "elf_program.h"
#include "memory_images.h"
#include "target/simulated_target.h"
#include "target/target_source.h"

#include <memory>
#include <string>

class CoreTarget : public SimulatedTarget {
public:
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;

    std::vector<MemorySpan> saved; // the dump's memory
    TargetMemory fixed;            // the program's code and constants
};

class CoreSource : public TargetSource {
public:
    TargetServices& Services() override { return target_; }
    bool NextStop(unsigned, std::string&) override { return true; }
    unsigned DefaultStops() const override { return 1; }
    const ProgramFacts* Facts() const override { return &info_.facts; }
    bool ReadStopRegisters(StopRegisters& registers, std::string& error) override;

    // The dump as read.
    const CoreDumpView& Dump() const { return dump_; }
    CoreTarget& Target() { return target_; }

private:
    friend std::unique_ptr<CoreSource> OpenCoreTarget(const std::string& elf, const std::string& path,
                                                      std::string& error);

    MappedBytes file_;
    CoreDumpView dump_;
    CoreTarget target_;
    ElfProgramInfo info_;
};

// The dump at `path` of the program `elf`; null with a one-line reason when
// either cannot be read or the dump is of another program.
std::unique_ptr<CoreSource> OpenCoreTarget(const std::string& elf, const std::string& path,
                                           std::string& error);
