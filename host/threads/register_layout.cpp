/*
 * Builds a list of register slots sorted by number, and uses it to write a task's registers as
 * packet text or to cut one register out of such a reply. The built-in table goes through
 * FromDescription like any description, so both get their numbers and order in the same way.
 * AllRegisters and OneRegister share Value, which gives a register the same text in either reply.
 * No slot stores its position in the packet: it follows from the sizes of the slots before it.
 */
#include "threads/register_layout.h"

#include "base/byte_fields.h"
#include "context/core_registers.h"
#include "rsp/rsp_text.h"

#include <algorithm>

namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr char kUnavailable = 'x';

// The debugger's own layout of an ARM target that describes nothing.
struct LegacyRegister {
    const char* name;
    unsigned bits;
};
constexpr LegacyRegister kLegacy[] = {
    {"r0", 32}, {"r1", 32}, {"r2", 32}, {"r3", 32},  {"r4", 32},   {"r5", 32},  {"r6", 32},
    {"r7", 32}, {"r8", 32}, {"r9", 32}, {"r10", 32}, {"r11", 32},  {"r12", 32}, {"sp", 32},
    {"lr", 32}, {"pc", 32}, {"f0", 96}, {"f1", 96},  {"f2", 96},   {"f3", 96},  {"f4", 96},
    {"f5", 96}, {"f6", 96}, {"f7", 96}, {"fps", 32}, {"cpsr", 32},
};

} // namespace

RegisterLayout RegisterLayout::Legacy() {
    std::vector<DescribedRegister> described;
    for (const LegacyRegister& legacy : kLegacy) {
        // Without numbers of their own, the entries are counted from 0: pc gets 15, f0 to f7 get
        // 16 to 23, fps 24 and cpsr 25.
        described.push_back(DescribedRegister{legacy.name, legacy.bits, std::nullopt});
    }
    // The table is not empty, so this call does not come back to Legacy.
    return FromDescription(described);
}

RegisterLayout RegisterLayout::FromDescription(const std::vector<DescribedRegister>& described) {
    if (described.empty()) {
        return Legacy();
    }
    RegisterLayout layout;
    unsigned next = 0;
    for (const DescribedRegister& reg : described) {
        RegisterSlot slot;
        slot.name = reg.name;
        slot.number = reg.number.value_or(next);
        // Rounds up to whole bytes: 1 bit takes 1 byte, 96 bits take 12.
        slot.bytes = (reg.bits + kBitsPerByte - 1) / kBitsPerByte;
        slot.bits = reg.bits;
        // A given number moves the count too: after a register numbered 25, one without a number
        // gets 26.
        next = slot.number + 1;
        layout.slots_.push_back(std::move(slot));
    }
    // The 'g' packet holds the registers in the order of their numbers.
    std::stable_sort(layout.slots_.begin(), layout.slots_.end(),
                     [](const RegisterSlot& a, const RegisterSlot& b) { return a.number < b.number; });
    return layout;
}

std::string RegisterLayout::Value(const RegisterSlot& slot, const RebuiltRegisters* known) const {
    std::optional<uint64_t> value = known == nullptr ? std::nullopt : known->Value(slot.name, slot.bits);
    if (!value) {
        // Two characters per byte, as many as hex digits would take, so that the registers after
        // this one keep their places.
        return std::string(2 * slot.bytes, kUnavailable);
    }
    // Little-endian in the packet; bytes past the value's (a 96-bit legacy
    // register) are zeros.
    std::string bytes(slot.bytes, '\0');
    ByteWriter(bytes.data(), bytes.size()).Le(0, *value, std::min<size_t>(slot.bytes, sizeof *value));
    return EncodeHex(bytes);
}

std::string RegisterLayout::AllRegisters(const RebuiltRegisters* known) const {
    std::string reply;
    for (const RegisterSlot& slot : slots_) {
        // A limit of 64 bytes ends the legacy layout after pc, at 128 characters. A register that
        // crosses the limit is still added whole, and the resize below cuts it.
        if (packetBytes_ && reply.size() >= 2 * *packetBytes_) {
            break;
        }
        reply += Value(slot, known);
    }
    if (packetBytes_) {
        reply.resize(2 * *packetBytes_, kUnavailable);
    }
    return reply;
}

std::optional<std::string> RegisterLayout::OneRegister(unsigned number, const RebuiltRegisters* known) const {
    for (const RegisterSlot& slot : slots_) {
        if (slot.number == number) {
            return Value(slot, known);
        }
    }
    return std::nullopt;
}

const RegisterSlot* RegisterLayout::SlotOf(unsigned core) const {
    for (const RegisterSlot& slot : slots_) {
        // Matches by name and size, since a description may number its registers differently from
        // CoreRegisters.
        if (CoreRegisterIndex(slot.name, slot.bits) == static_cast<int>(core)) {
            return &slot;
        }
    }
    return nullptr;
}

std::optional<std::string> RegisterLayout::OneOf(unsigned number, const std::string& all) const {
    size_t at = 0;
    for (const RegisterSlot& slot : slots_) {
        // Skipped slots add up to the position: the legacy cpsr starts at digit 328, after 64 + 96
        // + 4 bytes.
        const size_t digits = 2 * size_t{slot.bytes};
        if (slot.number == number) {
            // A reply cut to a packet limit can end before this register does.
            return at + digits <= all.size() ? std::optional<std::string>(all.substr(at, digits))
                                             : std::nullopt;
        }
        at += digits;
    }
    return std::nullopt;
}
