/*
 * Turns command-line text into a checked host and port, then into socket addresses. ParseHostPort
 * splits the text, picks the IPv6 or the host name check by the leading bracket, and writes its
 * result only after both parts have passed. ResolveTcp hands such a pair to getaddrinfo; the two
 * functions share no state.
 */
#include "rsp/host_port.h"

#include <cctype>

namespace {

constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;
constexpr size_t kMaxPortDigits = 5;
constexpr unsigned long kMaxPort = 65535;

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

bool ValidHostName(const std::string& host) {
    if (host.empty() || host.size() > kMaxHostLength) {
        return false;
    }
    size_t start = 0;
    // The bound is <= so that a trailing dot is noticed: for "a." start becomes 2, equal to the
    // size, the label is empty and the name is refused. After a good last label start is size + 1,
    // which ends the loop.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string::npos) {
            end = host.size();
        }
        std::string label = host.substr(start, end - start);
        if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!IsNameChar(c)) {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

// Checks characters only: hex digits, colons and dots, with at least one colon. Whether they form
// a real address is left to getaddrinfo.
bool ValidIpv6(const std::string& host) {
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') {
            return false;
        }
    }
    return host.find(':') != std::string::npos;
}

} // namespace

bool ParseHostPort(const std::string& text, HostPort& result, std::string& error) {
    auto fail = [&](const char* why) {
        error = "bad --gdb address '" + text + "': " + why;
        return false;
    };
    // The last colon splits the text, so the colons inside [::1]:1234 stay in the host. Without
    // brackets, ::1:1234 gives the host ::1, which the host name check refuses for its colons.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return fail("expected HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (!host.empty() && host.front() == '[') {
        if (host.back() != ']' || !ValidIpv6(host.substr(1, host.size() - 2))) {
            return fail("bad IPv6 address");
        }
        host = host.substr(1, host.size() - 2);
    } else if (!ValidHostName(host)) {
        return fail("bad host name");
    }
    if (port.empty() || port.size() > kMaxPortDigits) {
        return fail("port must be a number from 1 to 65535");
    }
    for (char c : port) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return fail("port must be a number from 1 to 65535");
        }
    }
    // At most five digits get here, so stoul cannot throw; the largest value it can give is 99999,
    // which the range check refuses.
    unsigned long number = std::stoul(port);
    if (number == 0 || number > kMaxPort) {
        return fail("port must be a number from 1 to 65535");
    }
    result.host = host;
    result.port = static_cast<uint16_t>(number);
    return true;
}

AddressList ResolveTcp(const HostPort& address, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    int status = getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
    if (status != 0) {
        error = "cannot resolve '" + address.host + "': " + gai_strerror(status);
        return AddressList(nullptr, freeaddrinfo);
    }
    return AddressList(found, freeaddrinfo);
}
