// Real target back ends of corvane-host: a program's ELF file (symbols, DWARF
// types, loadable sections), raw memory images laid over it, or a live target
// behind a GDB stub.
#pragma once

#include "elf_program.h"
#include "target/target_source.h"

#include <memory>
#include <string>
#include <vector>

struct RealTargetConfig {
    std::string elf;                 // --elf FILE (needed by the others)
    std::vector<std::string> memory; // --memory FILE@ADDRESS, repeatable
    std::string gdb;                 // --gdb HOST:PORT
    unsigned runMs = 0;              // --run-ms: how long the live target runs per stop
};

// Why the views of a program will stay empty (no DWARF, no kernel), or empty.
std::string ProgramNotice(const std::string& path, const ElfProgramInfo& info, const SymbolTable& symbols);

// The target the options describe; null with a one-line reason on failure.
std::unique_ptr<TargetSource> OpenRealTarget(const RealTargetConfig& config, std::string& error);
