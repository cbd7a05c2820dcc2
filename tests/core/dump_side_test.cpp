// A dump behind the GDB server answers what the server passes on as the
// server of a target stopped for good would: its stop, its features and
// description, the registers, memory it holds (an error for any other),
// writes refused, breakpoints, detach and kill taken, the rest unsupported.
#include "core_target.h"
#include "dump_fixture.h"
#include "dump_side.h"
#include "program_mark.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRam = 0x20000000;

CoreDump FixtureDump() {
    LoadedProgram program(kFixtureElf);
    CoreDump dump = SampleDump();
    dump.program = MarkOf(program.info.facts);
    dump.segments = {{kRam, {0x10, 0x32, 0x54, 0x76}, true}};
    return dump;
}

TEST(DumpSide, AnswersAsTheServerOfATargetStoppedForGood) {
    OpenedDump served = OpenDump(FixtureDump(), "served.core");
    ASSERT_NE(served.source, nullptr) << served.error;
    DumpPort port(*served.source);
    const std::string profile = CortexM3Description()[1].text;
    struct Exchange {
        const char* request;
        std::string reply;
    };
    const Exchange exchanges[] = {
        {"?", "T05"},
        {"qSupported:multiprocess+;swbreak+;xmlRegisters=arm", "qXfer:features:read+"},
        {"qXfer:features:read:target.xml:0,1000", "l" + CortexM3Description()[0].text},
        {"qXfer:features:read:arm-m-profile.xml:0,10", "m" + profile.substr(0, 16)},
        {"qXfer:features:read:arm-m-profile.xml:10,ffff", "l" + profile.substr(16)},
        {"qXfer:features:read:other.xml:0,10", "E01"},
        {"qXfer:features:read:target.xml:0", "E01"},
        {"g", CortexM3Packet() + "xxxxxxxx"},
        {"pd", "000f0020"},
        {"p19", "03000061"},
        {"p1a", "xxxxxxxx"},
        {"p1b", "E01"},
        {"pzz", "E01"},
        {"m20000001,3", "325476"},
        {"m20000002,4", "E01"},
        {"m40000000,4", "E01"},
        {"m2000000,", "E01"},
        {"M20000000,1:00", "E01"},
        {"X20000000,0:", "E01"},
        {"G00", "E01"},
        {"Pd=00000000", "E01"},
        {"vFlashErase:0,400", "E01"},
        {"Z0,1200,2", "OK"},
        {"z0,1200,2", "OK"},
        {"qAttached", "1"},
        {"qAttached:1", "1"},
        {"D", "OK"},
        {"D;1", "OK"},
        {"vKill;1", "OK"},
        {"vCont?", ""},
        {"vMustReplyEmpty", ""},
        {"qTStatus", ""},
    };
    for (const Exchange& exchange : exchanges) {
        std::string error;
        std::string reply;
        ASSERT_TRUE(port.Send(exchange.request, error)) << exchange.request;
        ASSERT_TRUE(port.ReceivePacket(port.ReplyDeadline(), reply, error))
            << exchange.request << ": " << error;
        EXPECT_EQ(reply, exchange.reply) << exchange.request;
    }
    // A kill is answered by the connection closing: nothing comes.
    std::string error;
    std::string reply;
    ASSERT_TRUE(port.Send("k", error));
    EXPECT_FALSE(port.ReceivePacket(port.ReplyDeadline(), reply, error));
    EXPECT_EQ(error, "the dump has no reply to 'k'");
    TargetPort::Got got = TargetPort::Got::kPacket;
    ASSERT_TRUE(port.Receive(port.ReplyDeadline(), got, reply, error));
    EXPECT_EQ(got, TargetPort::Got::kNothing);
}

TEST(DumpSide, ADumpWithoutADescriptionOffersNoneAndSaysWhyItStopped) {
    CoreDump dump = FixtureDump();
    dump.description.clear();
    dump.signal = 2; // an interrupt
    OpenedDump served = OpenDump(dump, "undescribed.core");
    ASSERT_NE(served.source, nullptr) << served.error;
    DumpPort port(*served.source);
    EXPECT_EQ(port.Answer("qSupported:xmlRegisters=arm"), "");
    EXPECT_EQ(port.Answer("qXfer:features:read:target.xml:0,100"), "E01");
    EXPECT_EQ(port.Answer("?"), "T02");

    DumpSide side(*served.source);
    EXPECT_FALSE(side.Runs());
    std::string error;
    EXPECT_TRUE(side.UpdateStackPointer(error));
    EXPECT_EQ(side.Failure(), "");
    EXPECT_EQ(side.Program().file, kFixtureElf);
}

} // namespace
