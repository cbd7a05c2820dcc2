// corvane-host as a user runs it on real targets: the demo firmware's ELF
// file, the same with a memory image, its errors, and live targets behind a
// GDB stub that fails.
#include "fake_gdb_stub.h"
#include "host_runner.h"
#include "real_fixture.h"

#include <cstdio>

namespace {

constexpr unsigned kLimitSeconds = 30;

// The words are matched together, so a short one such as "3 " counts only beside the others on its
// line.
struct PaneLine {
    const char* why;
    std::vector<std::string> words; // all on one line of the output
};

// Exactly one line must match, so a row shown twice fails just as a missing one does.
void ExpectLines(const HostRun& run, const std::vector<PaneLine>& lines) {
    for (const PaneLine& line : lines) {
        EXPECT_EQ(LinesWith(run.out, line.words).size(), 1u) << line.why << "\n" << run.out;
    }
}

// The file holds the program as it starts: the configuration the kernel
// will start from, and no state yet.
TEST(CorvaneHostOnFirmware, TheElfFileShowsTheFirmwaresConfiguration) {
    SKIP_WITHOUT_FIRMWARE();
    // No --view is given, so rows of several panes share this output and each set of words below
    // has to be unique across all of them.
    HostRun run = RunCorvaneHost({"--elf", kFirmwareElf}, kLimitSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectLines(run, {
                         {"a task", {"3 ", "sampler_task", "512 Bytes"}},
                         {"the idle task", {"13 ", "idle_task", "256 Bytes"}},
                         {"a semaphore", {"15 ", "1 ", "1"}},
                         {"a data queue", {"17 ", "6 ", "0x2000"}},
                         {"a memory pool", {"23 ", "3 ", "32 Bytes"}},
                         {"a cyclic handler", {"24 ", "adc_cyclic", "STOPPED"}},
                         {"tick", {"Tick Time", "10 ms"}},
                         {"census", {"TSK = 13, SEM = 2, FLG = 1, DTQ = 2, MBX = 2, MPF = 1, CYC = 5"}},
                         {"version", {"Version: 0x0300", "Corvane/Lite for Cortex-M3"}},
                     });
    EXPECT_EQ(LinesWith(run.out, {"WAITING"}).size(), 0u) << "no task has run yet";
}

TEST(CorvaneHostOnFirmware, AMemoryImageChangesThePanes) {
    SKIP_WITHOUT_FIRMWARE();
    // This world opens the same ELF file inside the test, to learn the table's address, size and
    // member offsets from the firmware instead of fixing them here.
    RealWorld world({kFirmwareElf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    ASSERT_TRUE(world.Discover());
    const KernelLayout& layout = world.model.layout;
    // A dump of the system table: task 2 runs, the clock stands at 1 h 2 min 3.004 s.
    uint32_t systbl = layout.systblAddr;
    uint32_t size = 0;
    ASSERT_TRUE(world.Evaluate("sizeof (_kernel_systbl)", size));
    std::vector<uint8_t> dump(size);
    // The dump starts from the file's own bytes, so only the two members patched below differ from
    // a run without an image.
    ASSERT_EQ(world.Services().ReadMemory(systbl, size, dump.data()), 1u);
    // Stores the value with its low byte first: 2 in a width of 2 becomes 02 00. The offset plus
    // the width must stay within the dump, as nothing checks it.
    auto put = [&dump](uint32_t offset, uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) {
            dump[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    // The width of 2 fits 2-byte IDs; with 1-byte IDs the second byte would overwrite what follows
    // the member.
    put(layout.systblOffsets[kSysRun], 2, 2);
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, which the pane shows as 01h:02m:03s:004ms. Only
    // the low word of the time is written; the high word keeps the file's value.
    put(layout.systblOffsets[kSysSystim] + layout.sysTimeLowOffset, 3723004, 4);
    std::string path = WriteTempFile("systbl.bin", dump);
    char at[16];
    std::snprintf(at, sizeof at, "0x%08X", systbl);

    HostRun run = RunCorvaneHost({"--elf", kFirmwareElf, "--memory", path + "@" + at}, kLimitSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectLines(run, {
                         {"task 2 runs", {"> 2", "alarm_task", "RUNNING"}},
                         {"the clock", {"System Clock", "01h:02m:03s:004ms"}},
                     });
    EXPECT_EQ(LinesWith(run.out, {"RUNNING"}).size(), 1u) << "no other task runs, no cyclic handler";
}

TEST(CorvaneHostOnFirmware, BadTargetsEndWithOneLineAndStatusOne) {
    // Four bytes at 0x100 reach to 0x103, so a second image at 0x102 shares two bytes with the
    // first.
    std::string image = ::testing::TempDir() + "four.bin";
    FILE* file = std::fopen(image.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("abcd", file);
    std::fclose(file);
    struct Case {
        std::vector<std::string> args;
        const char* mention;
    } cases[] = {
        {{"--elf", "/nonexistent/fw.elf"}, "cannot read '/nonexistent/fw.elf'"},
        {{"--elf", kFixtureElf, "--memory", image + "@0x100", "--memory", image + "@0x102"}, "overlap"},
    };
    for (const Case& c : cases) {
        HostRun run = RunCorvaneHost(c.args, kLimitSeconds);
        EXPECT_EQ(run.status, 1) << c.mention << ": " << run.err;
        EXPECT_EQ(LinesWith(run.err, {""}).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.mention), std::string::npos) << run.err;
    }
}

// A missing kernel is no failure to open the target: the run gets as far as its views and ends
// with status 3, where an unreadable file gives 1.
TEST(CorvaneHostOnFirmware, AnElfWithoutDwarfSaysWhyTheViewsStayEmpty) {
    HostRun run = RunCorvaneHost({"--elf", kFixtureNoDwarfElf, "--view", "Tasks"}, kLimitSeconds);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("no DWARF debug information"), std::string::npos) << run.err;
    EXPECT_EQ(LinesWith(run.out, {"RUNNING"}).size(), 0u);
}

// A stub that works until a chosen request, then fails in a chosen way: the
// run ends with status 1 and a message, well within the bound.
TEST(CorvaneHostOnFirmware, ALiveTargetThatFailsEndsTheRun) {
    // The request is the exact text at which the stub starts to fail. "vCont;c" resumes the
    // target, and the single byte 0x03 is the GDB protocol's interrupt, sent to stop it again.
    struct Case {
        const char* what;
        const char* request;
        std::vector<StubAction> failure;
        const char* mention;
    } cases[] = {
        {"connection lost while running",
         "vCont;c",
         {StubAction::Close()},
         "connection closed by the server"},
        {"garbage after the interrupt", "\x03", {StubAction::Raw("garbage")}, "unexpected byte 'g'"},
        {"no stop after the interrupt",
         "\x03",
         {StubAction::Silence()},
         "no reply within 3000 ms to the interrupt"},
    };
    for (const Case& c : cases) {
        // The handler captures copies, so it does not depend on how long the case lives.
        std::string request = c.request;
        std::vector<StubAction> failure = c.failure;
        // Only the chosen request gets the failure; the others get healthy answers, so the run
        // reaches the point under test.
        FakeGdbStub stub([request, failure](const std::string& got) {
            return got == request ? failure : FakeGdbStub::Healthy(got);
        });
        HostRun run = RunCorvaneHost(
            {"--elf", kFixtureElf, "--gdb", stub.Address(), "--run-ms", "20", "--view", "System"},
            kLimitSeconds);
        EXPECT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.mention), std::string::npos) << c.what << ": " << run.err;
        // The silent stub uses up the 3000 ms wait for a reply, and the bound leaves room for that
        // plus starting and ending the run.
        EXPECT_LT(run.seconds, 10.0) << c.what;
    }
}

} // namespace
