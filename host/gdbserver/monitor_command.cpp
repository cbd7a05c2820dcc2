#include "monitor_command.h"

#include "rsp_text.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char kCommandWord[] = "corvane";
constexpr char kHelpWord[] = "help";
constexpr char kQuotes[] = "\"'";
constexpr char kWhitespace[] = " \t\r\n";
constexpr char kConsoleOutput = 'O';
constexpr size_t kMinConsolePayload = 3; // 'O' and one byte's two digits
constexpr int kBitsPerHexDigit = 4;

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

// A label as the user may write it: in quotes, with runs of spaces between
// its words; as the views name themselves, with one space.
std::string Label(const std::string& written) {
    std::string text = Trimmed(written);
    if (text.size() >= 2 && text.front() == text.back() && text.front() != '\0' &&
        std::strchr(kQuotes, text.front()) != nullptr) {
        text = Trimmed(text.substr(1, text.size() - 2));
    }
    std::string label;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of(kWhitespace, at);
        label += (label.empty() ? "" : " ") + text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : text.find_first_not_of(kWhitespace, end);
    }
    return label;
}

} // namespace

MonitorRequest ParseMonitorCommand(const std::string& command) {
    MonitorRequest request;
    std::string text = Trimmed(command);
    if (Lower(text) == kHelpWord) {
        request.kind = MonitorRequest::kHelp;
        return request;
    }
    size_t wordEnd = text.find_first_of(kWhitespace);
    if (Lower(text.substr(0, wordEnd)) != kCommandWord) {
        return request;
    }
    request.label = wordEnd == std::string::npos ? "" : Label(text.substr(wordEnd));
    request.kind = request.label.empty() ? MonitorRequest::kList : MonitorRequest::kView;
    return request;
}

std::string HelpText() {
    return "corvane-host's commands:\n"
           "  monitor corvane          list the views of the CorvaneLite plug-in\n"
           "  monitor corvane VIEW     print a view as corvane-host shows it (e.g. monitor corvane Tasks)\n"
           "the target's own commands:\n";
}

std::string ViewListText(const std::string& names) {
    return "CorvaneLite views: " + names + "\nusage: monitor corvane VIEW (e.g. monitor corvane Tasks)\n";
}

std::string UnknownViewText(const std::string& wanted, const std::string& names) {
    return "corvane: no view '" + Shown(wanted) + "' (the views are: " + names + ")\n";
}

std::vector<std::string> ConsoleOutputPackets(const std::string& text, size_t maxPayload) {
    size_t perPacket = maxPayload < kMinConsolePayload ? 1 : (maxPayload - 1) / 2;
    std::vector<std::string> packets;
    for (size_t at = 0; at < text.size(); at += perPacket) {
        packets.push_back(kConsoleOutput + EncodeHex(text.substr(at, perPacket)));
    }
    return packets;
}

bool DecodeHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0 || !IsHex(hex)) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(HexDigit(hex[i]) << kBitsPerHexDigit | HexDigit(hex[i + 1]));
    }
    return true;
}

std::string EncodeHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> kBitsPerHexDigit];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}
