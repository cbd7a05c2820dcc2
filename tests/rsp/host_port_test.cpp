// HOST:PORT of --gdb is checked strictly before anything is resolved.
#include "rsp/host_port.h"

#include <gtest/gtest.h>

namespace {

// Ports 1 and 65535 are the two ends of the accepted range. The brackets around an IPv6 address
// only separate its colons from the port's, so they are absent from the parsed host.
TEST(HostPort, AcceptsNamesAddressesAndPortsInRange) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:3333", "127.0.0.1", 3333},
        {"localhost:1", "localhost", 1},
        {"board-7.lab.example:65535", "board-7.lab.example", 65535},
        {"[::1]:1234", "::1", 1234},
    };
    for (const Case& c : cases) {
        HostPort parsed;
        std::string error;
        ASSERT_TRUE(ParseHostPort(c.text, parsed, error)) << c.text << ": " << error;
        EXPECT_EQ(parsed.host, c.host) << c.text;
        EXPECT_EQ(parsed.port, c.port) << c.text;
    }
}

TEST(HostPort, RefusesAnythingElseWithAOneLineReason) {
    // 65536 is one more than uint16_t holds and would wrap to port 0, and the twenty-digit port
    // overflows even 64 bits. The last case has no brackets, so its final colon could belong to
    // the address.
    const char* cases[] = {
        "",
        "3333",
        "localhost",
        ":3333",
        "localhost:",
        "localhost:0",
        "localhost:65536",
        "localhost:99999999999999999999",
        "localhost:+80",
        "localhost:-1",
        "localhost:0x50",
        "localhost:33 33",
        "local host:3333",
        "host;rm -rf /:3333",
        "$(reboot):3333",
        "`id`:3333",
        "-oProxyCommand=x:22",
        "a..b:3333",
        "host-:3333",
        "[::1:1234",
        "[not:an:address!]:1234",
        "::1:1234",
    };
    for (const char* text : cases) {
        HostPort parsed;
        std::string error;
        EXPECT_FALSE(ParseHostPort(text, parsed, error)) << "'" << text << "' was accepted";
        // The message must name the option, so that a user can tell which argument was refused.
        EXPECT_NE(error.find("bad --gdb address"), std::string::npos) << text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
    }
}

} // namespace
