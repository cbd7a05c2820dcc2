/*
 * Drives a debug server as a client of the GDB remote serial protocol: it halts the target, learns
 * what the server can do, then reads memory and registers, runs, steps, watches and detaches.
 * Attach, directly or through Open, has to succeed first, since it creates link_ and sets the
 * payload limit and the flags that choose between request forms. Ordinary requests go through
 * Exchange, which filters out console output and stray stops; requests answered by a stop use
 * ReceiveStop or the loop in RunUntilStop. An empty or "Exx" reply to a read mostly means a
 * refusal that callers can work around, while malformed text becomes an error.
 */
#include "gdb_remote.h"

#include "byte_fields.h"
#include "rsp_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kSupportedRequest[] = "qSupported:swbreak+;hwbreak+";
constexpr char kPacketSizeFeature[] = "PacketSize=";
constexpr char kNoAckFeature[] = "QStartNoAckMode+";
constexpr char kNoAckRequest[] = "QStartNoAckMode";
constexpr size_t kDefaultPacketSize = 400; // what a server that does not say takes
constexpr size_t kMinPacketSize = 16;
// Numbers are held to this length before std::stoul sees them, so it cannot throw for being out of
// range.
constexpr size_t kMaxNumberDigits = 8; // a 32-bit number in hex
// On 32-bit ARM, r13 is the stack pointer.
constexpr unsigned kStackPointerRegister = 13;
constexpr unsigned kRegisterHexDigits = 8;
constexpr int64_t kRunSliceMs = 20; // how often a run asks whether to stop early
constexpr char kProcessThread[] = "thread:p";
constexpr char kMoreData = 'm'; // a qXfer reply with more to come
constexpr char kLastData = 'l'; // ... with the rest
constexpr char kCrcReply = 'C';
constexpr char kDescriptionFeature[] = "qXfer:features:read+";
constexpr char kDescription[] = "features";
constexpr size_t kMaxDescriptionBytes = 65536; // of one document
// Stands in a 'g' reply for the digits of a register the server cannot read.
constexpr char kUnavailableDigit = 'x';
constexpr size_t kSignalDigits = 2;

// The length is tested first, so substr never starts past the end and a short reply is simply no
// match.
bool IsHexAfter(const std::string& reply, size_t from, size_t digits) {
    return reply.size() >= from + digits && IsHex(reply.substr(from, digits));
}

// "Exx": the server's error reply.
bool IsErrorReply(const std::string& reply) {
    // The exact length keeps data apart from errors: hex bytes come in pairs, so "E012" is two
    // bytes of memory and "E01" can only be an error.
    return reply.size() == 3 && reply[0] == 'E' && IsHexAfter(reply, 1, 2);
}

// "O" and hex-encoded text: the target's console output.
bool IsConsoleOutput(const std::string& reply) {
    // Pairs of digits after the 'O' make the length odd: "O4869" carries "Hi". "OK" is too short
    // to match.
    return reply.size() >= 3 && reply.size() % 2 == 1 && reply[0] == 'O' && IsHex(reply.substr(1));
}

// "Snn" or "Tnn...": the target stopped with signal nn.
bool IsStopReply(const std::string& reply) {
    return !reply.empty() && (reply[0] == 'S' || reply[0] == 'T') && IsHexAfter(reply, 1, 2);
}

// "Wnn" or "Xnn...": the target's program ended.
bool IsExitReply(const std::string& reply) {
    return !reply.empty() && (reply[0] == 'W' || reply[0] == 'X') && IsHexAfter(reply, 1, 2);
}

std::string Exited(const std::string& reply) {
    return "the target exited ('" + Shown(reply) + "')";
}

std::string Garbage(const std::string& request, const std::string& reply) {
    return "the server answered garbage to '" + request + "': '" + Shown(reply) + "'";
}

// A little-endian register value of 8 hex digits.
uint32_t RegisterValue(const std::string& digits) {
    // The digits run from the lowest byte up: "00100020" is 0x20001000. Callers check beforehand
    // that there are eight hex digits.
    std::string bytes;
    DecodeHex(digits.substr(0, kRegisterHexDigits), bytes);
    return ByteReader(bytes.data(), bytes.size()).U32(0);
}

} // namespace

bool GdbRemote::Open(const HostPort& address, std::string& error) {
    std::unique_ptr<RspStream> stream = ConnectTcp(address, settings_.timeoutMs, error);
    return stream != nullptr && Attach(std::move(stream), error);
}

// The interrupt goes out before anything is asked, so that a running target halts. Its stop reply,
// if one comes, arrives among the exchanges of LearnFeatures, where ReceiveReply notes it and sets
// wasRunning_.
bool GdbRemote::Attach(std::unique_ptr<RspStream> stream, std::string& error) {
    link_ = std::make_unique<RspEndpoint>(std::move(stream), settings_);
    if (!link_->SendInterrupt(error) || !LearnFeatures(error)) {
        return false;
    }
    std::string reply;
    if (!link_->Send("?", error) || !ReceiveStop("?", error) || !Exchange("vCont?", reply, error)) {
        return false;
    }
    // An empty reply is valid and means the server has no vCont; plain "c" and "s" are used then.
    if (!reply.empty() && reply.compare(0, 5, "vCont") != 0) {
        error = Garbage("vCont?", reply);
        return false;
    }
    // The added ";" lets the last action match like the others: "vCont;c;C;s" offers both ";c;"
    // and ";s;". The search is case-sensitive, so "C", which continues with a signal, does not
    // count as "c".
    useVCont_ = (reply + ";").find(";c;") != std::string::npos;
    useVContStep_ = (reply + ";").find(";s;") != std::string::npos;
    return true;
}

bool GdbRemote::LearnFeatures(std::string& error) {
    std::string reply;
    if (!Exchange(kSupportedRequest, reply, error)) {
        return false;
    }
    // Kept whole for later questions through Offers.
    features_ = reply;
    size_t packetSize = kDefaultPacketSize;
    size_t feature = reply.find(kPacketSizeFeature);
    if (feature != std::string::npos) {
        size_t start = feature + std::strlen(kPacketSizeFeature);
        // "PacketSize=3fff;swbreak+" yields "3fff", which is 16383. When the feature comes last,
        // find returns npos and substr stops at the end of the reply.
        std::string digits = reply.substr(start, reply.find(';', start) - start);
        if (digits.empty() || digits.size() > kMaxNumberDigits || !IsHex(digits)) {
            error = Garbage("qSupported", reply);
            return false;
        }
        packetSize = std::stoul(digits, nullptr, 16);
    }
    // Must come before the frame overhead is subtracted below: the arithmetic is unsigned, and a
    // PacketSize of 0 would wrap to a huge payload.
    if (packetSize < kMinPacketSize) {
        error = Garbage("qSupported", reply);
        return false;
    }
    // A server that takes larger packets still gets none larger than we take.
    maxPayload_ = std::min(packetSize - rsp::kFrameOverhead, settings_.maxPayload);
    describes_ = (reply + ";").find(std::string(kDescriptionFeature) + ";") != std::string::npos;
    if ((reply + ";").find(std::string(kNoAckFeature) + ";") == std::string::npos) {
        return true;
    }
    if (!Exchange(kNoAckRequest, reply, error)) {
        return false;
    }
    // The switch follows the exchange, so the request and its "OK" still travel with
    // acknowledgements. A server that answers anything else keeps them.
    link_->SetNoAck(reply == "OK");
    return true;
}

// For requests whose answer is not a stop. One deadline covers the whole wait, so console output
// in between does not extend it.
bool GdbRemote::Exchange(const std::string& request, std::string& reply, std::string& error) {
    return link_->Send(request, error) && ReceiveReply(link_->ReplyDeadline(), reply, error);
}

// Returns the first packet that is neither console output nor a stop. Hex data cannot be mistaken
// for the packets sorted out here, because O, S, T, W and X are not hex digits.
bool GdbRemote::ReceiveReply(int64_t deadline, std::string& reply, std::string& error) {
    while (link_->ReceivePacket(deadline, reply, error)) {
        if (IsConsoleOutput(reply)) {
            continue;
        }
        if (IsExitReply(reply)) {
            error = Exited(reply);
            return false;
        }
        if (!IsStopReply(reply)) {
            return true;
        }
        NoteStop(reply);
        // A stop that arrives before this client has resumed the target shows that it was running
        // when the client attached. Once resumed_ is set, stray stops no longer say that.
        wasRunning_ = wasRunning_ || !resumed_;
    }
    return false;
}

// For requests answered by a stop, such as "?" or a step. Exchange would not do for them: it would
// note that stop and go on waiting for another reply until the deadline.
bool GdbRemote::ReceiveStop(const std::string& request, std::string& reply, std::string& error) {
    int64_t deadline = link_->ReplyDeadline();
    do {
        if (!link_->ReceivePacket(deadline, reply, error)) {
            return false;
        }
    } while (IsConsoleOutput(reply));
    return CheckStopReply(reply, request, error);
}

bool GdbRemote::CheckStopReply(const std::string& reply, const std::string& request, std::string& error) {
    if (IsExitReply(reply)) {
        error = Exited(reply);
        return false;
    }
    // An 'S' reply is complete at three characters, so "S05" passes and "S05;" is garbage, while a
    // 'T' reply may carry fields after its signal.
    if (!IsStopReply(reply) || (reply[0] == 'S' && reply.size() != 3)) {
        error = Garbage(request, reply);
        return false;
    }
    NoteStop(reply);
    return true;
}

// Callers have made sure that two hex digits follow the first letter, so the conversion cannot
// throw.
void GdbRemote::NoteStop(const std::string& reply) {
    lastSignal_ = static_cast<unsigned>(std::stoul(reply.substr(1, kSignalDigits), nullptr, 16));
    // QEMU keeps naming processes once a GDB session asked for it, and then
    // refuses a 'D' that does not name one.
    size_t at = reply.find(kProcessThread);
    if (at != std::string::npos) {
        // "T05thread:p1.2;" gives signal 5 and process "1", which Detach will name. A stop without
        // a process keeps the one noted before, and a malformed process id clears it.
        size_t start = at + std::strlen(kProcessThread);
        std::string pid = reply.substr(start, reply.find_first_of(".;", start) - start);
        process_ = !pid.empty() && pid.size() <= kMaxNumberDigits && IsHex(pid) ? pid : "";
    }
}

// Collects everything in a buffer of its own, so `destination` is written only when the whole
// range has been read. A length of 0 sends nothing and succeeds.
GdbRemote::ReadResult GdbRemote::ReadMemory(uint32_t address, uint32_t length, uint8_t* destination,
                                            std::string& error) {
    std::vector<uint8_t> bytes(length);
    // Each byte comes back as two hex digits. With a payload of 396, a read of 500 bytes is split
    // into 198, 198 and 104.
    uint32_t chunkLimit = static_cast<uint32_t>(maxPayload_ / 2);
    for (uint32_t done = 0; done < length;) {
        uint32_t chunk = std::min(length - done, chunkLimit);
        std::string request = "m" + HexNumber(address + done) + "," + HexNumber(chunk);
        std::string reply;
        // Counted before the exchange, so refused and failed requests are part of the traffic too.
        ++traffic_.memoryRequests;
        traffic_.memoryBytes += chunk;
        if (!Exchange(request, reply, error)) {
            return ReadResult::kFailed;
        }
        // A refusal leaves `error` unset and the link usable, which is why it is kept apart from
        // kFailed.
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
        std::string read;
        DecodeHex(reply, read);
        std::copy(read.begin(), read.end(), bytes.begin() + done);
        done += chunk;
    }
    std::copy(bytes.begin(), bytes.end(), destination);
    return ReadResult::kOk;
}

// Asks for the one register first and falls back to the full set. An "Exx" reply causes the
// fallback for this call alone; an empty one turns 'p' off for later calls as well.
bool GdbRemote::ReadStackPointer(uint32_t& value, std::string& error) {
    if (singleRegisterReads_) {
        std::string request = "p" + HexNumber(kStackPointerRegister);
        std::string reply;
        ++traffic_.registerRequests;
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
        // An empty reply: the server has no 'p' (QEMU), so ask it no more.
        singleRegisterReads_ = !reply.empty();
    }
    // r13 out of all general registers.
    std::string registers;
    return ReadRegisters(registers, value, error);
}

bool GdbRemote::ReadRegisterPacket(std::string& packet, std::string& error) {
    ++traffic_.registerRequests;
    if (!Exchange("g", packet, error)) {
        return false;
    }
    if (IsErrorReply(packet)) {
        error = "the server refused to read the target's registers";
        return false;
    }
    // The error test above has to come first, since "E01" consists of hex digits. Here 'x' is let
    // through, so one unavailable register does not spoil the others.
    bool digits = std::all_of(packet.begin(), packet.end(),
                              [](char c) { return HexDigit(c) >= 0 || c == kUnavailableDigit; });
    if (packet.empty() || packet.size() % 2 != 0 || !digits) {
        error = Garbage("g", packet);
        return false;
    }
    return true;
}

bool GdbRemote::ReadRegisters(std::string& registers, uint32_t& stackPointer, std::string& error) {
    std::string packet;
    if (!ReadRegisterPacket(packet, error)) {
        return false;
    }
    // Each register before r13 takes 8 digits, so its value starts at digit 104 and the packet
    // needs at least 112. These digits must be real ones, though other registers may be
    // unavailable.
    const size_t start = kStackPointerRegister * kRegisterHexDigits;
    if (packet.size() < start + kRegisterHexDigits || !IsHex(packet.substr(start, kRegisterHexDigits))) {
        error = Garbage("g", packet);
        return false;
    }
    stackPointer = RegisterValue(packet.substr(start, kRegisterHexDigits));
    // Moved last, because the stack pointer is cut out of `packet` first. Neither output changes
    // on failure.
    registers = std::move(packet);
    return true;
}

// Also refreshes the signal and the process, which NoteStop takes from the reply.
bool GdbRemote::ReadHaltReason(std::string& error) {
    return link_->Send("?", error) && ReceiveStop("?", error);
}

GdbRemote::ReadResult GdbRemote::ReadDescriptionDocument(const std::string& name, std::string& text,
                                                         std::string& error) {
    text.clear();
    // A server that did not announce this feature is not asked at all.
    return describes_ ? ReadObject(kDescription, name, kMaxDescriptionBytes, text, error)
                      : ReadResult::kRefused;
}

// Fetches the document piece by piece, with the bytes received so far as the next offset, until a
// reply starts with 'l'. An 'l' alone is a valid end. On failure or refusal `text` may hold the
// pieces that had arrived.
GdbRemote::ReadResult GdbRemote::ReadObject(const std::string& object, const std::string& annex,
                                            size_t maxBytes, std::string& text, std::string& error) {
    text.clear();
    // Half the payload leaves room for the protocol's escaping, which can turn one byte into two
    // characters.
    const uint32_t chunk = static_cast<uint32_t>(maxPayload_ / 2);
    while (text.size() <= maxBytes) {
        std::string request = "qXfer:" + object + ":read:" + annex + ":" +
                              HexNumber(static_cast<uint32_t>(text.size())) + "," + HexNumber(chunk);
        std::string reply;
        if (!Exchange(request, reply, error)) {
            return ReadResult::kFailed;
        }
        if (reply.empty() || IsErrorReply(reply)) {
            return ReadResult::kRefused;
        }
        // More to come, but nothing now, would ask for ever.
        if ((reply[0] != kMoreData && reply[0] != kLastData) || reply == std::string(1, kMoreData)) {
            error = Garbage(request, reply);
            return ReadResult::kFailed;
        }
        text += reply.substr(1);
        // A document of exactly maxBytes is accepted if this piece is the last. A longer one ends
        // the loop and gets the message below.
        if (reply[0] == kLastData && text.size() <= maxBytes) {
            return ReadResult::kOk;
        }
    }
    error = "the server's " + object + " document '" + annex + "' is longer than " +
            std::to_string(maxBytes) + " bytes";
    return ReadResult::kFailed;
}

// One request covers the range whatever its length, because the server does the reading;
// memoryBytes is therefore left alone.
GdbRemote::ReadResult GdbRemote::Crc(uint32_t address, uint32_t length, uint32_t& crc, std::string& error) {
    const std::string request = "qCRC:" + HexNumber(address) + "," + HexNumber(length);
    std::string reply;
    ++traffic_.memoryRequests;
    if (!Exchange(request, reply, error)) {
        return ReadResult::kFailed;
    }
    if (reply.empty() || IsErrorReply(reply)) {
        return ReadResult::kRefused;
    }
    // "C" and the CRC in hex, not always with its leading zeros.
    if (reply.size() < 2 || reply.size() > 1 + kMaxNumberDigits || reply[0] != kCrcReply ||
        !IsHex(reply.substr(1))) {
        error = Garbage(request, reply);
        return ReadResult::kFailed;
    }
    // "C1a2b" gives 0x1A2B.
    crc = static_cast<uint32_t>(std::stoul(reply.substr(1), nullptr, 16));
    return ReadResult::kOk;
}

bool GdbRemote::Offers(const std::string& feature) const {
    // Semicolons around both sides make only whole entries match: "swbreak+" is found in
    // "PacketSize=1000;swbreak+", but "break+" is not.
    return (";" + features_ + ";").find(";" + feature + ";") != std::string::npos;
}

bool GdbRemote::RunFor(unsigned ms, const std::function<bool()>& stopEarly, std::string& error) {
    std::string stop;
    return RunUntilStop(ms, stopEarly, stop, error);
}

// Lets the target run for up to `ms` milliseconds and returns with it stopped, either by itself or
// by the interrupt at the end. `stop` receives the stop reply.
bool GdbRemote::RunUntilStop(unsigned ms, const std::function<bool()>& stopEarly, std::string& stop,
                             std::string& error) {
    std::string resume = useVCont_ ? "vCont;c" : "c";
    // No reply is due until the target stops: its '+' comes with whatever
    // arrives while it runs, and a server that sends none still works.
    resumed_ = true;
    if (!link_->Post(resume, error)) {
        return false;
    }
    int64_t end = RspNowMs() + ms;
    // stopEarly may be empty; otherwise it is asked before each wait. With 50 ms and no packets
    // the waits are 20, 20 and 10 ms. With 0 ms the loop is skipped and the interrupt follows at
    // once.
    for (int64_t now = RspNowMs(); now < end && !(stopEarly && stopEarly()); now = RspNowMs()) {
        RspEndpoint::Got got = RspEndpoint::Got::kNothing;
        if (!link_->Receive(std::min(end, now + kRunSliceMs), got, stop, error)) {
            return false;
        }
        if (got == RspEndpoint::Got::kInterrupt) {
            error = "unexpected interrupt byte from " + settings_.peer;
            return false;
        }
        // The target may stop by itself (a breakpoint, a fault) while it runs.
        if (got == RspEndpoint::Got::kPacket && !IsConsoleOutput(stop)) {
            return CheckStopReply(stop, resume, error);
        }
    }
    // Reached when the time is up or stopEarly said so. The first stop to arrive is accepted, even
    // if the target stopped by itself just before the interrupt.
    return link_->SendInterrupt(error) && ReceiveStop("the interrupt", stop, error);
}

bool GdbRemote::StepInstruction(std::string& error) {
    std::string step = useVContStep_ ? "vCont;s" : "s";
    // Set before sending, so that later stray stops are not taken for a target found running.
    resumed_ = true;
    std::string stop;
    return link_->Send(step, error) && ReceiveStop(step, stop, error);
}

GdbRemote::WatchResult GdbRemote::WriteWatchpoint(bool insert, uint32_t address, uint32_t length,
                                                  std::string& reply, std::string& error) {
    // In the protocol "Z2" sets a write watchpoint and "z2" removes it; removal needs the same
    // address and length as the insertion.
    std::string request = (insert ? "Z2," : "z2,") + HexNumber(address) + "," + HexNumber(length);
    if (!Exchange(request, reply, error)) {
        return WatchResult::kFailed;
    }
    if (reply == "OK") {
        return WatchResult::kOk;
    }
    // An error reply counts as unsupported too, so the caller cannot tell a server without
    // watchpoints from one that turned down this range; `reply` still holds the text.
    if (reply.empty() || IsErrorReply(reply)) {
        return WatchResult::kUnsupported;
    }
    error = Garbage(request, reply);
    return WatchResult::kFailed;
}

bool GdbRemote::Detach(std::string& error) {
    std::string reply;
    // Sends "D;1" when the last stop named process 1, and a plain "D" when no process is known.
    if (!Exchange(process_.empty() ? "D" : "D;" + process_, reply, error)) {
        return false;
    }
    if (reply != "OK") {
        error = "the server did not let the target go: '" + Shown(reply) + "'";
        return false;
    }
    return true;
}
