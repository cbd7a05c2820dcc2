/*
 * Converts a stop's registers between the hex text of debug packets, a list of DumpRegister and
 * the core registers. RegistersFromPacket lays the layout's slots over the packet, and PacketOf
 * writes the list back in the same order. RegisterReply and CoreOf then search that list, one by
 * number and the other by name.
 */
#include "register_file.h"

#include "byte_fields.h"
#include "rsp_text.h"

#include <algorithm>

namespace {

constexpr char kUnavailable = 'x';
constexpr char kDigits[] = "0123456789abcdef";
constexpr unsigned kBitsPerHexDigit = 4;
constexpr unsigned kBitsPerByte = 8;

// Bytes go out in stored order, two digits each with the high half first: 00 10 00 20 gives
// "00100020". A missing value still fills its full width, so the registers after it keep their
// place in a packet.
std::string Hex(const DumpRegister& reg) {
    if (!reg.value) {
        return std::string(2 * reg.bytes, kUnavailable);
    }
    std::string hex;
    for (uint8_t byte : *reg.value) {
        hex += kDigits[byte >> kBitsPerHexDigit];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

} // namespace

// The reader asks for documents by name through this callback; a name that is not in the list
// answers false and leaves `text` alone.
RegisterLayout LayoutOf(const std::vector<DescriptionDocument>& description) {
    return RegisterLayout::FromDescription(
        ReadDescription([&description](const std::string& name, std::string& text) {
            for (const DescriptionDocument& document : description) {
                if (document.name == name) {
                    text = document.text;
                    return true;
                }
            }
            return false;
        }));
}

std::vector<DumpRegister> RegistersFromPacket(const RegisterLayout& layout, const std::string& packet) {
    std::vector<DumpRegister> registers;
    size_t at = 0;
    for (const RegisterSlot& slot : layout.Slots()) {
        DumpRegister reg{slot.name, slot.number, slot.bytes, std::nullopt};
        // substr throws when it starts past the end, so a packet that is too short gives empty
        // digits instead. A register cut off midway gives too few and fails the width check below.
        std::string digits = at < packet.size() ? packet.substr(at, 2 * size_t{slot.bytes}) : std::string();
        // Moves on by the full width even when the digits are unusable, so later slots stay
        // aligned: a 4-byte slot takes 8 digits.
        at += 2 * size_t{slot.bytes};
        if (digits.size() == 2 * size_t{slot.bytes} && IsHex(digits)) {
            std::vector<uint8_t> value;
            for (size_t i = 0; i < digits.size(); i += 2) {
                value.push_back(
                    static_cast<uint8_t>(HexDigit(digits[i]) << kBitsPerHexDigit | HexDigit(digits[i + 1])));
            }
            reg.value = std::move(value);
        }
        registers.push_back(std::move(reg));
    }
    return registers;
}

std::string PacketOf(const std::vector<DumpRegister>& registers) {
    std::string packet;
    for (const DumpRegister& reg : registers) {
        packet += Hex(reg);
    }
    return packet;
}

std::optional<std::string> RegisterReply(const std::vector<DumpRegister>& registers, uint32_t number) {
    for (const DumpRegister& reg : registers) {
        if (reg.number == number) {
            return Hex(reg);
        }
    }
    return std::nullopt;
}

bool CoreOf(const std::vector<DumpRegister>& registers, CoreRegisters& core) {
    core = CoreRegisters{};
    bool sp = false;
    bool pc = false;
    for (const DumpRegister& reg : registers) {
        int index = CoreRegisterIndex(reg.name, reg.bytes * kBitsPerByte);
        if (index < 0 || !reg.value) {
            continue;
        }
        // A core register is 32 bits wide (CoreRegisterIndex says so), little-endian.
        const size_t width = std::min(reg.value->size(), sizeof(uint32_t));
        // The bytes 00 10 00 20 become 0x20001000.
        core.value[static_cast<size_t>(index)] =
            static_cast<uint32_t>(ByteReader(reg.value->data(), width).Le(0, width));
        sp = sp || index == static_cast<int>(CoreRegisters::kSp);
        pc = pc || index == static_cast<int>(CoreRegisters::kPc);
    }
    return sp && pc;
}
