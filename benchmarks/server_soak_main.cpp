// corvane-host --serve-gdb through a long debugging session against the
// scripted target (see tests/gdbserver/server_soak.h): its resident memory
// every so many stops, and how many stops it served a second. scripts/soak-bench
// builds and runs it.
//
// Usage: server-soak [STOPS [EVERY]]   (20000 stops, a sample every 1000)
#include "gdbserver/server_soak.h"

#include "real/real_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned kDefaultStops = 20000;
constexpr unsigned kDefaultEvery = 1000;
constexpr unsigned long kMaxCount = 10000000;
constexpr int kUsage = 2;

bool Count(const char* text, unsigned& value) {
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || parsed == 0 || parsed > kMaxCount) {
        return false;
    }
    value = static_cast<unsigned>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    unsigned stops = kDefaultStops;
    unsigned every = kDefaultEvery;
    if (argc > 3 || (argc > 1 && !Count(argv[1], stops)) || (argc > 2 && !Count(argv[2], every))) {
        std::fprintf(stderr, "usage: server-soak [STOPS [EVERY]]\n");
        return kUsage;
    }
    if (kFirmwareElf.empty()) {
        std::fprintf(stderr, "server-soak: the demo firmware was not built (arm-none-eabi-gcc is missing)\n");
        return EXIT_FAILURE;
    }
    ServerSoak soak;
    std::string why;
    if (!soak.Start(why)) {
        std::fprintf(stderr, "server-soak: %s\n", why.c_str());
        return EXIT_FAILURE;
    }
    long firstKb = -1;
    long lastKb = -1;
    auto started = std::chrono::steady_clock::now();
    bool ran = soak.Run(
        stops, every,
        [&](unsigned served, long residentKb) {
            firstKb = firstKb < 0 ? residentKb : firstKb;
            lastKb = residentKb;
            std::printf("stop %u: corvane-host holds %ld kB\n", served, residentKb);
            std::fflush(stdout);
            return true;
        },
        why);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!ran || !soak.End(why)) {
        std::fprintf(stderr, "server-soak: %s\n", why.c_str());
        return EXIT_FAILURE;
    }
    std::printf("%u stops in %.1f s (%.0f a second); resident memory %ld kB at stop %u, %ld kB at stop %u "
                "(%+ld kB)\n",
                stops, seconds, stops / seconds, firstKb, every < stops ? every : stops, lastKb, stops,
                lastKb - firstKb);
    return EXIT_SUCCESS;
}
