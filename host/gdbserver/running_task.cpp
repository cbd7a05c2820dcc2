/*
 * Finds the address and width of the running-task field once, at construction, so that each read
 * is a single memory request.
 */
#include "gdbserver/running_task.h"

#include "base/byte_fields.h"
#include "target/kernel_symbols.h"

namespace {
constexpr char kRunMember[] = "run";
constexpr uint32_t kMaxWidth = 4; // an ID of up to 32 bits
} // namespace

RunningTask::RunningTask(const SymbolTable* symbols, TargetServices& memory) : memory_(memory) {
    uint32_t table = 0;
    MemberPlace run;
    // If any lookup fails, or the field is empty or wider than the buffer, the width stays 0 and
    // Read gives nothing without touching memory.
    if (symbols != nullptr && symbols->AddressOf(kernel_symbol::kSystbl, table) &&
        symbols->FindMember(kernel_symbol::kSystbl, kRunMember, run) && run.size != 0 &&
        run.size <= kMaxWidth) {
        address_ = table + run.offset;
        width_ = run.size;
    }
}

std::optional<uint32_t> RunningTask::Read() {
    uint8_t bytes[kMaxWidth] = {};
    if (width_ == 0 || memory_.ReadMemory(address_, width_, bytes) == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(ByteReader(bytes, sizeof bytes).Le(0, width_));
}
