/*
 * Plays the debugger's end of a GDB remote connection over a loopback socket, with blocking calls
 * bounded by deadlines. Received bytes collect in one buffer that NextByte drains, so
 * acknowledgements, packets and the wait for a close consume the same stream in order. Ask builds
 * on Send and Receive, and a successful Connect must come first.
 */
#include "scripted_client.h"

#include "real/fake_gdb_stub.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kReadChunk = 4096;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::string ToHex(const std::string& bytes) {
    std::string hex;
    for (char c : bytes) {
        char digits[4];
        // Through unsigned char, since a negative char would widen: 0xA5 would print as "ffffffa5"
        // and be cut to "fff".
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        hex += digits;
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Takes whole pairs only, so an odd last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    return bytes;
}

ScriptedClient::~ScriptedClient() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool ScriptedClient::Connect(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void ScriptedClient::Close() {
    if (fd_ >= 0) {
        close(fd_);
        // Keeps the destructor from closing the same descriptor again.
        fd_ = -1;
    }
    closed_ = true;
}

bool ScriptedClient::SendRaw(const std::string& bytes) {
    // A partial send counts as failure; MSG_NOSIGNAL turns a gone peer into an error instead of a
    // SIGPIPE that ends the test.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int ScriptedClient::NextByte(int64_t deadline) {
    while (!closed_) {
        // Buffered bytes are handed out before the deadline is looked at, even when it has passed.
        if (inputAt_ < input_.size()) {
            return static_cast<unsigned char>(input_[inputAt_++]);
        }
        int64_t left = deadline - NowMs();
        pollfd readable{fd_, POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
            return -1;
        }
        char chunk[kReadChunk];
        ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            input_.assign(chunk, static_cast<size_t>(got));
            inputAt_ = 0;
            continue;
        }
        // End of stream and a receive error both end the connection for good.
        closed_ = true;
    }
    return -1;
}

bool ScriptedClient::Send(const std::string& payload) {
    if (!SendRaw(FakeGdbStub::Frame(payload))) {
        return false;
    }
    if (noAck_) {
        return true;
    }
    return NextByte(NowMs() + kReplyMs) == '+';
}

std::optional<std::string> ScriptedClient::Receive(unsigned ms) {
    int64_t deadline = NowMs() + ms;
    int byte = 0;
    // Skips whatever precedes a packet, such as a stray '+'.
    while ((byte = NextByte(deadline)) != '$') {
        if (byte < 0) {
            return std::nullopt;
        }
    }
    std::string raw;
    while ((byte = NextByte(deadline)) != '#') {
        if (byte < 0) {
            return std::nullopt;
        }
        raw += static_cast<char>(byte);
    }
    std::string checksum;
    for (int i = 0; i < 2; ++i) {
        if ((byte = NextByte(deadline)) < 0) {
            return std::nullopt;
        }
        checksum += static_cast<char>(byte);
    }
    // The checksum covers the still escaped bytes. The offset passes '$', the payload and '#': for
    // "OK" it is 4, leaving "9a".
    if (FakeGdbStub::Frame(raw).substr(raw.size() + 2) != checksum) {
        return std::nullopt;
    }
    if (!noAck_) {
        SendRaw("+");
    }
    std::string payload;
    for (size_t i = 0; i < raw.size(); ++i) {
        // '}' marks an escaped byte: '}' then 0x03 gives '#'.
        payload += raw[i] == '}' && i + 1 < raw.size() ? static_cast<char>(raw[++i] ^ 0x20) : raw[i];
    }
    return payload;
}

std::optional<std::string> ScriptedClient::Ask(const std::string& payload, std::string* console) {
    if (!Send(payload)) {
        return std::nullopt;
    }
    while (true) {
        std::optional<std::string> reply = Receive();
        // "OK" also starts with 'O' but is a final reply. Each console packet starts a fresh
        // kReplyMs wait.
        if (!reply || reply->size() < 2 || (*reply)[0] != 'O' || *reply == "OK") {
            return reply;
        }
        if (console != nullptr) {
            *console += FromHex(reply->substr(1));
        }
    }
}

bool ScriptedClient::ClosedWithin(unsigned ms) {
    int64_t deadline = NowMs() + ms;
    while (!closed_ && NowMs() < deadline) {
        // Bytes that arrive meanwhile are discarded.
        NextByte(deadline);
    }
    return closed_;
}
