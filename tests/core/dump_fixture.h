// Dumps for the tests: one with every part (two memory ranges, registers
// known and unknown, a two-document target description as QEMU gives one
// for a Cortex-M3, two threads), files in the test's temporary folder, and
// a small ELF program (the DWARF types fixture) to take dumps of.
#pragma once

#include "core_dump.h"
#include "core_target.h"
#include "elf_program.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline const std::string kFixtureElf = CORVANE_FIXTURE_ELF;

// "target.xml" including "arm-m-profile.xml": r0..r12, sp, lr, pc, and xpsr
// numbered 25.
std::vector<DescriptionDocument> CortexM3Description();
// The 'g' reply of that description: r<n> = 0x11111111 * n (sp 0x20000F00,
// lr 0x0000120F, pc 0x00001200), xpsr 0x61000003.
std::string CortexM3Packet();

CoreDump SampleDump();

// `bytes` in a file named `name` in the test's temporary folder; its path.
std::string WriteTemporary(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWhole(const std::string& path);

// `dump` written to a file named `name` and opened over the fixture program.
struct OpenedDump {
    std::unique_ptr<CoreSource> source;
    std::string error;
};
OpenedDump OpenDump(const CoreDump& dump, const std::string& name);

// A program's ELF file loaded as corvane-host loads it.
struct LoadedProgram {
    explicit LoadedProgram(const std::string& path);
    SimulatedTarget target;
    ElfProgramInfo info;
    std::string error;
    bool ok = false;
};
