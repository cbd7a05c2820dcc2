/*
 * Turns the text of a monitor command into a request and builds the texts and packets that answer
 * it. Parsing trims the text, checks the first word, then looks for a command word of its own
 * before it takes the rest as a view's label. The functions share only constants and keep no
 * state, so they can be called in any order; file names are left unchecked by the parser and have
 * to go through IsPlainFileName.
 */
#include "monitor_command.h"

#include "rsp_text.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char kCommandWord[] = "corvane";
constexpr char kHelpWord[] = "help";
constexpr char kQuotes[] = "\"'";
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
// Matched against the lowercased first word after "corvane", so the words here have to be
// lowercase. A view whose label is one of them can still be asked for in quotes: the quotes are
// part of the word when it is compared.
constexpr CommandWord kCommandWords[] = {
    {"json", MonitorRequest::kJson}, // json VIEW: the view as one line of JSON
    {"dump", MonitorRequest::kDump}, // dump FILE: the stop saved as a dump
};

std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 127 may be.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(kWhitespace);
    if (start == std::string::npos) {
        return "";
    }
    // A character that isn't whitespace was found above, so the search from the end finds one too;
    // "  ab " gives start 2, last 3 and a length of 2.
    return text.substr(start, text.find_last_not_of(kWhitespace) + 1 - start);
}

// A view's label as the user may write it: in quotes, with runs of spaces
// between its words; as the views name themselves, with one space.
std::string Label(const std::string& written) {
    std::string text = Trimmed(written);
    // Quotes go only as a matching pair, and a lone quote stays. The '\0' test is needed because
    // strchr also finds the terminator of kQuotes, which would make a text between two zero bytes
    // count as quoted.
    if (text.size() >= 2 && text.front() == text.back() && text.front() != '\0' &&
        std::strchr(kQuotes, text.front()) != nullptr) {
        text = Trimmed(text.substr(1, text.size() - 2));
    }
    std::string label;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of(kWhitespace, at);
        // For the last word `end` is npos, and substr cuts the oversized length to what is left.
        label += (label.empty() ? "" : " ") + text.substr(at, end - at);
        // The text is trimmed, so whitespace is always followed by another word and `at` never
        // becomes npos here.
        at = end == std::string::npos ? text.size() : text.find_first_not_of(kWhitespace, end);
    }
    return label;
}

} // namespace

MonitorRequest ParseMonitorCommand(const std::string& command) {
    MonitorRequest request;
    std::string text = Trimmed(command);
    // Only "help" alone is taken; "help" with an argument stays kNotOurs and goes to the target.
    if (Lower(text) == kHelpWord) {
        request.kind = MonitorRequest::kHelp;
        return request;
    }
    size_t wordEnd = text.find_first_of(kWhitespace);
    if (Lower(text.substr(0, wordEnd)) != kCommandWord) {
        return request;
    }
    request.label = wordEnd == std::string::npos ? "" : Trimmed(text.substr(wordEnd));
    // A first guess, which the command words below may replace: "corvane json Tasks" is kView with
    // "json Tasks" here, then kJson with "Tasks".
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
    // A file name keeps its quotes and inner spaces, so that IsPlainFileName judges what the user
    // really wrote.
    if (request.kind != MonitorRequest::kDump) {
        request.label = Label(request.label);
    }
    return request;
}

std::string HelpText() {
    return "corvane-host's commands:\n"
           "  monitor corvane             list the views (the plug-in's and corvane-host's own)\n"
           "  monitor corvane VIEW        print a view as corvane-host shows it (e.g. monitor corvane "
           "Tasks)\n"
           "  monitor corvane json VIEW   the view as one line of JSON\n"
           "  monitor corvane dump FILE   save the stop as a dump in the folder corvane-host runs in\n"
           "the target's own commands:\n";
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
    // Refusing a leading '.' rules out "." and ".." too; '/' fails the character test below, so a
    // name can't lead into another folder.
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
    // One character goes to the 'O' and two digits to each byte: 400 gives 199 bytes, a packet of
    // 399. Below 3 the step stays 1, since a step of 0 would keep the loop from ever advancing.
    size_t perPacket = maxPayload < kMinConsolePayload ? 1 : (maxPayload - 1) / 2;
    std::vector<std::string> packets;
    for (size_t at = 0; at < text.size(); at += perPacket) {
        packets.push_back(kConsoleOutput + EncodeHex(text.substr(at, perPacket)));
    }
    return packets;
}
