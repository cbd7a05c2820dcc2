#include "gdb_mi.h"

namespace {
const std::string kGdb = CORVANE_GDB;
constexpr unsigned kExitMs = 5000;
} // namespace

MiGdb::MiGdb(const std::string& elf)
    : gdb_({kGdb, "--interpreter=mi3", "-q", "-nx", "-iex", "set pagination off", elf}, true, true) {}

MiGdb::~MiGdb() {
    gdb_.Write("-gdb-exit\n");
    gdb_.Finish(kExitMs);
}

std::string MiGdb::Command(const std::string& command, unsigned limitMs) {
    std::string token = std::to_string(++token_);
    size_t from = gdb_.Out().size();
    if (!gdb_.Write(token + command + "\n") || Await(token + "^", limitMs).empty()) {
        return "";
    }
    return gdb_.Out().substr(from, read_ - from);
}

std::string MiGdb::Await(const std::string& text, unsigned limitMs) {
    std::string line = gdb_.AwaitOutputLineAfter(read_, text, limitMs);
    if (line.empty()) {
        return "";
    }
    size_t end = gdb_.Out().find(line, read_) + line.size();
    std::string said = gdb_.Out().substr(read_, end - read_);
    read_ = end;
    return said;
}
