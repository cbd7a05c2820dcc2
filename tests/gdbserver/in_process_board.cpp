#include "in_process_board.h"

#include "cortex_m_description.h"
#include "real/fake_gdb_stub.h"
#include "scripted_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kFeatureRead[] = "qXfer:features:read:";
constexpr char kOwnMonitor[] = "the target's own monitor\n";
constexpr char kStopLetters[] = "STWX";
constexpr uint32_t kMaxRead = 0x800;           // bytes of one 'm' reply, as a server's packet size bounds it
constexpr uint32_t kRegisterBase = 0xC0000000; // rN holds kRegisterBase + N
constexpr unsigned kChecksumDigits = 2;
constexpr char kEscape = '}';
constexpr char kEscapeXor = 0x20;

bool IsContinue(const std::string& request) {
    return request == "c" || request.rfind("vCont;c", 0) == 0;
}

bool IsStep(const std::string& request) {
    return request == "s" || request.rfind("vCont;s", 0) == 0;
}

bool HoldsStop(const std::vector<std::string>& replies) {
    return std::any_of(replies.begin(), replies.end(), [](const std::string& reply) {
        return !reply.empty() && std::strchr(kStopLetters, reply[0]) != nullptr;
    });
}

uint32_t LittleEndian(const std::string& hex) {
    std::string bytes = FromHex(hex);
    uint32_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    }
    return value;
}

} // namespace

class InProcessBoard::Stream : public RspStream {
public:
    explicit Stream(InProcessBoard& board) : board_(board) {}

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t) override {
        if (board_.outbox_.empty()) {
            return Status::kTimeout;
        }
        got = std::min(capacity, board_.outbox_.size());
        std::memcpy(buffer, board_.outbox_.data(), got);
        board_.outbox_.erase(0, got);
        return Status::kOk;
    }
    Status Write(const std::string& bytes, int64_t) override {
        board_.Take(bytes);
        return Status::kOk;
    }
    std::string Why() const override { return {}; }

private:
    InProcessBoard& board_;
};

InProcessBoard::InProcessBoard(TargetMemory& memory, const Options& options)
    : memory_(memory), options_(options) {
    for (unsigned r = 0; r < kRegisters; ++r) {
        registers_[r] = r == kStackPointerRegister ? kStackPointer : kRegisterBase + r;
    }
}

std::unique_ptr<RspStream> InProcessBoard::Connect() {
    return std::make_unique<Stream>(*this);
}

std::string InProcessBoard::RegisterText() const {
    std::string text;
    for (uint32_t value : registers_) {
        text += FakeGdbStub::RegisterHex(value);
    }
    return text;
}

void InProcessBoard::Send(const std::string& payload) {
    outbox_ += FakeGdbStub::Frame(payload);
}

void InProcessBoard::Take(const std::string& bytes) {
    for (char byte : bytes) {
        switch (state_) {
        case State::kIdle:
            if (byte == '$') {
                state_ = State::kBody;
                packet_.clear();
            } else if (byte == kInterrupt[0]) {
                requests_.push_back(kInterrupt);
                if (running_) {
                    Request(kInterrupt);
                }
            }
            // '+' and '-' acknowledge the board's replies.
            break;
        case State::kBody:
            if (byte == '#') {
                state_ = State::kChecksum;
                checksum_.clear();
            } else {
                packet_ += byte;
            }
            break;
        case State::kChecksum:
            checksum_ += byte;
            if (checksum_.size() == kChecksumDigits) {
                state_ = State::kIdle;
                std::string framed = FakeGdbStub::Frame(packet_);
                if (framed.compare(framed.size() - kChecksumDigits, kChecksumDigits, checksum_) != 0) {
                    outbox_ += '-';
                    break;
                }
                if (!noAck_) {
                    outbox_ += '+';
                }
                std::string request;
                for (size_t i = 0; i < packet_.size(); ++i) {
                    request += packet_[i] == kEscape && i + 1 < packet_.size() ? packet_[++i] ^ kEscapeXor
                                                                               : packet_[i];
                }
                requests_.push_back(request);
                Request(request);
            }
            break;
        }
    }
}

void InProcessBoard::Request(const std::string& request) {
    std::vector<std::string> replies;
    std::optional<std::vector<std::string>> scripted = script_ ? script_(request) : std::nullopt;
    if (scripted) {
        replies = *scripted;
    } else if (IsContinue(request) && nextStop_) {
        replies = {*nextStop_};
        nextStop_.reset();
    } else {
        replies = Answer(request);
    }
    if (IsContinue(request)) {
        running_ = !HoldsStop(replies);
    } else if (request == kInterrupt && HoldsStop(replies)) {
        running_ = false;
    } else if (request[0] == 'D') {
        running_ = true;
    }
    for (const std::string& reply : replies) {
        Send(reply);
    }
    if (request == "QStartNoAckMode" && !replies.empty() && replies.back() == "OK") {
        noAck_ = true;
    }
}

std::vector<std::string> InProcessBoard::Answer(const std::string& request) {
    if (request == kInterrupt) {
        return {"T02thread:" + std::string(kThread) + ";"};
    }
    if (request.rfind("qSupported", 0) == 0) {
        std::string features = "PacketSize=" + options_.packetSize + ";vContSupported+";
        features += options_.describesRegisters ? ";qXfer:features:read+" : "";
        features += options_.offersNoAck ? ";QStartNoAckMode+" : "";
        return {features};
    }
    if (request == "QStartNoAckMode" && options_.offersNoAck) {
        return {"OK"};
    }
    if (request.rfind(kFeatureRead, 0) == 0) {
        return {options_.describesRegisters ? CortexMDescriptionPiece(request.substr(sizeof kFeatureRead - 1))
                                            : ""};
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
        return {}; // running, until the interrupt byte
    }
    if (IsStep(request)) {
        return {"T05thread:" + std::string(kThread) + ";"};
    }
    if (request.rfind("qRcmd,", 0) == 0) {
        return {"O" + ToHex(kOwnMonitor), "OK"};
    }
    if (request == "k") {
        return {}; // the program ends; no reply is due
    }
    switch (request[0]) {
    case 'p': {
        unsigned number = 0;
        bool known = std::sscanf(request.c_str(), "p%x", &number) == 1 && number < kRegisters;
        return {known ? FakeGdbStub::RegisterHex(registers_[number]) : "E00"};
    }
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
        return {request.rfind("vKill", 0) == 0 ? "OK" : ""};
    }
}

std::string InProcessBoard::ReadMemory(const std::string& request) const {
    unsigned address = 0;
    unsigned length = 0;
    if (std::sscanf(request.c_str(), "m%x,%x", &address, &length) != 2) {
        return "E01";
    }
    std::vector<uint8_t> bytes(std::min<uint32_t>(length, kMaxRead));
    if (!options_.blankMemory && !memory_.Read(address, static_cast<uint32_t>(bytes.size()), bytes.data())) {
        return "E14";
    }
    return ToHex(std::string(bytes.begin(), bytes.end()));
}

std::string InProcessBoard::WriteMemory(const std::string& request) {
    unsigned address = 0;
    unsigned length = 0;
    size_t colon = request.find(':');
    if (std::sscanf(request.c_str(), "M%x,%x", &address, &length) != 2 || colon == std::string::npos ||
        request.size() - colon - 1 != 2 * size_t{length}) {
        return "E01";
    }
    std::string bytes = FromHex(request.substr(colon + 1));
    return memory_.Write(address, bytes.data(), static_cast<uint32_t>(bytes.size())) ? "OK" : "E14";
}

std::string InProcessBoard::WriteRegisters(const std::string& request) {
    std::string values = request.substr(1);
    for (unsigned r = 0; r < kRegisters && 8 * (r + 1) <= values.size(); ++r) {
        registers_[r] = LittleEndian(values.substr(8 * r, 8));
    }
    return "OK";
}

std::string InProcessBoard::WriteRegister(const std::string& request) {
    unsigned number = 0;
    size_t equals = request.find('=');
    if (std::sscanf(request.c_str(), "P%x=", &number) != 1 || equals == std::string::npos ||
        number >= kRegisters) {
        return "E00";
    }
    registers_[number] = LittleEndian(request.substr(equals + 1));
    return "OK";
}
