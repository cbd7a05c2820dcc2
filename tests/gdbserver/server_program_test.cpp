// Whether the target runs the program the server was given, in process: a
// target whose code or constants differ from the file's (another build) is
// warned of on the dashboard, on standard error and in the debugger's console
// at its next run, at attach and after a load; one that holds them is not.
#include "exchange_checks.h"
#include "in_process_server.h"
#include "scripted_client.h"

#include <gtest/gtest.h>

namespace {

using Server = InProcessServer;

constexpr uint32_t kChanged = kernel_image::kRomBase + 0x120; // a byte of the kernel's constants
const std::string kWarning = "the target holds other bytes than '" + std::string(Server::kProgramFile) +
                             "' in its read-only sections (first at 0x08000120): does it run that program?";

// The console output before the reply to a step, and the reply.
std::string StepSays(Server& server) {
    std::string said;
    EXPECT_EQ(server.Ask("vCont;s", &said), "T05thread:2;");
    return said;
}

TEST(ServerProgram, AnotherBuildOnTheTargetIsWarnedOfAtAttach) {
    for (bool otherBuild : {false, true}) {
        Server::Options options;
        options.board.ownByteAt = kChanged;
        options.board.otherBuild = otherBuild;
        Server server(options);
        ASSERT_EQ(server.Failure(), "");
        EXPECT_EQ(server.DashboardText().find(kWarning) != std::string::npos, otherBuild)
            << server.DashboardText();
        EXPECT_EQ(server.LogText().find("corvane-host: " + kWarning) != std::string::npos, otherBuild)
            << server.LogText();
        std::string said = StepSays(server);
        EXPECT_EQ(said.find("corvane-host: " + kWarning) == 0, otherBuild) << otherBuild << ": " << said;
        EXPECT_EQ(StepSays(server), "") << otherBuild << ": said once";
    }
}

TEST(ServerProgram, ALoadOfAnotherBuildIsWarnedOfAtTheNextRunAndOneOfTheProgramUndoesIt) {
    Server::Options options;
    options.board.ownByteAt = kChanged;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    const uint8_t held = static_cast<uint8_t>(server.ProgramFile().ReadLe(kChanged, 1));
    char other[8];
    std::snprintf(other, sizeof other, "%02x", static_cast<uint8_t>(~held));
    char same[8];
    std::snprintf(same, sizeof same, "%02x", held);

    // A write to RAM is no load.
    ASSERT_TRUE(HandlePacket(server, "M20000000,1:00", "OK"));
    EXPECT_EQ(StepSays(server), "");
    ASSERT_TRUE(HandlePacket(server, "M" + Hex(kChanged) + ",1:" + other, "OK"));
    EXPECT_EQ(StepSays(server).find("corvane-host: " + kWarning), 0u);
    EXPECT_NE(server.DashboardText().find(kWarning), std::string::npos);
    ASSERT_TRUE(HandlePacket(server, "M" + Hex(kChanged) + ",1:" + same, "OK"));
    EXPECT_EQ(StepSays(server), "");
    EXPECT_NE(server.DashboardText().find("the target holds the program's read-only bytes again"),
              std::string::npos)
        << server.DashboardText();
}

// A debugger that comes finds the check made again: the target may have been
// given another program since the last one left.
TEST(ServerProgram, EachDebuggerHearsOfAnotherBuildAtItsFirstRun) {
    Server::Options options;
    options.board.ownByteAt = kChanged;
    options.board.otherBuild = true;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    EXPECT_EQ(StepSays(server).find("corvane-host: " + kWarning), 0u);
    server.Finish();
    server.NextDebugger();
    EXPECT_EQ(StepSays(server).find("corvane-host: " + kWarning), 0u);
    EXPECT_EQ(StepSays(server), "");
}

} // namespace
