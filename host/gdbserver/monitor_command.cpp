#include "monitor_command.h"

#include "rsp_text.h"

#include <cctype>

namespace {

constexpr char kCommandWord[] = "corvane";
constexpr size_t kMaxFileName = 255;
constexpr char kWhitespace[] = " \t\r\n";
constexpr char kConsoleOutput = 'O';
constexpr size_t kMinConsolePayload = 3; // 'O' and one byte's two digits

// The words after "corvane" that name a command of their own, with what
// follows them as its argument.
struct CommandWord {
    const char* word;
    MonitorRequest::Kind kind;
};
constexpr CommandWord kCommandWords[] = {
    {"json", MonitorRequest::kJson}, // json VIEW: the view as one line of JSON
    {"dump", MonitorRequest::kDump}, // dump FILE: the stop saved as a dump
};

std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(kWhitespace);
    if (start == std::string::npos) {
        return "";
    }
    return text.substr(start, text.find_last_not_of(kWhitespace) + 1 - start);
}

} // namespace

MonitorRequest ParseMonitorCommand(const std::string& command) {
    MonitorRequest request;
    std::string text = Trimmed(command);
    size_t wordEnd = text.find_first_of(kWhitespace);
    if (Lower(text.substr(0, wordEnd)) != kCommandWord) {
        return request;
    }
    request.label = wordEnd == std::string::npos ? "" : Trimmed(text.substr(wordEnd));
    request.kind = request.label.empty() ? MonitorRequest::kList : MonitorRequest::kView;
    size_t argumentAt = request.label.find_first_of(kWhitespace);
    std::string word = Lower(request.label.substr(0, argumentAt));
    for (const CommandWord& named : kCommandWords) {
        if (word == named.word) {
            request.kind = named.kind;
            request.label = argumentAt == std::string::npos ? "" : Trimmed(request.label.substr(argumentAt));
            break;
        }
    }
    return request;
}

std::string ViewListText(const std::string& pluginNames, const std::string& hostNames) {
    return "CorvaneLite views: " + pluginNames + "\ncorvane-host's views: " + hostNames +
           "\nusage: monitor corvane VIEW (e.g. monitor corvane Tasks); "
           "monitor corvane json VIEW (the view as one line of JSON); monitor corvane dump FILE (the stop "
           "saved as a dump)\n";
}

std::string UnknownViewText(const std::string& wanted, const std::string& names) {
    return "corvane: no view '" + Shown(wanted) + "' (the views are: " + names + ")\n";
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxFileName || name[0] == '.' || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-' &&
            c != '+') {
            return false;
        }
    }
    return true;
}

std::string DumpNameText(const std::string& name) {
    return "corvane: no dump: '" + Shown(name) +
           "' is not a plain file name (letters, digits, '.', '_', '-', '+'; the dump goes into the folder "
           "corvane-host runs in)\nusage: monitor corvane dump FILE\n";
}

std::vector<std::string> ConsoleOutputPackets(const std::string& text, size_t maxPayload) {
    size_t perPacket = maxPayload < kMinConsolePayload ? 1 : (maxPayload - 1) / 2;
    std::vector<std::string> packets;
    for (size_t at = 0; at < text.size(); at += perPacket) {
        packets.push_back(kConsoleOutput + EncodeHex(text.substr(at, perPacket)));
    }
    return packets;
}
