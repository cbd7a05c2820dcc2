// What a stop costs the target with the stop's cache, on QEMU: the demo
// firmware and a kernel of 64 tasks, every stop's memory and register
// requests as corvane-host counts them (--stats), for all eight views and
// for the Tasks view alone. The first stop is left out: it reads the parts of
// the program's flash that the opening of the views did not, to check them
// against the file.
//
// QEMU's packets carry at most 2,046 bytes of memory: the 64 tasks' control
// blocks (2,424 bytes) take two requests. A stop inside an interrupt handler
// costs one request more, for the main stack the running task then uses.
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"

#include <cstdio>

namespace {

constexpr unsigned kStops = 4;
constexpr unsigned kLimitSeconds = 60;
// Every field the eight views show on the demo firmware lies in two runs of
// 1,343 bytes together (gaps included).
constexpr unsigned long kDemoFloorBytes = 1343;
constexpr char kTarget[] = "\"target\":{\"memoryRequests\":";

struct Requests {
    unsigned long memory = 0;
    unsigned long bytes = 0;
    unsigned long registers = 0;
};

// Each stop's requests, from corvane-host's JSON lines.
std::vector<Requests> StopRequests(const std::string& out) {
    std::vector<Requests> stops;
    for (size_t at = out.find(kTarget); at != std::string::npos; at = out.find(kTarget, at + 1)) {
        Requests requests;
        if (std::sscanf(out.c_str() + at + sizeof kTarget - 1,
                        "%lu,\"memoryBytes\":%lu,\"registerRequests\":%lu", &requests.memory, &requests.bytes,
                        &requests.registers) == 3) {
            stops.push_back(requests);
        }
    }
    return stops;
}

TEST(QemuCache, AStopCostsAtMostThreeMemoryRequestsAndOneRegisterRequest) {
    SKIP_WITHOUT_QEMU();
    struct Case {
        const char* what;
        std::string elf;
        std::vector<std::string> views;
        unsigned long memory;
        unsigned long bytes; // 0: not bounded here
    } cases[] = {
        {"the demo firmware, all views", kFirmwareElf, {}, 3, 2 * kDemoFloorBytes},
        {"the demo firmware, Tasks", kFirmwareElf, {"--view", "Tasks"}, 2, 2 * kDemoFloorBytes},
        {"64 tasks, all views", kManyTasksElf, {}, 3, 0},
        {"64 tasks, Tasks", kManyTasksElf, {"--view", "Tasks"}, 3, 0},
    };
    for (const Case& c : cases) {
        Emulator emulator(c.elf, Emulator::Start::kRunning);
        ASSERT_TRUE(emulator.Started()) << c.what;
        std::vector<std::string> args = {"--elf",    c.elf,  "--gdb",   emulator.Address(),
                                         "--run-ms", "50",   "--stops", std::to_string(kStops),
                                         "--format", "json", "--stats"};
        args.insert(args.end(), c.views.begin(), c.views.end());
        HostRun run = RunCorvaneHost(args, kLimitSeconds);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        std::vector<Requests> stops = StopRequests(run.out);
        ASSERT_EQ(stops.size(), kStops) << c.what << "\n" << run.out;
        for (size_t stop = 1; stop < stops.size(); ++stop) {
            EXPECT_LE(stops[stop].memory, c.memory) << c.what << ", stop " << stop + 1;
            EXPECT_EQ(stops[stop].registers, 1u) << c.what << ", stop " << stop + 1;
            if (c.bytes != 0) {
                EXPECT_LE(stops[stop].bytes, c.bytes) << c.what << ", stop " << stop + 1;
            }
        }
    }
}

} // namespace
