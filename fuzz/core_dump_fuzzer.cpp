// Fuzzes the reader of crash dumps: a dump file of arbitrary bytes, decoded
// and, when it reads, used as a dump opened for a debugger is: its registers
// as the debugger's packets and the core's, its target description parsed
// into a register layout, and its memory read where it starts, ends and
// across the ranges. The seeds in fuzz/corpus/core_dump_fuzzer are a dump of
// the demo firmware on QEMU and one of every part.
#include "core_dump.h"
#include "register_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
constexpr uint32_t kMaxRead = 64;
constexpr uint32_t kRegisterNumbers = 32;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CoreDumpView view;
    std::string error;
    if (!DecodeCoreDump(data, size, view, error)) {
        return 0;
    }
    PacketOf(view.registers);
    for (uint32_t number = 0; number < kRegisterNumbers; ++number) {
        RegisterReply(view.registers, number);
    }
    CoreRegisters core;
    CoreOf(view.registers, core);
    RegistersFromPacket(LayoutOf(view.description), PacketOf(view.registers));
    const TargetMemory none;
    uint8_t bytes[kMaxRead];
    for (const MemorySpan& span : view.segments) {
        uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(span.size + 1, kMaxRead));
        ReadOverlaid(view.segments, none, span.address, length, bytes);
        uint64_t last = span.End() > length ? span.End() - length : 0;
        ReadOverlaid(view.segments, none, static_cast<uint32_t>(last), length, bytes);
    }
    return 0;
}
