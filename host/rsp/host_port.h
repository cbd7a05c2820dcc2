// A live target's address on the command line: HOST:PORT, strictly checked
// before anything is resolved or connected.
#pragma once

#include <cstdint>
#include <memory>
#include <netdb.h>
#include <string>

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// HOST is a host name or dotted IPv4 address of letters, digits, '.' and '-'
// (labels not starting or ending with '-'), or an IPv6 address in brackets;
// PORT is a decimal number from 1 to 65535. False with a one-line reason.
bool ParseHostPort(const std::string& text, HostPort& result, std::string& error);

// The TCP socket addresses of HOST:PORT (`passive`: to listen on), in the
// resolver's order; null with a one-line reason when HOST cannot be resolved.
using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;
AddressList ResolveTcp(const HostPort& address, bool passive, std::string& error);
