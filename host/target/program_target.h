// A target as the host services show it to the plug-in: a program's memory,
// its symbols and types, and registers, with the expressions evaluated over
// them. The simulated targets and the real ones (a program's ELF file, its
// memory images, a live target) are such targets; a real one overrides where
// its memory comes from.
//
//   command 2080  evaluates the request's text: "sizeof (NAME)",
//                 "sizeof (NAME.member)", "`REGISTER" (e.g. "`SP") and
//                 "`SYMBOL" (the symbol's address). Anything else sets
//                 `failed`. Other command codes answer 0 and leave the
//                 request alone.
//   readMemory    copies mapped bytes; an unmapped byte fails the whole read
//                 and leaves the destination untouched.
//   memoryB       accepted and answered 1; it changes nothing on the target.
//   findSymbol    the SymbolRecord of a data symbol, or null.
//   symbolAt      the SymbolName of the code symbol at an address, or null.
#pragma once

#include "host_records.h"
#include "symbol_table.h"
#include "target_memory.h"

#include <cstdint>
#include <map>
#include <string>

namespace target_command {
constexpr uint32_t kEvaluate = 2080;
// The caller's expression request.
constexpr uint32_t kRequestText = 0;
constexpr uint32_t kRequestValue = 4;
constexpr uint32_t kRequestFailed = 20;
constexpr uint32_t kRequestSize = 24;
} // namespace target_command

class ProgramTarget : public TargetServices {
public:
    TargetMemory& Memory() { return memory_; }
    const TargetMemory& Memory() const { return memory_; }
    SymbolTable& Symbols() { return symbols_; }
    const SymbolTable& Symbols() const { return symbols_; }

    void SetRegister(const std::string& name, uint32_t value);

    // The result of evaluating `text`; false when it fails.
    virtual bool Evaluate(const std::string& text, uint32_t& value) const;

    uint32_t Command(uint32_t code, void* request) override;
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;
    uint32_t MemoryB(uint32_t address, uint32_t length, void* buffer) override;
    const void* FindSymbol(const char* name) override;
    const void* SymbolAt(uint32_t address, uint32_t arg2, uint32_t arg3) override;

private:
    TargetMemory memory_;
    SymbolTable symbols_;
    std::map<std::string, uint32_t> registers_;
};
