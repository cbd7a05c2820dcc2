/*
 * Plays the server side of the GDB remote protocol on a loopback TCP port, with answers supplied
 * by a script. A thread runs Serve, which accepts one client, cuts its bytes into packets and
 * passes each one with a good checksum to Answer. Answer records the request, asks the script for
 * a list of actions and lets Do carry them out in order. Healthy is a ready set of answers for a
 * target that behaves well. The recorded requests are shared with the caller's thread and guarded
 * by a mutex.
 */
#include "fake_gdb_stub.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds each wait for the client, so the thread notices stopping_ within about this time when
// nothing arrives.
constexpr int kPollMs = 20;
constexpr size_t kReadChunk = 4096;
constexpr uint32_t kStackPointer = 0x12345678;
constexpr unsigned kStackPointerRegister = 13;
constexpr unsigned kRegisterCount = 17; // r0-r15 and xPSR
// First letters of the protocol's stop replies: S and T for a signal, W and X for a process that
// has ended.
constexpr char kStopLetters[] = "STWX";

// The prefix test also accepts forms with a thread, such as "vCont;c:1", but not "vCont;s" or
// "vCont;C05".
bool IsContinue(const std::string& request) {
    return request == "c" || request.rfind("vCont;c", 0) == 0;
}

// Whether the actions send a stop reply, which halts the target.
bool HoldsStop(const std::vector<StubAction>& actions) {
    for (const StubAction& action : actions) {
        // Only framed replies count. A stop packet sent as raw bytes doesn't mark the target as
        // halted.
        if (action.kind == StubAction::kReply && !action.bytes.empty() &&
            std::string(kStopLetters).find(action.bytes[0]) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// kNoAck works only as the first action; anywhere later it has no effect. An empty list still
// acknowledges.
bool Acknowledges(const std::vector<StubAction>& actions) {
    return actions.empty() || actions.front().kind != StubAction::kNoAck;
}

} // namespace

// Port 0 lets the system choose a free port, which getsockname then reads back. The thread starts
// last, once the listener and port_ are set.
FakeGdbStub::FakeGdbStub(Script script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 1) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
}

// The thread must have ended before the descriptors are closed, since it uses both. After a kClose
// action connection_ is -1, so it isn't closed twice.
FakeGdbStub::~FakeGdbStub() {
    stopping_ = true;
    thread_.join();
    if (connection_ >= 0) {
        close(connection_);
    }
    close(listener_);
}

// Returns a copy, because the serving thread may append to the list at any moment.
std::vector<std::string> FakeGdbStub::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FakeGdbStub::Record(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
}

// The checksum is the byte sum modulo 256 in two lower-case hex digits: "OK" is 0x4F + 0x4B =
// 0x9A, giving "$OK#9a". The cast to unsigned char keeps bytes above 0x7F from counting as
// negative.
std::string FakeGdbStub::Frame(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) {
        sum += static_cast<unsigned char>(c);
    }
    char checksum[4];
    std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xFF);
    return "$" + payload + "#" + checksum;
}

// Registers travel in target byte order, here lowest byte first: 0x12345678 becomes "78563412".
std::string FakeGdbStub::RegisterHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    return text;
}

// Address and length are hexadecimal. With the byte function that Healthy passes, "m10,4" is
// answered with "10111213". A request that doesn't parse gets an error reply, and a length of 0
// gets an empty one.
std::vector<StubAction> FakeGdbStub::MemoryReply(const std::string& request,
                                                 const std::function<uint8_t(uint32_t)>& byteAt) {
    unsigned address = 0;
    unsigned length = 0;
    if (std::sscanf(request.c_str(), "m%x,%x", &address, &length) != 2) {
        return {StubAction::Reply("E01")};
    }
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", byteAt(address + i));
        hex += byte;
    }
    return {StubAction::Reply(hex)};
}

std::vector<StubAction> FakeGdbStub::Healthy(const std::string& request) {
    if (request == kConnected) {
        return {};
    }
    if (request.rfind("qSupported", 0) == 0) {
        return {StubAction::Reply("PacketSize=1000;swbreak+")};
    }
    if (request == "?") {
        return {StubAction::Reply("S05")};
    }
    if (request == "vCont?") {
        return {StubAction::Reply("vCont;c;C;s;S")};
    }
    // The register number is hexadecimal, so "pd" asks for register 13. The value must agree with
    // the one in the "g" answer below.
    if (request == "pd") {
        return {StubAction::Reply(RegisterHex(kStackPointer))};
    }
    if (request == "g") {
        std::string registers;
        // Apart from the stack pointer each register holds its own number, so a mix-up shows:
        // register 3 reads "03000000". The answer has 17 * 8 = 136 hex digits.
        for (unsigned r = 0; r < kRegisterCount; ++r) {
            registers += RegisterHex(r == kStackPointerRegister ? kStackPointer : r);
        }
        return {StubAction::Reply(registers)};
    }
    if (request[0] == 'm') {
        return MemoryReply(request, [](uint32_t address) { return static_cast<uint8_t>(address & 0xFF); });
    }
    // No reply is due while the target runs; the stop reply comes later, when the client sends the
    // interrupt byte.
    if (IsContinue(request)) {
        return {StubAction::Silence()}; // running
    }
    if (request == "\x03") {
        return {StubAction::Reply("T02thread:01;")};
    }
    if (request == "D") {
        return {StubAction::Reply("OK")};
    }
    // In this protocol an empty reply means that the request isn't supported.
    return {StubAction::Reply("")};
}

// Returns false when the connection was closed or a send fell short, which ends Serve's loop; the
// remaining actions are then dropped.
bool FakeGdbStub::Do(const std::vector<StubAction>& actions) {
    for (const StubAction& action : actions) {
        std::string bytes;
        switch (action.kind) {
        case StubAction::kReply:
            bytes = Frame(action.bytes);
            break;
        case StubAction::kRaw:
            bytes = action.bytes;
            break;
        case StubAction::kPause:
            // Sleeps on the serving thread, so nothing from the client is read meanwhile and the
            // destructor has to wait as well.
            std::this_thread::sleep_for(std::chrono::milliseconds(action.ms));
            continue;
        case StubAction::kSilence:
        case StubAction::kNoAck:
            continue;
        case StubAction::kClose:
            close(connection_);
            connection_ = -1;
            return false;
        }
        // MSG_NOSIGNAL turns a send to a client that has gone into an error; otherwise SIGPIPE
        // could end the whole process.
        if (send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
            return false;
        }
    }
    return true;
}

// One request with a good checksum: acknowledged, recorded and answered.
void FakeGdbStub::Answer(const std::string& request, bool& open) {
    // A "-" asks the client to send the packet again. The request is neither recorded nor shown to
    // the script.
    if (refuse_) {
        send(connection_, "-", 1, MSG_NOSIGNAL);
        return;
    }
    Record(request);
    // The script runs on the stub's own thread, so data it shares with the test needs its own
    // protection.
    std::vector<StubAction> actions = script_(request);
    if (Acknowledges(actions) && !noAck_) {
        send(connection_, "+", 1, MSG_NOSIGNAL);
    }
    // The state changes before the answer goes out, so that it holds when the client sees the answer.
    if (IsContinue(request)) {
        running_ = !HoldsStop(actions);
    } else if (request == "D") {
        running_ = true;
    }
    open = Do(actions);
    // Set only after the answer has gone out, so this request itself is still acknowledged. The
    // "OK" must be the script's last action for the switch to happen.
    if (request == "QStartNoAckMode" && !actions.empty() && actions.back().bytes == "OK") {
        noAck_ = true;
    }
}

void FakeGdbStub::Serve() {
    pollfd waiting{listener_, POLLIN, 0};
    // A result of 0 is a timeout, so the loop waits in short steps until a client connects or the
    // stub is stopped.
    while (!stopping_ && poll(&waiting, 1, kPollMs) == 0) {
    }
    if (stopping_) {
        return;
    }
    connection_ = accept(listener_, nullptr, nullptr);
    int on = 1;
    setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Lets the script act before the client has sent anything. This call is neither recorded nor
    // acknowledged.
    bool open = Do(script_(kConnected));
    std::string packet;
    // Together with checksumLeft this gives three states: between packets, inside a packet, and
    // reading the two checksum digits. They outlive a single recv, so a packet may arrive in
    // pieces or several may arrive at once.
    bool inPacket = false;
    int checksumLeft = -1;
    std::string checksum;
    char chunk[kReadChunk];
    ssize_t got = 0;
    ssize_t at = 0;
    while (open && !stopping_ && connection_ >= 0) {
        if (at == got) {
            pollfd readable{connection_, POLLIN, 0};
            if (poll(&readable, 1, kPollMs) <= 0) {
                continue;
            }
            got = recv(connection_, chunk, sizeof chunk, 0);
            at = 0;
            // The client has closed or the read failed. The descriptor is left for the destructor
            // to close.
            if (got <= 0) {
                return;
            }
        }
        char byte = chunk[at++];
        if (checksumLeft > 0) {
            checksum += byte;
            if (--checksumLeft == 0) {
                checksumLeft = -1;
                // Frame puts "$" before and "#" after the packet, so the digits start at size + 2:
                // for "g" the frame is "$g#67" and the text from index 3 is "67". The comparison
                // is by text, so the client's digits must be lower case.
                if (checksum != Frame(packet).substr(packet.size() + 2)) {
                    Record("<bad checksum> " + packet);
                    send(connection_, "-", 1, MSG_NOSIGNAL);
                    continue;
                }
                Answer(packet, open);
            }
        } else if (inPacket) {
            if (byte == '#') {
                inPacket = false;
                checksumLeft = 2;
                checksum.clear();
            } else {
                packet += byte;
            }
        } else if (byte == '$') {
            inPacket = true;
            packet.clear();
        } else if (byte == '\x03') {
            // The interrupt is a bare byte outside any packet, without checksum or
            // acknowledgement. It is recorded in any case, but the script is asked only while the
            // target runs, so a halted target sends no second stop reply.
            Record("\x03");
            if (running_) {
                std::vector<StubAction> actions = script_("\x03");
                running_ = !HoldsStop(actions);
                open = Do(actions);
            }
        }
        // '+' and '-' from the client are acknowledgements of our replies.
    }
}
