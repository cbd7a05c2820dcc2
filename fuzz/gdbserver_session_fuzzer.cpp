// Fuzzes a whole session of corvane-host's GDB server in process: the
// plug-in linked in, a live target attached to an in-process board that
// holds a small kernel (tests/gdbserver/in_process_server.h), and the
// debugger's side from the input; optionally the board turns hostile once the
// debugger is attached, with replies the input scripts.
//
// The input: a flags byte, then the debugger's part and, after the first NUL
// byte, the board's script.
//   flags    bit 0: the board offers no-acknowledgement mode; bit 1: it has
//            no target description; bit 2: its memory reads all zeros (no
//            kernel found yet); bits 4..7: Ctrl-C from the N-th time the
//            server asks for it (0: never).
//   debugger one packet a line, framed by the harness, or, after a '!',
//            bytes sent as they are (the interrupt byte, broken framing).
//   script   one rule a line: a request prefix, then TAB-separated replies
//            that answer every request beginning with it (none: silence).
// Nothing waits: the debugger goes away once its part is read. The server's
// promises: its every packet to the debugger is well framed, and the session
// ends with one line that says why.
#include "fuzz_input.h"
#include "in_process_server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kNoAckFlag = 0x01;
constexpr uint8_t kNoDescriptionFlag = 0x02;
constexpr uint8_t kBlankFlag = 0x04;
constexpr unsigned kCtrlCShift = 4;
constexpr char kRawMark = '!';
constexpr char kReplySeparator = '\t';

unsigned askedForCtrlC = 0;
unsigned ctrlCFrom = 0;

bool CtrlC() {
    return ctrlCFrom != 0 && ++askedForCtrlC >= ctrlCFrom;
}

struct Rule {
    std::string prefix;
    std::vector<std::string> replies;
};

std::vector<Rule> Rules(const std::string& script) {
    std::vector<Rule> rules;
    for (const std::string& line : Split(script, '\n')) {
        std::vector<std::string> fields = Split(line, kReplySeparator);
        if (!fields[0].empty()) {
            rules.push_back({fields[0], std::vector<std::string>(fields.begin() + 1, fields.end())});
        }
    }
    return rules;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t end = input.find('\0');
    std::string debugger = input.substr(0, end);
    std::vector<Rule> rules = Rules(end == std::string::npos ? "" : input.substr(end + 1));

    askedForCtrlC = 0;
    ctrlCFrom = flags >> kCtrlCShift;
    InProcessServer::Options options;
    options.board.offersNoAck = (flags & kNoAckFlag) != 0;
    options.board.describesRegisters = (flags & kNoDescriptionFlag) == 0;
    options.board.blankMemory = (flags & kBlankFlag) != 0;
    options.interrupted = &CtrlC;
    InProcessServer server(options);
    if (!server.Failure().empty()) {
        return 0;
    }
    server.Board().SetScript([&rules](const std::string& request) -> std::optional<std::vector<std::string>> {
        for (const Rule& rule : rules) {
            if (request.compare(0, rule.prefix.size(), rule.prefix) == 0) {
                return rule.replies;
            }
        }
        return std::nullopt;
    });
    for (const std::string& line : Split(debugger, '\n')) {
        if (!line.empty() && line[0] == kRawMark) {
            server.Debugger().SendRaw(line.substr(1));
        } else {
            server.Debugger().Send(line);
        }
    }
    ServeResult result = server.Finish();
    Check(!result.reason.empty() && result.reason.find('\n') == std::string::npos);
    for (const std::string& packet : server.Debugger().Take()) {
        Check(packet != InProcessDebugger::kBadChecksum);
    }
    return 0;
}
