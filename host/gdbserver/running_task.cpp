#include "running_task.h"

#include "kernel_image_blocks.h"

namespace {
constexpr char kRunMember[] = "run";
constexpr uint32_t kMaxWidth = 4; // an ID of up to 32 bits
constexpr unsigned kBitsPerByte = 8;
} // namespace

RunningTask::RunningTask(const SymbolTable* symbols, TargetServices& memory) : memory_(memory) {
    uint32_t table = 0;
    MemberPlace run;
    if (symbols != nullptr && symbols->AddressOf(image_block::kSystbl, table) &&
        symbols->FindMember(image_block::kSystbl, kRunMember, run) && run.size != 0 &&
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
    uint32_t value = 0;
    for (uint32_t i = 0; i < width_; ++i) {
        value |= uint32_t{bytes[i]} << (kBitsPerByte * i);
    }
    return value;
}
