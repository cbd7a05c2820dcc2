// Real target back ends of corvane-host: a program's ELF file (symbols, DWARF
// types, loadable sections), raw memory images laid over it, or a live target
// behind a GDB stub.
#pragma once

#include "target/symbol_table.h"
#include "target/target_source.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RealTargetConfig {
    std::string elf;                             // --elf FILE (needed by the others)
    std::vector<std::string> memory;             // --memory FILE@ADDRESS, repeatable
    std::string gdb;                             // --gdb HOST:PORT
    unsigned runMs = 0;                          // --run-ms: how long the live target runs per stop
    unsigned replyTimeoutMs = 3000;              // --timeout-ms: the longest wait for the server
    bool haltOnExit = false;                     // --halt-on-exit: a target found running stays halted
    std::function<bool()> interrupted = nullptr; // asked while the live target runs (Ctrl-C): true halts it
    unsigned connectMs = 0;                      // --connect-ms: how long to try a server that refuses
    std::function<void(const std::string& line)> retrying = nullptr; // told once when it refuses at first
};

// Why the views of a program will stay empty (no DWARF, no kernel), or empty.
std::string ProgramNotice(const std::string& path, const ProgramFacts& facts, const SymbolTable& symbols);

// False with a one-line reason when the options themselves are wrong (the
// combination, a HOST:PORT or FILE@ADDRESS that does not parse): a usage
// error, found before any file is opened.
bool CheckRealTargetConfig(const RealTargetConfig& config, std::string& error);

// The target the options describe; null with a one-line reason on failure.
std::unique_ptr<TargetSource> OpenRealTarget(const RealTargetConfig& config, std::string& error);

class LiveSource;
// The live target the options describe (--gdb), as OpenRealTarget opens it,
// with the target itself for a server that shares its connection.
std::unique_ptr<LiveSource> OpenLiveTarget(const RealTargetConfig& config, std::string& error);
// The same in two steps: the program's file loaded here, the target attached
// to by LiveSource::Attach (for a server that checks all else first).
std::unique_ptr<LiveSource> LoadLiveTarget(const RealTargetConfig& config, std::string& error);
