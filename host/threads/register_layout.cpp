#include "threads/register_layout.h"

#include "base/byte_fields.h"
#include "rsp/rsp_text.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr unsigned kCoreBits = 32;
constexpr unsigned kBitsPerByte = 8;
constexpr char kUnavailable = 'x';

// Register names of the processor's core registers, by CoreRegisters index.
struct CoreName {
    const char* name;
    unsigned core;
};
constexpr CoreName kCoreNames[] = {
    {"r0", 0},
    {"r1", 1},
    {"r2", 2},
    {"r3", 3},
    {"r4", 4},
    {"r5", 5},
    {"r6", 6},
    {"r7", 7},
    {"r8", 8},
    {"r9", 9},
    {"r10", 10},
    {"r11", 11},
    {"r12", 12},
    {"r13", 13},
    {"sp", 13},
    {"r14", 14},
    {"lr", 14},
    {"r15", 15},
    {"pc", 15},
    {"xpsr", CoreRegisters::kXpsr},
    {"cpsr", CoreRegisters::kXpsr},
};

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

int CoreRegisterIndex(const std::string& name, unsigned bits) {
    if (bits != kCoreBits) {
        return -1;
    }
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const CoreName& core : kCoreNames) {
        if (lower == core.name) {
            return static_cast<int>(core.core);
        }
    }
    return -1;
}

RegisterLayout RegisterLayout::Legacy() {
    std::vector<DescribedRegister> described;
    for (const LegacyRegister& legacy : kLegacy) {
        described.push_back(DescribedRegister{legacy.name, legacy.bits, std::nullopt});
    }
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
        slot.bytes = (reg.bits + kBitsPerByte - 1) / kBitsPerByte;
        slot.core = CoreRegisterIndex(reg.name, reg.bits);
        next = slot.number + 1;
        layout.slots_.push_back(std::move(slot));
    }
    // The 'g' packet holds the registers in the order of their numbers.
    std::stable_sort(layout.slots_.begin(), layout.slots_.end(),
                     [](const RegisterSlot& a, const RegisterSlot& b) { return a.number < b.number; });
    return layout;
}

std::string RegisterLayout::Value(const RegisterSlot& slot, const CoreRegisters* known) const {
    if (known == nullptr || slot.core < 0 || known->unavailable.test(static_cast<size_t>(slot.core))) {
        return std::string(2 * slot.bytes, kUnavailable);
    }
    // A core register is a 32-bit word, little-endian in the packet.
    std::string bytes(slot.bytes, '\0');
    ByteWriter(bytes.data(), bytes.size()).U32(0, known->value[static_cast<size_t>(slot.core)]);
    return EncodeHex(bytes);
}

std::string RegisterLayout::AllRegisters(const CoreRegisters* known) const {
    std::string reply;
    for (const RegisterSlot& slot : slots_) {
        reply += Value(slot, known);
    }
    return reply;
}

std::optional<std::string> RegisterLayout::OneRegister(unsigned number, const CoreRegisters* known) const {
    for (const RegisterSlot& slot : slots_) {
        if (slot.number == number) {
            return Value(slot, known);
        }
    }
    return std::nullopt;
}

const RegisterSlot* RegisterLayout::SlotOf(unsigned core) const {
    for (const RegisterSlot& slot : slots_) {
        if (slot.core == static_cast<int>(core)) {
            return &slot;
        }
    }
    return nullptr;
}

std::optional<std::string> RegisterLayout::OneOf(unsigned number, const std::string& all) const {
    size_t at = 0;
    for (const RegisterSlot& slot : slots_) {
        const size_t digits = 2 * size_t{slot.bytes};
        if (slot.number == number) {
            return at + digits <= all.size() ? std::optional<std::string>(all.substr(at, digits))
                                             : std::nullopt;
        }
        at += digits;
    }
    return std::nullopt;
}
