/*
 * Answers remote-protocol requests out of a dump. Send works out the answer at once and queues it;
 * Receive and ReceivePacket take answers from the front, so replies come in the order of the
 * requests and no deadline is waited for. Answer walks a table, and the first row that matches
 * names the member function that builds the reply text. A request that matches no row gets an
 * empty reply.
 */
#include "dump_side.h"

#include "register_file.h"
#include "rsp_text.h"
#include "server_replies.h"

#include <cstdio>
#include <vector>

namespace {

constexpr char kStopSignalReply[] = "T%02x";
constexpr unsigned kTrapSignal = 5; // what a dump that does not say why it stopped says
constexpr char kDescriptionRead[] = "qXfer:features:read:";
constexpr char kDescriptionFeature[] = "qXfer:features:read+";
constexpr char kAttachedToExisting[] = "1"; // qAttached: GDB detaches rather than kills
constexpr char kMorePiece = 'm';
constexpr char kLastPiece = 'l';
constexpr int kHexBase = 16;

// "ADDR,LENGTH" in hex from `at`; false when it is not that.
bool ParseRange(const std::string& text, size_t at, uint32_t& address, uint32_t& length) {
    // For example "20000000,40" read from 0 gives address 0x20000000 and length 64. The outputs
    // are written only when both numbers pass the checks.
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) {
        return false;
    }
    std::string first = text.substr(at, comma - at);
    std::string second = text.substr(comma + 1);
    // Eight hex digits fill a uint32_t exactly, so with the checks below std::stoul neither throws
    // nor yields a value the casts would cut.
    constexpr size_t kMaxDigits = 8;
    if (first.empty() || second.empty() || first.size() > kMaxDigits || second.size() > kMaxDigits ||
        !IsHex(first) || !IsHex(second)) {
        return false;
    }
    address = static_cast<uint32_t>(std::stoul(first, nullptr, kHexBase));
    length = static_cast<uint32_t>(std::stoul(second, nullptr, kHexBase));
    return true;
}

// Two lowercase digits for each byte, high half first: 0x3A becomes "3a".
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

} // namespace

// Offered only when the dump holds a description, because GDB asks for the documents on the
// strength of this reply.
std::string DumpPort::Features(const std::string&) const {
    return dump_.Dump().description.empty() ? "" : kDescriptionFeature;
}

std::string DumpPort::Description(const std::string& request) const {
    // sizeof counts the terminating null, so one less is the prefix length and the place where the
    // name starts. "qXfer:features:read:target.xml:0,100" gives the name "target.xml", offset 0
    // and length 256.
    size_t colon = request.find(':', sizeof kDescriptionRead - 1);
    uint32_t offset = 0;
    uint32_t length = 0;
    if (colon == std::string::npos || !ParseRange(request, colon + 1, offset, length)) {
        return server_reply::kError;
    }
    std::string name = request.substr(sizeof kDescriptionRead - 1, colon - (sizeof kDescriptionRead - 1));
    for (const DescriptionDocument& document : dump_.Dump().description) {
        if (document.name == name) {
            std::string piece = offset < document.text.size() ? document.text.substr(offset, length) : "";
            // The sum is made in 64 bits so that a large offset and length cannot wrap. With 300
            // bytes of text, "0,100" returns 'm' and 256 bytes, and "100,100" returns 'l' and the
            // remaining 44. An offset at or past the end returns a bare 'l'.
            bool last = uint64_t{offset} + length >= document.text.size();
            return (last ? kLastPiece : kMorePiece) + piece;
        }
    }
    return server_reply::kError;
}

std::string DumpPort::Memory(const std::string& request) const {
    uint32_t address = 0;
    uint32_t length = 0;
    if (!ParseRange(request, 1, address, length)) {
        return server_reply::kError;
    }
    // A reply may hold fewer bytes than asked for; it holds no more than a packet.
    length = std::min<uint32_t>(length, rsp::kDefaultMaxPayload / 2);
    // The limit above is half the payload because each byte goes out as two hex digits. A length
    // of zero skips the read and gives an empty reply.
    std::vector<uint8_t> bytes(length);
    if (length != 0 && dump_.Services().ReadMemory(address, length, bytes.data()) == 0) {
        return server_reply::kError;
    }
    return HexBytes(bytes);
}

std::string DumpPort::Register(const std::string& request) const {
    std::string digits = request.substr(1);
    // Four digits keep the number well inside what std::stoul takes: "p1f" asks for register 31. A
    // number RegisterReply has no value for ends as an error too.
    constexpr size_t kMaxDigits = 4;
    if (digits.empty() || digits.size() > kMaxDigits || !IsHex(digits)) {
        return server_reply::kError;
    }
    std::optional<std::string> value =
        RegisterReply(dump_.Dump().registers, static_cast<uint32_t>(std::stoul(digits, nullptr, kHexBase)));
    return value.value_or(server_reply::kError);
}

std::string DumpPort::HaltReason(const std::string&) const {
    unsigned signal = dump_.Dump().signal != 0 ? dump_.Dump().signal : kTrapSignal;
    // The mask holds "%02x" to two digits, so the text is three characters and a null, such as
    // "T05" for a dump whose signal is 0.
    char reply[8];
    std::snprintf(reply, sizeof reply, kStopSignalReply, signal & 0xFF);
    return reply;
}

std::string DumpPort::Registers(const std::string&) const {
    return PacketOf(dump_.Dump().registers);
}

std::string DumpPort::Refused(const std::string&) const {
    return server_reply::kError;
}

std::string DumpPort::Done(const std::string&) const {
    return server_reply::kOk;
}

std::string DumpPort::Attached(const std::string&) const {
    return kAttachedToExisting;
}

std::string DumpPort::Answer(const std::string& request) const {
    struct Reply {
        const char* request;
        bool whole; // the request is the text itself, not only begins with it
        std::string (DumpPort::*answer)(const std::string& request) const;
    };
    // The first match wins and case counts, which keeps "p" (read a register) apart from "P"
    // (refused). A new row with a short prefix would swallow longer requests listed after it.
    static const Reply kReplies[] = {
        {"?", true, &DumpPort::HaltReason},
        {"qSupported", false, &DumpPort::Features},
        {kDescriptionRead, false, &DumpPort::Description},
        {"qAttached", false, &DumpPort::Attached},
        {"g", true, &DumpPort::Registers},
        {"p", false, &DumpPort::Register},
        {"m", false, &DumpPort::Memory},
        // Memory, registers and flash stay as the dump holds them.
        {"M", false, &DumpPort::Refused},
        {"X", false, &DumpPort::Refused},
        {"G", false, &DumpPort::Refused},
        {"P", false, &DumpPort::Refused},
        {"vFlash", false, &DumpPort::Refused},
        // Breakpoints are taken: nothing will run into them.
        {"Z", false, &DumpPort::Done},
        {"z", false, &DumpPort::Done},
        {"D", false, &DumpPort::Done},
        {"vKill", false, &DumpPort::Done},
    };
    for (const Reply& reply : kReplies) {
        // rfind with position 0 can match only at the start, so it is a prefix test that does not
        // search the rest of the request.
        if (reply.whole ? request == reply.request : request.rfind(reply.request, 0) == 0) {
            return (this->*reply.answer)(request);
        }
    }
    return ""; // not supported
}

bool DumpPort::Send(const std::string& payload, std::string&) {
    // Kept before anything is queued, so that ReceivePacket can name the request. After "k" with
    // an empty queue it is the one the message shows.
    unanswered_ = payload;
    if (payload != "k") { // a kill is answered by closing the connection
        replies_.push_back(Answer(payload));
    }
    return true;
}

bool DumpPort::Receive(int64_t, Got& got, std::string& payload, std::string&) {
    // An empty queue is a success with kNothing here, whereas ReceivePacket treats it as a
    // failure.
    got = replies_.empty() ? Got::kNothing : Got::kPacket;
    if (!replies_.empty()) {
        payload = std::move(replies_.front());
        replies_.pop_front();
    }
    return true;
}

bool DumpPort::ReceivePacket(int64_t, std::string& payload, std::string& error) {
    // Only Send adds replies, so waiting for the deadline could bring nothing and the call fails
    // at once.
    if (replies_.empty()) {
        error = "the dump has no reply to '" + Shown(unanswered_) + "'";
        return false;
    }
    payload = std::move(replies_.front());
    replies_.pop_front();
    return true;
}
