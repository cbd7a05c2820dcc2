#include "memory_packets.h"

#include "monitor_command.h"
#include "rsp_text.h"
#include "server_replies.h"

namespace {
constexpr size_t kMaxNumberDigits = 8; // a 32-bit number in hex

// "ADDR,LENGTH" from `at` on: two hex numbers of up to 32 bits.
bool ParseRange(const std::string& packet, size_t at, uint32_t& address, uint32_t& length) {
    size_t comma = packet.find(',', at);
    if (comma == std::string::npos) {
        return false;
    }
    std::string first = packet.substr(at, comma - at);
    std::string second = packet.substr(comma + 1);
    for (const std::string* digits : {&first, &second}) {
        if (digits->empty() || digits->size() > kMaxNumberDigits || !IsHex(*digits)) {
            return false;
        }
    }
    address = static_cast<uint32_t>(std::stoul(first, nullptr, 16));
    length = static_cast<uint32_t>(std::stoul(second, nullptr, 16));
    return true;
}
} // namespace

Handled MemoryPackets::Read(const std::string& packet) {
    uint32_t address = 0;
    uint32_t length = 0;
    // The reply is two digits a byte, and no larger than a packet to the debugger.
    if (!ParseRange(packet, 1, address, length) || length > debugger_.PacketSize() / 2 ||
        uint64_t{address} + length > (uint64_t{1} << 32)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    std::string bytes(length, '\0');
    if (length != 0 && target_.Memory().ReadMemory(address, length, &bytes[0]) == 0) {
        // A connection that failed ends the session instead.
        if (target_.Failure().empty()) {
            debugger_.Reply(server_reply::kError);
        }
        return Handled::kConsumed;
    }
    debugger_.Reply(EncodeHex(bytes));
    return Handled::kConsumed;
}

Handled MemoryPackets::ReadBinary(const std::string&) {
    debugger_.Reply("");
    return Handled::kConsumed;
}
