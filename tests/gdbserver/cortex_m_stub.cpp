#include "cortex_m_stub.h"

#include "real/fake_gdb_stub.h"
#include "scripted_client.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr char kFeatureRead[] = "qXfer:features:read:";
constexpr char kCrc[] = "qCRC:";
constexpr char kOwnMonitor[] = "the target's own monitor\n";
constexpr uint32_t kMaxRead = 0x800;           // bytes of one 'm' reply, as a server's packet size bounds it
constexpr uint32_t kRegisterBase = 0xC0000000; // rN holds kRegisterBase + N
constexpr size_t kRegisterDigits = 8;

const std::map<std::string, std::string> kDescription = {
    {"target.xml", "<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM \"gdb-target.dtd\"><target>"
                   "<architecture>arm</architecture><xi:include href=\"core.xml\"/></target>"},
    {"core.xml",
     "<?xml version=\"1.0\"?><!-- <reg name=\"commented\" bitsize=\"32\"/> -->"
     "<feature name=\"org.gnu.gdb.arm.m-profile\">"
     "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
     "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
     "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
     "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
     "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>"
     "<reg name=\"lr\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>"
     "<reg name=\"xpsr\" bitsize=\"32\"/></feature>"},
};

std::array<uint32_t, CortexMStub::kRegisters> InitialRegisters() {
    std::array<uint32_t, CortexMStub::kRegisters> registers{};
    for (unsigned r = 0; r < CortexMStub::kRegisters; ++r) {
        registers[r] =
            r == CortexMStub::kStackPointerRegister ? CortexMStub::kStackPointer : kRegisterBase + r;
    }
    return registers;
}

std::string Text(const std::array<uint32_t, CortexMStub::kRegisters>& registers) {
    std::string text;
    for (uint32_t value : registers) {
        text += FakeGdbStub::RegisterHex(value);
    }
    return text;
}

uint32_t LittleEndian(const std::string& hex) {
    std::string bytes = FromHex(hex);
    uint32_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < sizeof value; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    }
    return value;
}

bool IsContinue(const std::string& request) {
    return request == "c" || request.rfind("vCont;c", 0) == 0;
}

bool IsStep(const std::string& request) {
    return request == "s" || request.rfind("vCont;s", 0) == 0;
}

// "ANNEX:OFFSET,LENGTH" of the description: "m" or "l" and the piece.
std::string DescriptionPiece(const std::string& request) {
    size_t colon = request.find(':');
    unsigned offset = 0;
    unsigned length = 0;
    auto document =
        colon == std::string::npos ? kDescription.end() : kDescription.find(request.substr(0, colon));
    if (document == kDescription.end() ||
        std::sscanf(request.c_str() + colon + 1, "%x,%x", &offset, &length) != 2) {
        return "E00";
    }
    const std::string& text = document->second;
    std::string part = offset < text.size() ? text.substr(offset, length) : "";
    return (offset + part.size() >= text.size() ? "l" : "m") + part;
}

} // namespace

CortexMStub::CortexMStub(TargetMemory& memory, const Options& options)
    : memory_(memory), options_(options), registers_(InitialRegisters()) {
    if (options_.ownByteAt) {
        memory_.Read(*options_.ownByteAt, 1, &ownByte_);
        ownByte_ = options_.otherBuild ? static_cast<uint8_t>(~ownByte_) : ownByte_;
    }
}

bool CortexMStub::Held(uint32_t address, uint32_t length, uint8_t* bytes) const {
    if (options_.blankMemory) {
        std::fill(bytes, bytes + length, 0);
        return true;
    }
    if (!memory_.Read(address, length, bytes)) {
        return false;
    }
    const std::optional<uint32_t>& own = options_.ownByteAt;
    if (own && *own >= address && *own - address < length) {
        bytes[*own - address] = ownByte_;
    }
    return true;
}

bool CortexMStub::Hold(uint32_t address, const std::string& bytes) {
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const std::optional<uint32_t>& own = options_.ownByteAt;
    uint8_t kept = 0;
    const bool ownWritten = own && *own >= address && *own - address < length;
    if (ownWritten && !memory_.Read(*own, 1, &kept)) {
        return false;
    }
    if (!memory_.Write(address, bytes.data(), length)) {
        return false;
    }
    if (ownWritten) {
        ownByte_ = static_cast<uint8_t>(bytes[*own - address]);
        memory_.Write(*own, &kept, 1);
    }
    return true;
}

std::string CortexMStub::RegisterText() const {
    return Text(registers_);
}

std::string CortexMStub::InitialRegisterText() {
    return Text(InitialRegisters());
}

std::vector<std::string> CortexMStub::Answer(const std::string& request) {
    const std::string thread = "thread:" + std::string(kThread) + ";";
    if (request == kInterrupt) {
        return {"T02" + thread};
    }
    if (request.rfind("qSupported", 0) == 0) {
        std::string features =
            "PacketSize=" + options_.packetSize + ";vContSupported+;multiprocess+;QNonStop+";
        features += options_.describesRegisters ? ";qXfer:features:read+" : "";
        features += options_.offersNoAck ? ";QStartNoAckMode+" : "";
        return {features};
    }
    if (request == "QStartNoAckMode" && options_.offersNoAck) {
        return {"OK"};
    }
    if (request.rfind(kFeatureRead, 0) == 0) {
        return {options_.describesRegisters ? DescriptionPiece(request.substr(sizeof kFeatureRead - 1)) : ""};
    }
    if (request == "?") {
        return {"S05"};
    }
    if (request == "vCont?") {
        return {"vCont;c;C;s;S"};
    }
    if (request == "g") {
        return {RegisterText()};
    }
    if (IsContinue(request)) {
        return {};
    }
    if (IsStep(request)) {
        return {"T05" + thread};
    }
    if (request.rfind(kCrc, 0) == 0) {
        return {Crc(request)};
    }
    if (request.rfind("qRcmd,", 0) == 0) {
        return {"O" + ToHex(kOwnMonitor), "OK"};
    }
    if (request.rfind("vKill", 0) == 0) {
        return {"OK"};
    }
    if (request.rfind("Z0,", 0) == 0 || request.rfind("z0,", 0) == 0) {
        return {Breakpoint(request)};
    }
    switch (request.empty() ? '\0' : request[0]) {
    case 'p':
        return {ReadRegister(request)};
    case 'm':
        return {ReadMemory(request)};
    case 'M':
        return {WriteMemory(request)};
    case 'G':
        return {WriteRegisters(request)};
    case 'P':
        return {WriteRegister(request)};
    case 'D':
        return {"OK"};
    default:
        return {""};
    }
}

std::string CortexMStub::ReadRegister(const std::string& request) const {
    unsigned number = 0;
    bool known = std::sscanf(request.c_str(), "p%x", &number) == 1 && number < kRegisters;
    return known ? FakeGdbStub::RegisterHex(registers_[number]) : "E00";
}

// "qCRC:ADDR,LENGTH": the CRC-32 GDB asks for (polynomial 0x04C11DB7, most
// significant bit first, from 0xFFFFFFFF), worked out bit by bit.
std::string CortexMStub::Crc(const std::string& request) const {
    unsigned address = 0;
    unsigned length = 0;
    std::vector<uint8_t> bytes;
    if (std::sscanf(request.c_str(), "qCRC:%x,%x", &address, &length) == 2) {
        bytes.resize(length);
    }
    if (bytes.empty() || !Held(address, length, bytes.data())) {
        return "E01";
    }
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    char reply[16];
    std::snprintf(reply, sizeof reply, "C%08x", crc);
    return reply;
}

std::string CortexMStub::ReadMemory(const std::string& request) const {
    unsigned address = 0;
    unsigned length = 0;
    if (std::sscanf(request.c_str(), "m%x,%x", &address, &length) != 2) {
        return "E01";
    }
    std::vector<uint8_t> bytes(std::min<uint32_t>(length, kMaxRead));
    if (!Held(address, static_cast<uint32_t>(bytes.size()), bytes.data())) {
        return "E14";
    }
    return ToHex(std::string(bytes.begin(), bytes.end()));
}

std::string CortexMStub::WriteMemory(const std::string& request) {
    unsigned address = 0;
    unsigned length = 0;
    size_t colon = request.find(':');
    if (std::sscanf(request.c_str(), "M%x,%x", &address, &length) != 2 || colon == std::string::npos ||
        request.size() - colon - 1 != 2 * size_t{length}) {
        return "E01";
    }
    std::string bytes = FromHex(request.substr(colon + 1));
    return Hold(address, bytes) ? "OK" : "E14";
}

std::string CortexMStub::WriteRegisters(const std::string& request) {
    std::string values = request.substr(1);
    for (unsigned r = 0; r < kRegisters && kRegisterDigits * (r + 1) <= values.size(); ++r) {
        registers_[r] = LittleEndian(values.substr(kRegisterDigits * r, kRegisterDigits));
    }
    return "OK";
}

std::string CortexMStub::WriteRegister(const std::string& request) {
    unsigned number = 0;
    size_t equals = request.find('=');
    if (std::sscanf(request.c_str(), "P%x=", &number) != 1 || equals == std::string::npos ||
        number >= kRegisters) {
        return "E00";
    }
    registers_[number] = LittleEndian(request.substr(equals + 1));
    return "OK";
}

std::string CortexMStub::Breakpoint(const std::string& request) {
    unsigned address = 0;
    unsigned kind = 0;
    if (std::sscanf(request.c_str() + 1, "0,%x,%x", &address, &kind) != 2) {
        return "E01";
    }
    auto set = std::find(breakpoints_.begin(), breakpoints_.end(), address);
    if (request[0] == 'Z') {
        breakpoints_.push_back(address);
    } else if (set != breakpoints_.end()) {
        breakpoints_.erase(set);
    }
    return "OK";
}
