#include "gdb_remote.h"

#include "rsp_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kSupportedRequest[] = "qSupported:swbreak+;hwbreak+";
constexpr char kPacketSizeFeature[] = "PacketSize=";
constexpr size_t kDefaultPacketSize = 400; // what a stub that does not say takes
constexpr size_t kPacketOverhead = 4;      // '$', '#' and the checksum
constexpr size_t kMinPacketSize = 16;
constexpr unsigned kStackPointerRegister = 13;
constexpr unsigned kRegisterHexDigits = 8;
constexpr unsigned kBitsPerHexDigit = 4;

// "Exx": the stub's error reply.
bool IsErrorReply(const std::string& reply) {
    return reply.size() == 3 && reply[0] == 'E' && IsHex(reply.substr(1));
}

std::string Garbage(const std::string& request, const std::string& reply) {
    return "the server answered garbage to '" + request + "': '" + Shown(reply) + "'";
}

// A little-endian register value of 8 hex digits.
uint32_t RegisterValue(const std::string& digits) {
    uint32_t value = 0;
    for (unsigned byte = 0; byte < kRegisterHexDigits / 2; ++byte) {
        uint32_t b = static_cast<uint32_t>(HexDigit(digits[2 * byte]) << kBitsPerHexDigit) |
                     static_cast<uint32_t>(HexDigit(digits[2 * byte + 1]));
        value |= b << (8 * byte);
    }
    return value;
}

} // namespace

bool GdbRemote::Exchange(const std::string& request, std::string& reply, std::string& error) {
    return link_->Send(request, error) && link_->ReceivePacket(link_->ReplyDeadline(), reply, error);
}

bool GdbRemote::Open(const HostPort& address, std::string& error) {
    std::unique_ptr<RspStream> stream = ConnectTcp(address, settings_.timeoutMs, error);
    return stream != nullptr && Open(std::move(stream), error);
}

bool GdbRemote::Open(std::unique_ptr<RspStream> stream, std::string& error) {
    link_ = std::make_unique<RspEndpoint>(std::move(stream), settings_);
    std::string reply;
    if (!Exchange(kSupportedRequest, reply, error)) {
        return false;
    }
    size_t packetSize = kDefaultPacketSize;
    size_t feature = reply.find(kPacketSizeFeature);
    if (feature != std::string::npos) {
        size_t start = feature + std::strlen(kPacketSizeFeature);
        std::string digits = reply.substr(start, reply.find(';', start) - start);
        if (digits.empty() || digits.size() > 8 || !IsHex(digits)) {
            error = Garbage("qSupported", reply);
            return false;
        }
        packetSize = std::stoul(digits, nullptr, 16);
    }
    if (packetSize < kMinPacketSize) {
        error = Garbage("qSupported", reply);
        return false;
    }
    maxPayload_ = packetSize - kPacketOverhead;

    if (!Exchange("?", reply, error) || !CheckStopReply(reply, "?", error)) {
        return false;
    }
    if (!Exchange("vCont?", reply, error)) {
        return false;
    }
    if (!reply.empty() && reply.compare(0, 5, "vCont") != 0) {
        error = Garbage("vCont?", reply);
        return false;
    }
    useVCont_ = (reply + ";").find(";c;") != std::string::npos;
    return true;
}

bool GdbRemote::CheckStopReply(const std::string& reply, const char* request, std::string& error) {
    if (!reply.empty() && (reply[0] == 'W' || reply[0] == 'X')) {
        error = "the target exited ('" + Shown(reply) + "')";
        return false;
    }
    bool signal = reply.size() >= 3 && (reply[0] == 'S' || reply[0] == 'T') && IsHex(reply.substr(1, 2));
    if (!signal || (reply[0] == 'S' && reply.size() != 3)) {
        error = Garbage(request, reply);
        return false;
    }
    return true;
}

bool GdbRemote::ReceiveReply(std::string& reply, std::string& error) {
    do {
        if (!link_->ReceivePacket(link_->ReplyDeadline(), reply, error)) {
            return false;
        }
    } while (!reply.empty() && reply[0] == 'O' && reply != "OK");
    return true;
}

GdbRemote::ReadResult GdbRemote::ReadMemory(uint32_t address, uint32_t length, uint8_t* destination,
                                            std::string& error) {
    std::vector<uint8_t> bytes(length);
    uint32_t chunkLimit = static_cast<uint32_t>(maxPayload_ / 2);
    for (uint32_t done = 0; done < length;) {
        uint32_t chunk = length - done < chunkLimit ? length - done : chunkLimit;
        std::string request = "m" + HexNumber(address + done) + "," + HexNumber(chunk);
        std::string reply;
        if (!Exchange(request, reply, error)) {
            return ReadResult::kFailed;
        }
        if (reply.empty() || IsErrorReply(reply)) {
            return ReadResult::kRefused;
        }
        if (reply.size() % 2 != 0 || reply.size() > 2 * size_t{chunk} || !IsHex(reply)) {
            error = Garbage(request, reply);
            return ReadResult::kFailed;
        }
        if (reply.size() < 2 * size_t{chunk}) {
            return ReadResult::kRefused; // a partial read counts as none
        }
        for (uint32_t i = 0; i < chunk; ++i) {
            bytes[done + i] =
                static_cast<uint8_t>(HexDigit(reply[2 * i]) << kBitsPerHexDigit | HexDigit(reply[2 * i + 1]));
        }
        done += chunk;
    }
    std::copy(bytes.begin(), bytes.end(), destination);
    return ReadResult::kOk;
}

bool GdbRemote::ReadStackPointer(uint32_t& value, std::string& error) {
    std::string request = "p" + HexNumber(kStackPointerRegister);
    std::string reply;
    if (!Exchange(request, reply, error)) {
        return false;
    }
    if (!reply.empty() && !IsErrorReply(reply)) {
        if (reply.size() != kRegisterHexDigits || !IsHex(reply)) {
            error = Garbage(request, reply);
            return false;
        }
        value = RegisterValue(reply);
        return true;
    }
    // No 'p': take r13 out of all general registers.
    if (!Exchange("g", reply, error)) {
        return false;
    }
    size_t start = kStackPointerRegister * kRegisterHexDigits;
    if (IsErrorReply(reply)) {
        error = "the target refused to read its registers";
        return false;
    }
    if (reply.size() < start + kRegisterHexDigits || reply.size() % 2 != 0 || !IsHex(reply)) {
        error = Garbage("g", reply);
        return false;
    }
    value = RegisterValue(reply.substr(start, kRegisterHexDigits));
    return true;
}

bool GdbRemote::RunFor(unsigned ms, std::string& error) {
    if (!link_->Send(useVCont_ ? "vCont;c" : "c", error)) {
        return false;
    }
    // The target may stop by itself (a breakpoint, a fault) while it runs.
    int64_t end = RspNowMs() + ms;
    RspEndpoint::Got got = RspEndpoint::Got::kNothing;
    std::string reply;
    if (!link_->Receive(end, got, reply, error)) {
        return false;
    }
    if (got == RspEndpoint::Got::kPacket) {
        while (!reply.empty() && reply[0] == 'O' && reply != "OK") {
            if (!ReceiveReply(reply, error)) {
                return false;
            }
        }
        return CheckStopReply(reply, "vCont;c", error);
    }
    return link_->SendInterrupt(error) && ReceiveReply(reply, error) &&
           CheckStopReply(reply, "interrupt", error);
}
