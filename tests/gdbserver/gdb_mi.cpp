/*
 * Drives one GDB process through its machine interface and turns its text into results. Command
 * writes a request and uses Await to find the answer, while Threads parses a thread list from such
 * an answer. Both waits share read_, the place in the output up to which text has been consumed.
 */
#include "gdb_mi.h"

#include <regex>

namespace {
const std::string kGdb = CORVANE_GDB;
constexpr unsigned kExitMs = 5000;
} // namespace

MiGdb::MiGdb(const std::string& elf)
    : gdb_({kGdb, "--interpreter=mi3", "-q", "-nx", "-iex", "set pagination off", "-iex", "set mi-async on",
            elf},
           true, true) {}

MiGdb::~MiGdb() {
    gdb_.Write("-gdb-exit\n");
    gdb_.Finish(kExitMs);
}

std::string MiGdb::Command(const std::string& command, unsigned limitMs) {
    // GDB repeats the number before its result: "7-thread-info" is answered by "7^done". Records
    // ahead of that line are consumed too, so a later Await cannot find them.
    std::string token = std::to_string(++token_);
    size_t from = gdb_.Out().size();
    if (!gdb_.Write(token + command + "\n") || Await(token + "^", limitMs).empty()) {
        return "";
    }
    return gdb_.Out().substr(from, read_ - from);
}

std::string MiGdb::Await(const std::string& text, unsigned limitMs) {
    if (gdb_.AwaitOutputLineAfter(read_, text, limitMs).empty()) {
        return "";
    }
    const std::string& out = gdb_.Out();
    size_t end = out.find('\n', out.find(text, read_)); // the line is whole: it has its end
    std::string said = out.substr(read_, end - read_);
    read_ = end;
    return said;
}

std::vector<MiGdb::Thread> MiGdb::Threads(const std::string& result) {
    static const std::regex thread(
        R"re(\{id="(\d+)",target-id="([^"]*)"(?:,details="([^"]*)")?(?:,name="([^"]*)")?)re");
    std::vector<Thread> threads;
    for (std::sregex_iterator at(result.begin(), result.end(), thread), end; at != end; ++at) {
        const std::smatch& match = *at;
        // Name is group 4 and details group 3; an absent one becomes an empty string.
        threads.push_back({static_cast<unsigned>(std::stoul(match[1])), match[2], match[4], match[3]});
    }
    return threads;
}
