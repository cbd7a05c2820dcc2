// A client or a target that breaks the protocol, closes the connection or
// falls silent ends the server's session with one line that says why: exit
// status 0 when the client ended it, 1 when the target did; never a hang.
#include "gdb_listener.h"
#include "server_rig.h"

#include "real/real_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr unsigned kReplyTimeoutMs = 3000; // the server's wait for either side
constexpr double kBoundSeconds = 8;        // far above the timeout, far below a hang

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `misbehave` on a started session and checks how corvane-host ends.
struct Ending {
    int status;
    const char* reason; // part of the last line on standard error
};

void ExpectEnding(ServerRig& rig, const char* what, const Ending& ending) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.Finish(), ending.status) << what << ": " << rig.host->Err();
    EXPECT_LT(Since(start), kBoundSeconds) << what;
    EXPECT_FALSE(rig.host->TimedOut()) << what;
    std::string last = rig.LastErrorLine();
    EXPECT_NE(last.find(ending.reason), std::string::npos) << what << ": " << rig.host->Err();
    EXPECT_EQ(last.rfind("corvane-host: ", 0), 0u) << what << ": " << last;
}

TEST(ServedFailures, AClientThatMisbehavesEndsTheSession) {
    SKIP_WITHOUT_FIRMWARE();
    std::string longPacket = "$" + std::string(20000, 'a') + "#00";
    struct Case {
        const char* what;
        std::string bytes; // sent after a healthy qSupported; empty: close the connection
        bool close;
        Ending ending;
    } cases[] = {
        {"malformed packet", "$qC$qC#00", false, {0, "GDB: malformed packet from GDB"}},
        {"bad checksums",
         "$qC#00$qC#00$qC#00$qC#00",
         false,
         {0, "bad checksum in 4 packets in a row from GDB"}},
        {"a packet too long", longPacket, false, {0, "packet too long: GDB sent more than"}},
        {"bytes outside a packet", "hello", false, {0, "unexpected byte 'h' from GDB"}},
        {"silent in the middle of a packet", "$qThreadExtra", false, {0, "a packet from GDB broke off"}},
        {"disconnects", "", true, {0, "connection closed by GDB"}},
    };
    for (const Case& c : cases) {
        ServerRig rig;
        std::string why;
        ASSERT_TRUE(rig.Start(why)) << why;
        ASSERT_TRUE(rig.client.Ask("qSupported")) << c.what;
        if (c.close) {
            rig.client.Close();
        } else {
            ASSERT_TRUE(rig.client.SendRaw(c.bytes)) << c.what;
        }
        ExpectEnding(rig, c.what, c.ending);
    }
}

TEST(ServedFailures, ATargetThatMisbehavesEndsTheSessionWithStatusOne) {
    SKIP_WITHOUT_FIRMWARE();
    // A device register: read from the target as asked, every time.
    const char* deviceRead = "m40000000,4";
    std::string silence =
        "no reply within " + std::to_string(kReplyTimeoutMs) + " ms to '" + deviceRead + "'";
    std::string runsOn = "no reply within " + std::to_string(kReplyTimeoutMs) + " ms to the interrupt";
    std::string badFrame = "$00000000#00";
    struct Case {
        const char* what;
        const char* request; // the client's request that the target fails
        std::vector<StubAction> failure;
        Ending ending;
        const char* then = "";       // bytes the client sends after it
        const char* fails = nullptr; // the target's request that fails (null: the client's)
    } cases[] = {
        {"closes at a read",
         deviceRead,
         {StubAction::Close()},
         {1, "the target: connection closed by the server"}},
        {"answers garbage", deviceRead, {StubAction::Raw("garbage")}, {1, "unexpected byte 'g'"}},
        {"falls silent", deviceRead, {StubAction::Silence()}, {1, silence.c_str()}},
        {"bad checksums",
         deviceRead,
         {StubAction::Raw(badFrame), StubAction::Raw(badFrame), StubAction::Raw(badFrame),
          StubAction::Raw(badFrame)},
         {1, "bad checksum in 4 packets in a row"}},
        {"a reply too long",
         deviceRead,
         {StubAction::Reply(std::string(20000, '0'))},
         {1, "packet too long: the server sent more than"}},
        {"closes while running", "vCont;c", {StubAction::Close()}, {1, "connection closed by the server"}},
        {"answers a resume with no stop", "vCont;s", {StubAction::Reply("OK")}, {1, "not a stop"}},
        {"runs on after the interrupt",
         "vCont;c",
         {StubAction::Silence()},
         {1, runsOn.c_str()},
         "\x03",
         "\x03"},
    };
    for (const Case& c : cases) {
        ServerRig rig;
        rig.target.Replace(c.fails != nullptr ? c.fails : c.request, c.failure);
        std::string why;
        ASSERT_TRUE(rig.Start(why)) << why;
        ASSERT_TRUE(rig.client.Ask("qSupported")) << c.what;
        ASSERT_TRUE(rig.client.Send(c.request)) << c.what;
        ASSERT_TRUE(rig.client.SendRaw(c.then)) << c.what;
        ExpectEnding(rig, c.what, c.ending);
        EXPECT_TRUE(rig.client.ClosedWithin(1000)) << c.what << ": the client's connection ends too";
    }
}

// Before any client: a target that is not there, or that breaks down while
// the views first read it, ends corvane-host before it listens.
TEST(ServedFailures, ATargetThatFailsBeforeAClientComesEndsWithStatusOne) {
    SKIP_WITHOUT_FIRMWARE();
    uint16_t port = 0;
    {
        FakeGdbStub gone(FakeGdbStub::Healthy);
        port = gone.Port();
    }
    FakeGdbStub closing([](const std::string& request) {
        return request[0] == 'm' ? std::vector<StubAction>{StubAction::Close()}
                                 : FakeGdbStub::Healthy(request);
    });
    struct Case {
        std::string address;
        std::string reason;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(port),
         "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused (tried for 300 ms)"},
        {closing.Address(), closing.Address() + ": connection closed by the server"},
    };
    for (const Case& c : cases) {
        ChildProcess host({CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", c.address, "--serve-gdb", "0",
                           "--connect-ms", "300"});
        EXPECT_EQ(host.Finish(ServerRig::kEndMs), 1) << host.Err();
        EXPECT_NE(host.Err().find(c.reason), std::string::npos) << host.Err();
        EXPECT_EQ(host.Err().find("waiting for GDB"), std::string::npos) << host.Err();
    }
}

// What can fail without the target (a view label, the listening port) fails
// before corvane-host attaches to it: a running target is never halted.
TEST(ServedFailures, WhatCanFailWithoutTheTargetFailsBeforeItIsAttached) {
    SKIP_WITHOUT_FIRMWARE();
    GdbListener taken;
    std::string error;
    HostPort loopback;
    ASSERT_TRUE(ParseListenAddress("0", loopback, error)) << error;
    ASSERT_TRUE(taken.Listen(loopback, error)) << error;
    const std::string port = std::to_string(taken.Port());
    struct Case {
        const char* what;
        std::vector<std::string> args; // after the ELF and the target
        int status;
        std::string reason;
    } cases[] = {
        {"a view label no view has", {"--serve-gdb", "0", "--view", "Nonsense"}, 2, "no view 'Nonsense'"},
        {"a port in use", {"--serve-gdb", port}, 1, "cannot listen on 127.0.0.1:" + port},
    };
    for (const Case& c : cases) {
        KernelStub target;
        std::string why;
        ASSERT_TRUE(target.Ready(why)) << why;
        target.Stub().StartRunning();
        std::vector<std::string> argv = {CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", target.Address()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess host(argv);
        EXPECT_EQ(host.Finish(ServerRig::kEndMs), c.status) << c.what << ": " << host.Err();
        EXPECT_NE(host.Err().find(c.reason), std::string::npos) << c.what << ": " << host.Err();
        EXPECT_EQ(target.Requests(), std::vector<std::string>{}) << c.what << ": the target was attached";
        EXPECT_TRUE(target.Stub().Running()) << c.what;
    }
}

TEST(ServedFailures, BadCommandLinesAreUsageErrors) {
    SKIP_WITHOUT_FIRMWARE();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* mention;
    } cases[] = {
        {{"--serve-gdb", "0"}, 2, "--serve-gdb requires --gdb"},
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1:1", "--serve-gdb", "70000"},
         2,
         "bad --serve-gdb address"},
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1:1", "--serve-gdb", "host;rm:1"},
         2,
         "bad --serve-gdb address"},
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1:1", "--serve-gdb", "0", "--format", "json"},
         2,
         "--format excludes --serve-gdb"},
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1", "--serve-gdb", "0"}, 1, "bad --gdb address"},
        // Beyond loopback only when asked: refused before the target is contacted.
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1:1", "--serve-gdb", "0.0.0.0:0"},
         2,
         "add --allow-remote-debuggers"},
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1:1", "--serve-gdb", "[::]:0"},
         2,
         "add --allow-remote-debuggers"},
        {{"--elf", kFirmwareElf, "--gdb", "127.0.0.1:1", "--allow-remote-debuggers"},
         2,
         "--allow-remote-debuggers requires --serve-gdb"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {CORVANE_HOST_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ChildProcess host(argv);
        EXPECT_EQ(host.Finish(ServerRig::kEndMs), c.status) << c.mention << ": " << host.Err();
        EXPECT_NE(host.Err().find(c.mention), std::string::npos) << host.Err();
        EXPECT_EQ(std::count(host.Err().begin(), host.Err().end(), '\n'), 1) << host.Err();
    }
}

} // namespace
