// A program's ELF file read through elfutils: its loadable sections as target
// memory, its symbol table as data and code symbols, and the DWARF types of
// its variables as the host's type records (structure and union: kind 13 and
// 14 with members and offsets; array, typedef, const and volatile: kind 12
// over the element or target type; anything else: a record without members).
#pragma once

#include "target/simulated_target.h"

#include <string>

struct ElfProgramInfo {
    bool hasDwarf = false;
};

// Loads `path` into `target`: sections into its memory (unless `withMemory`
// is false, for a live target whose memory is read from the target itself),
// symbols and types into its symbol table. False with a one-line reason when
// the file cannot be read or is not a 32-bit little-endian ELF file.
bool LoadElfProgram(const std::string& path, SimulatedTarget& target, bool withMemory, ElfProgramInfo& info,
                    std::string& error);
