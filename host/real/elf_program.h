// A program's ELF file read through elfutils: its loadable sections as target
// memory, its symbol table as data and code symbols, and the DWARF types of
// its variables as the host's type records (structure and union: kind 13 and
// 14 with members and offsets; array, typedef, const and volatile: kind 12
// over the element or target type; anything else: a record without members).
//
// The file is outside input. It is mapped, not read into memory; it must be a
// regular file whose headers and sections lie inside it, and its loadable
// sections may hold kMaxLoadableBytes in all.
#pragma once

#include "target/program_target.h"
#include "target/target_source.h"

#include <cstdint>
#include <string>
#include <vector>

// Far more than the flash and RAM of any target this host is for; a section
// larger than this is a corrupt header, not a program.
constexpr uint64_t kMaxLoadableBytes = uint64_t{256} << 20;

struct ElfProgramInfo {
    ProgramFacts facts; // what the sections, the symbols and the DWARF show
};

// Loads `path` into `target`: sections into its memory (which the facts'
// fileMemory names), symbols and types into its symbol table. False with a
// one-line reason when the file cannot be read, is not a 32-bit
// little-endian ELF file, is truncated or its sections do not fit the
// address space or the limit.
bool LoadElfProgram(const std::string& path, ProgramTarget& target, ElfProgramInfo& info, std::string& error);

// The same for a file already open (read from its start), named `name` in messages.
bool LoadElfDescriptor(int fd, const std::string& name, ProgramTarget& target, ElfProgramInfo& info,
                       std::string& error);
