/*
 * Carries GDB remote protocol packets over a non-blocking TCP socket: it frames and checksums
 * requests, handles acknowledgements, and undoes escapes and run lengths in replies. Connect must
 * succeed first, since the other calls work on fd_. Exchange is Send followed by Receive; both
 * read through ReadByte and its buffer (pending_, pendingAt_), so a reply that arrives in one
 * chunk with the acknowledgement is kept for Receive. Waits go through poll, bounded by a timeout
 * or a deadline. A failure returns false with a one-line reason.
 */
#include "rsp_connection.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kPacketStart = '$';
constexpr char kPacketEnd = '#';
constexpr char kAck = '+';
constexpr char kNak = '-';
constexpr char kEscape = '}';
constexpr char kRunLength = '*';
constexpr char kEscapeXor = 0x20;
constexpr char kInterrupt = 0x03;
constexpr int kRunLengthBias = 29;
constexpr unsigned kMaxResends = 3;
constexpr size_t kMaxPacket = 1 << 16;
constexpr size_t kReadChunk = 4096;
constexpr unsigned kChecksumDigits = 2;
constexpr size_t kShownGarbage = 24;

// A steady clock, so that setting the system time neither stretches nor cuts a deadline.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A short, printable view of bytes a stub sent, for error messages.
std::string Shown(const std::string& bytes) {
    // Bytes outside printable ASCII are written as hex, 0x03 as \x03, so that a stub's garbage
    // cannot upset the terminal. The unsigned cast keeps bytes above 0x7F from turning negative
    // and printing as eight digits.
    std::string shown;
    for (size_t i = 0; i < bytes.size() && i < kShownGarbage; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return bytes.size() > kShownGarbage ? shown + "..." : shown;
}

// The sum modulo 256, with bytes taken as unsigned: "OK" is 0x4F + 0x4B = 0x9A.
unsigned ChecksumOf(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) {
        sum += static_cast<unsigned char>(c);
    }
    return sum & 0xFF;
}

} // namespace

std::string RspChecksum(const std::string& payload) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", ChecksumOf(payload));
    return digits;
}

// The checksum covers the escaped bytes, as they travel. Payload "a#" becomes 'a', '}', 0x03 (0x23
// ^ 0x20), whose sum is 0x61 + 0x7D + 0x03 = 0xE1, so the frame ends in "#e1".
std::string RspFrame(const std::string& payload) {
    std::string escaped;
    for (char c : payload) {
        if (c == kPacketStart || c == kPacketEnd || c == kEscape || c == kRunLength) {
            escaped += kEscape;
            escaped += static_cast<char>(c ^ kEscapeXor);
        } else {
            escaped += c;
        }
    }
    return kPacketStart + escaped + kPacketEnd + RspChecksum(escaped);
}

RspConnection::~RspConnection() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RspConnection::Connect(const HostPort& address, std::string& error) {
    std::string where = address.host + ":" + std::to_string(address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(address.port);
    int status = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve '" + address.host + "': " + gai_strerror(status);
        return false;
    }
    // Stands as the reason if no candidate gets as far as connect, because a failed socket() just
    // moves on.
    error = "cannot connect to " + where;
    for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        int fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0) {
            continue;
        }
        // Non-blocking, so that connect returns at once and poll can limit the wait; the later
        // sends and receives depend on it too. The timeout applies to each candidate address, so a
        // host with several may take several timeouts.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int result = connect(fd, candidate->ai_addr, candidate->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int socketError = 0;
            socklen_t length = sizeof socketError;
            // A writable socket only means that the attempt is over; SO_ERROR tells whether it
            // succeeded.
            if (poll(&waiting, 1, static_cast<int>(timeoutMs_)) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 && socketError == 0) {
                result = 0;
            } else {
                // strerror below reads errno, so the outcome is put there; with no error on the
                // socket itself it counts as a timeout.
                errno = socketError != 0 ? socketError : ETIMEDOUT;
            }
        }
        if (result == 0) {
            // Packets are small and answered at once: send each without delay.
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            fd_ = fd;
            break;
        }
        // The text is made before close, which may change errno. The last candidate's reason is
        // the one that remains.
        error = "cannot connect to " + where + ": " + std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        return false;
    }
    // An earlier candidate may have failed before this one connected.
    error.clear();
    return true;
}

bool RspConnection::WriteAll(const std::string& bytes, std::string& error) {
    size_t written = 0;
    // One deadline covers the whole buffer, however many partial sends it takes.
    int64_t deadline = NowMs() + timeoutMs_;
    while (written < bytes.size()) {
        // MSG_NOSIGNAL makes a closed connection an error return here; otherwise SIGPIPE could end
        // the process.
        ssize_t count = send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            int64_t left = deadline - NowMs();
            pollfd waiting{fd_, POLLOUT, 0};
            if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) {
                error = "the target did not take a request within " + std::to_string(timeoutMs_) + " ms";
                return false;
            }
            continue;
        }
        error = "the connection to the target was lost";
        return false;
    }
    return true;
}

bool RspConnection::ReadByte(char& byte, int64_t deadline, std::string& error) {
    // Buffered bytes are handed out even after the deadline; time matters only when the socket
    // must be read.
    while (pendingAt_ >= pending_.size()) {
        pending_.clear();
        pendingAt_ = 0;
        int64_t left = deadline - NowMs();
        pollfd waiting{fd_, POLLIN, 0};
        // A spent deadline must not reach poll, where a negative timeout means waiting forever.
        int ready = left > 0 ? poll(&waiting, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            // The remaining time is worked out anew, so repeated signals do not prolong the wait.
            continue;
        }
        if (ready <= 0) {
            error = "the target did not answer within " + std::to_string(timeoutMs_) + " ms";
            return false;
        }
        char chunk[kReadChunk];
        ssize_t count = recv(fd_, chunk, sizeof chunk, 0);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // A count of 0 means that the other side closed the connection.
        if (count <= 0) {
            error = "the connection to the target was lost";
            return false;
        }
        pending_.assign(chunk, static_cast<size_t>(count));
    }
    byte = pending_[pendingAt_++];
    return true;
}

// Sends the same frame up to four times, once and then kMaxResends more, as long as the target
// answers '-'. Each attempt has a full timeout for its acknowledgement. Any byte other than '+' or
// '-' ends the call at once.
bool RspConnection::Send(const std::string& payload, std::string& error) {
    std::string packet = RspFrame(payload);
    for (unsigned attempt = 0; attempt <= kMaxResends; ++attempt) {
        if (!WriteAll(packet, error)) {
            return false;
        }
        char reply = 0;
        if (!ReadByte(reply, NowMs() + timeoutMs_, error)) {
            return false;
        }
        if (reply == kAck) {
            return true;
        }
        if (reply != kNak) {
            error = "the target answered garbage: '" + Shown(std::string(1, reply)) +
                    "' instead of an acknowledgement";
            return false;
        }
    }
    error = "the target refused the request '" + Shown(payload) + "' " + std::to_string(kMaxResends + 1) +
            " times";
    return false;
}

bool RspConnection::ReceiveOnce(std::string& payload, bool& checksumOk, int64_t deadline,
                                std::string& error) {
    // A wrong checksum is not a failure here: it returns true with checksumOk false, so that
    // Receive can ask for the packet again. Stray '+' bytes before the packet are skipped, while
    // other bytes count as garbage.
    char byte = 0;
    do {
        if (!ReadByte(byte, deadline, error)) {
            return false;
        }
        if (byte != kPacketStart && byte != kAck) {
            error = "the target answered garbage: '" + Shown(std::string(1, byte)) + "' outside a packet";
            return false;
        }
    } while (byte != kPacketStart);

    std::string raw;
    while (true) {
        if (!ReadByte(byte, deadline, error)) {
            return false;
        }
        if (byte == kPacketEnd) {
            break;
        }
        // A literal '$' has to be escaped inside a packet, so a bare one means that the end was
        // lost. The size limit stops a packet that does not end from filling memory.
        if (byte == kPacketStart || raw.size() >= kMaxPacket) {
            error = "the target answered garbage: a malformed packet '" + Shown(raw) + "'";
            return false;
        }
        raw += byte;
    }
    std::string digits;
    for (unsigned i = 0; i < kChecksumDigits; ++i) {
        if (!ReadByte(byte, deadline, error)) {
            return false;
        }
        digits += byte;
    }
    int high = HexDigit(digits[0]);
    int low = HexDigit(digits[1]);
    if (high < 0 || low < 0) {
        error = "the target answered garbage: checksum '" + Shown(digits) + "'";
        return false;
    }
    // Taken over the raw bytes, before escapes and runs are undone, to match how RspFrame computes
    // it.
    checksumOk = ChecksumOf(raw) == static_cast<unsigned>(high * 16 + low);

    payload.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == kEscape) {
            // Steps onto the escaped byte, so that it is not looked at again as a mark of its own:
            // '}' and 0x03 give a plain '#'.
            if (++i == raw.size()) {
                error = "the target answered garbage: a packet ends in an escape";
                return false;
            }
            payload += static_cast<char>(raw[i] ^ kEscapeXor);
        } else if (c == kRunLength) {
            // The order of the tests matters: a run needs an earlier byte to repeat, then a count
            // byte must exist before it is read. A count below the bias would turn into a huge
            // size in the append.
            if (payload.empty() || ++i == raw.size() || raw[i] < kRunLengthBias) {
                error = "the target answered garbage: a bad run length in '" + Shown(raw) + "'";
                return false;
            }
            // The count gives the further copies: "0* " has a space, 32, as its count, so 32 - 29
            // = 3 more zeros follow and the payload holds "0000".
            payload.append(static_cast<size_t>(raw[i] - kRunLengthBias), payload.back());
        } else {
            payload += c;
        }
    }
    return true;
}

bool RspConnection::Receive(std::string& payload, unsigned timeoutMs, std::string& error) {
    // One deadline spans all attempts, unlike in Send, so packets sent again do not extend the
    // caller's timeout.
    int64_t deadline = NowMs() + timeoutMs;
    for (unsigned attempt = 0; attempt <= kMaxResends; ++attempt) {
        bool checksumOk = false;
        if (!ReceiveOnce(payload, checksumOk, deadline, error)) {
            return false;
        }
        // The '-' makes the target send its packet again, which the next round reads; the '+' must
        // go out before the caller sends its next request.
        if (!WriteAll(std::string(1, checksumOk ? kAck : kNak), error)) {
            return false;
        }
        if (checksumOk) {
            return true;
        }
    }
    error = "the target answered garbage: " + std::to_string(kMaxResends + 1) + " packets with bad checksums";
    return false;
}

bool RspConnection::Exchange(const std::string& payload, std::string& reply, std::string& error) {
    // Waiting for the acknowledgement and waiting for the reply each get the full timeout, so a
    // call can last longer than timeoutMs_.
    return Send(payload, error) && Receive(reply, timeoutMs_, error);
}

bool RspConnection::SendInterrupt(std::string& error) {
    // The interrupt is a bare byte without frame or checksum and gets no '+', so Send, which waits
    // for one, would not do.
    return WriteAll(std::string(1, kInterrupt), error);
}

bool RspConnection::WaitForData(unsigned ms, bool& ready, std::string& error) {
    // poll sees only the socket; bytes already read into the buffer would go unnoticed and the
    // call would wait for nothing.
    if (pendingAt_ < pending_.size()) {
        ready = true;
        return true;
    }
    pollfd waiting{fd_, POLLIN, 0};
    int result = poll(&waiting, 1, static_cast<int>(ms));
    // A wait cut short by a signal is no error: it returns true with `ready` false, and the caller
    // may ask again.
    if (result < 0 && errno != EINTR) {
        error = "the connection to the target was lost";
        return false;
    }
    ready = result > 0;
    return true;
}
