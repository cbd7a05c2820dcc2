// Where the server listens: "[HOST:]PORT" strictly checked (loopback by
// default), any free port for 0, and an accept that ends at its deadline.
#include "gdb_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(ListenAddress, PortAloneIsLoopbackAndHostsAreCheckedAsForATarget) {
    struct Good {
        const char* text;
        const char* host;
        uint16_t port;
    } good[] = {{"3333", "127.0.0.1", 3333},
                {"0", "127.0.0.1", 0},
                {"0.0.0.0:2331", "0.0.0.0", 2331},
                {"[::1]:65535", "::1", 65535},
                {"localhost:1234", "localhost", 1234}};
    for (const Good& g : good) {
        HostPort address;
        std::string error;
        ASSERT_TRUE(ParseListenAddress(g.text, address, error)) << g.text << ": " << error;
        EXPECT_EQ(address.host, g.host);
        EXPECT_EQ(address.port, g.port);
    }
    // Among these, 65536 is one past the port range, ":3333" has a colon but no host, and "[::1:1"
    // never closes its bracket. Each must also name the option in its error.
    for (const char* bad :
         {"", "65536", "-1", "12ab", ":3333", "host name:1", "a;b:1", "[::1:1", "1234567"}) {
        HostPort address;
        std::string error;
        EXPECT_FALSE(ParseListenAddress(bad, address, error)) << bad;
        EXPECT_NE(error.find("bad --serve-gdb address"), std::string::npos) << error;
    }
}

TEST(ListenAddress, OnlyLoopbackAddressesStayOnThisMachine) {
    struct Case {
        const char* text;
        bool beyond;
    } cases[] = {{"0", false},       {"127.0.0.1:0", false}, {"127.9.9.9:0", false},
                 {"[::1]:0", false}, {"localhost:0", false}, {"0.0.0.0:0", true},
                 {"[::]:0", true},   {"10.1.2.3:0", true},   {"[fe80::1]:0", true}};
    for (const Case& c : cases) {
        HostPort address;
        std::string error;
        ASSERT_TRUE(ParseListenAddress(c.text, address, error)) << c.text << ": " << error;
        EXPECT_EQ(ListensBeyondLoopback(address), c.beyond) << c.text;
    }
}

TEST(GdbListener, AnyFreePortAndAnAcceptThatEndsAtItsDeadline) {
    GdbListener listener;
    std::string error;
    ASSERT_TRUE(listener.Listen({"127.0.0.1", 0}, error)) << error;
    // Port 0 asks the system to choose, so the listener must report the port it really got.
    ASSERT_NE(listener.Port(), 0);
    EXPECT_EQ(listener.Address(), "127.0.0.1:" + std::to_string(listener.Port()));

    int64_t start = RspNowMs();
    // The deadline is a point on the RspNowMs clock, not a duration. Running out of time gives a
    // null stream with the error left empty, which tells it from a failure.
    EXPECT_EQ(listener.Accept(start + 50, error), nullptr);
    EXPECT_EQ(error, "");
    EXPECT_GE(RspNowMs() - start, 50);

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.Port());
    // The system completes the connection from the listening socket's queue, so connect can return
    // before Accept is called and one thread plays both sides.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::unique_ptr<RspStream> accepted = listener.Accept(RspNowMs() + 2000, error);
    ASSERT_NE(accepted, nullptr) << error;
    ASSERT_EQ(send(fd, "+", 1, 0), 1);
    char byte = 0;
    size_t got = 0;
    EXPECT_EQ(accepted->Read(&byte, 1, got, RspNowMs() + 2000), RspStream::Status::kOk);
    EXPECT_EQ(byte, '+');
    close(fd);

    // The first listener is still open and holds the port, so a second one on it has to fail and
    // name the address.
    GdbListener taken;
    EXPECT_FALSE(taken.Listen({"127.0.0.1", listener.Port()}, error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(listener.Port())), std::string::npos)
        << error;
}

} // namespace
