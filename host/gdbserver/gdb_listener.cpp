/*
 * Parses the address to listen on, opens the TCP socket and turns accepted connections into
 * streams. ParseListenAddress fills a HostPort, which ListensBeyondLoopback and Listen each
 * resolve into a list of candidates. Listen keeps the first candidate that binds and records where
 * it is bound. Accept waits on that descriptor, so Listen must have succeeded before it. The
 * listener closes its own descriptor on destruction, and an accepted one is handed to a
 * SocketStream.
 */
#include "gdb_listener.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr char kAnyValidPort[] = ":1"; // to check a host on its own
constexpr size_t kMaxPortDigits = 5;
constexpr unsigned long kMaxPort = 65535;
constexpr int kBacklog = 1;
constexpr unsigned kIpv4NetworkShift = 24; // 127.0.0.0/8 is the loopback network
constexpr uint32_t kIpv4LoopbackNetwork = 127;

bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > kMaxPortDigits) {
        return false;
    }
    // std::stoul would accept leading spaces and a sign, so the text is held to digits first. At
    // most five of them cannot overflow it.
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    unsigned long number = std::stoul(text);
    // Written before the range is judged: 70000 stores 4464 and returns false, so `port` means
    // something only on success.
    port = static_cast<uint16_t>(number);
    return number <= kMaxPort;
}

// The numeric host and port of a bound socket.
std::string BoundAddress(const sockaddr_storage& bound, uint16_t& port) {
    char host[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(bound);
        inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        port = ntohs(v6.sin6_port);
        // The brackets keep the address's own colons apart from the one before the port.
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(bound);
    inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

} // namespace

bool ParseListenAddress(const std::string& text, HostPort& address, std::string& error) {
    // The last colon is the separator, so "[::1]:3333" splits into "[::1]" and "3333". Text
    // without a colon is taken as a port alone.
    size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? kLoopback : text.substr(0, colon);
    std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    HostPort checked;
    std::string why;
    if (!ParsePort(port, address.port) || !ParseHostPort(host + kAnyValidPort, checked, why)) {
        error =
            "bad --serve-gdb address '" + text +
            "': expected [HOST:]PORT, HOST a host name, an IPv4 address or an [IPv6] address, PORT from 0 "
            "(any free port) to 65535";
        return false;
    }
    // Only the host is taken over, because the port in `checked` is the one appended for the
    // check.
    address.host = checked.host;
    return true;
}

bool ListensBeyondLoopback(const HostPort& address) {
    std::string error;
    AddressList found = ResolveTcp(address, true, error);
    if (found == nullptr) {
        return false; // nothing to listen on: Listen says why
    }
    // One candidate outside loopback is enough for true, since Listen may end up bound to
    // whichever of them works first.
    for (addrinfo* candidate = found.get(); candidate != nullptr; candidate = candidate->ai_next) {
        if (candidate->ai_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(candidate->ai_addr);
            if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
                return true;
            }
        } else if (candidate->ai_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(candidate->ai_addr);
            if ((ntohl(v4->sin_addr.s_addr) >> kIpv4NetworkShift) != kIpv4LoopbackNetwork) {
                return true;
            }
        } else {
            // A family that cannot be judged counts as reachable from outside.
            return true;
        }
    }
    return false;
}

GdbListener::~GdbListener() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool GdbListener::Listen(const HostPort& address, std::string& error) {
    AddressList found = ResolveTcp(address, true, error);
    if (found == nullptr) {
        return false;
    }
    std::string port = std::to_string(address.port);
    // Set in advance for the case where socket() fails for each candidate, as that path writes no
    // message of its own.
    error = "cannot listen on " + address.host + ":" + port;
    for (addrinfo* candidate = found.get(); candidate != nullptr && fd_ < 0; candidate = candidate->ai_next) {
        int fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int on = 1;
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && listen(fd, kBacklog) == 0) {
            fd_ = fd;
        } else {
            // The message is built before close, which may change errno.
            error = "cannot listen on " + address.host + ":" + port + ": " + std::strerror(errno);
            close(fd);
        }
    }
    if (fd_ < 0) {
        return false;
    }
    // With port 0 the system picks the port, so the real one has to be read back from the socket.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    address_ = BoundAddress(bound, port_);
    error.clear();
    return true;
}

std::unique_ptr<RspStream> GdbListener::Accept(int64_t deadline, std::string& error) {
    while (true) {
        // Worked out anew on each turn, so a wait cut short by a signal is not extended. A
        // deadline already past still polls once without waiting.
        int64_t left = deadline - RspNowMs();
        pollfd waiting{fd_, POLLIN, 0};
        int ready = poll(&waiting, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            error = std::string("cannot wait for a debugger: ") + std::strerror(errno);
            return nullptr;
        }
        // The deadline passed: `error` stays untouched, which is how the caller tells this from a
        // failure.
        if (ready == 0) {
            return nullptr;
        }
        int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            return std::make_unique<SocketStream>(fd);
        }
        // A connection can vanish between poll and accept; these errors lead back to waiting for
        // the time that is left.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            error = std::string("cannot accept a debugger: ") + std::strerror(errno);
            return nullptr;
        }
    }
}
