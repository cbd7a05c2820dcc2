/*
 * Brings up target, server process and client in that order, each step needing the one before, and
 * picks the server's closing message out of its standard error.
 */
#include "server_rig.h"

#include "real/real_fixture.h"

#include <cstdlib>

namespace {
constexpr char kWaiting[] = "waiting for GDB on 127.0.0.1:";
} // namespace

bool ServerRig::Start(std::string& why, const std::vector<std::string>& extra) {
    if (!target.Ready(why)) {
        return false;
    }
    std::vector<std::string> args = {CORVANE_HOST_PATH, "--elf",       kFirmwareElf, "--gdb",
                                     target.Address(),  "--serve-gdb", "0",          "--one-session"};
    args.insert(args.end(), extra.begin(), extra.end());
    host = std::make_unique<ChildProcess>(args);
    std::string line = host->AwaitErrorLine(kWaiting, kStartMs);
    size_t at = line.find(kWaiting);
    if (at == std::string::npos) {
        why = "corvane-host did not start to listen: " + host->Err();
        return false;
    }
    // sizeof counts the terminating NUL, so the 1 taken off lands the parse on the port's first
    // digit.
    port_ = static_cast<uint16_t>(std::strtoul(line.c_str() + at + sizeof kWaiting - 1, nullptr, 10));
    if (!client.Connect(port_)) {
        why = "cannot connect to corvane-host on port " + std::to_string(port_);
        return false;
    }
    return true;
}

std::string ServerRig::LastErrorLine() const {
    std::string err = host->Err();
    // Trailing newlines go first, or the search below would stop at the final one and return an
    // empty string: "a\nb\n" gives "b".
    while (!err.empty() && err.back() == '\n') {
        err.pop_back();
    }
    size_t start = err.rfind('\n');
    return start == std::string::npos ? err : err.substr(start + 1);
}
