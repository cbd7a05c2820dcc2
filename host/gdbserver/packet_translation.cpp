/*
 * These functions test and edit packet text and keep no state. IsSignalStop guards those that cut
 * a stop reply at fixed offsets, so other replies come back unchanged, or as -1 from StopSignal.
 * Resume requests are split at semicolons into actions, and a colon parts an action from its
 * thread id.
 */
#include "packet_translation.h"

#include "rsp_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kThreadKey[] = "thread:";
constexpr char kVCont[] = "vCont;";
constexpr size_t kSignalDigits = 2;
constexpr size_t kMaxIdDigits = 8;
constexpr char kResumeLetters[] = "cCsS";
constexpr char kStepLetters[] = "sS";
constexpr char kVContStepLetters[] = "sSr"; // step, step with a signal, range step

// Leaves `id` untouched on failure. Eight digits at most keep the value within 32 bits, so the
// cast loses nothing.
bool ParseHexId(const std::string& digits, uint32_t& id) {
    if (digits.empty() || digits.size() > kMaxIdDigits || !IsHex(digits)) {
        return false;
    }
    id = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// The actions of "vCont;ACTION[:TID];...".
std::vector<std::string> VContActions(const std::string& request) {
    std::vector<std::string> actions;
    // The array's size includes its terminating null, hence the - 1. "vCont;s:5;c" gives "s:5" and
    // "c"; two semicolons in a row give an empty action, which IsStepAction turns down.
    for (size_t at = sizeof kVCont - 1; at < request.size();) {
        size_t end = request.find(';', at);
        end = end == std::string::npos ? request.size() : end;
        actions.push_back(request.substr(at, end - at));
        at = end + 1;
    }
    return actions;
}

bool IsStepAction(const std::string& action) {
    return !action.empty() && std::string(kVContStepLetters).find(action[0]) != std::string::npos;
}

} // namespace

// The process part is dropped: "p1.5" gives kOne with id 5, "p1.0" gives kAny and "p1" alone kAll.
// Text that is neither "-1" nor one to eight hex digits stays kBad.
ThreadId ParseThreadId(const std::string& text) {
    ThreadId parsed;
    std::string thread = text;
    if (!thread.empty() && thread[0] == 'p') {
        size_t dot = thread.find('.');
        thread = dot == std::string::npos ? "-1" : thread.substr(dot + 1);
    }
    if (thread == "-1") {
        parsed.kind = ThreadId::kAll;
    } else if (ParseHexId(thread, parsed.id)) {
        parsed.kind = parsed.id == 0 ? ThreadId::kAny : ThreadId::kOne;
    }
    return parsed;
}

std::string ThreadIdText(uint32_t id) {
    return HexNumber(id);
}

// An 'S' reply must be exactly three characters, such as "S05"; a 'T' reply may go on with pairs
// after its two digits.
bool IsSignalStop(const std::string& reply) {
    return reply.size() >= 1 + kSignalDigits && (reply[0] == 'S' || reply[0] == 'T') &&
           IsHex(reply.substr(1, kSignalDigits)) && (reply[0] == 'T' || reply.size() == 1 + kSignalDigits);
}

int StopSignal(const std::string& reply) {
    if (!IsSignalStop(reply)) {
        return -1;
    }
    return static_cast<int>(std::strtoul(reply.substr(1, kSignalDigits).c_str(), nullptr, 16));
}

std::string WithSignal(const std::string& reply, int signal) {
    if (!IsSignalStop(reply)) {
        return reply;
    }
    char digits[kSignalDigits + 1];
    // The mask keeps the number to two digits, which the buffer and the reply's fixed layout both
    // rely on.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(signal) & 0xFF);
    return reply.substr(0, 1) + digits + reply.substr(1 + kSignalDigits);
}

// The 'S' form has no room for pairs, so the result is a 'T' reply either way: "T05thread:1;06:0;"
// becomes "T05thread:ID;06:0;", with the new thread first.
std::string NameStopThread(const std::string& reply, uint32_t thread) {
    if (!IsSignalStop(reply)) {
        return reply;
    }
    std::string named = "T" + reply.substr(1, kSignalDigits) + kThreadKey + ThreadIdText(thread) + ";";
    // The target's pairs "key:value;" follow, without its own thread.
    std::string pairs = reply[0] == 'T' ? reply.substr(1 + kSignalDigits) : "";
    size_t at = 0;
    while (at < pairs.size()) {
        size_t end = pairs.find(';', at);
        // The pair keeps its semicolon; a last pair without one runs to the end of the text.
        std::string pair = pairs.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        if (pair.compare(0, sizeof kThreadKey - 1, kThreadKey) != 0) {
            named += pair;
        }
        at = end == std::string::npos ? pairs.size() : end + 1;
    }
    return named;
}

// A signal belongs to the action and stays: "vCont;C05:5;c" gives "vCont;C05".
std::string ResumeForTarget(const std::string& request) {
    if (request.compare(0, sizeof kVCont - 1, kVCont) != 0) {
        return request;
    }
    std::string actions = request.substr(sizeof kVCont - 1);
    std::string first = actions.substr(0, actions.find(';'));
    return kVCont + first.substr(0, first.find(':'));
}

// The query "vCont?" is no resume: it lacks the prefix's semicolon, and 'v' is not among the
// resume letters.
bool IsResume(const std::string& request) {
    if (request.compare(0, sizeof kVCont - 1, kVCont) == 0) {
        return true;
    }
    return !request.empty() && std::string(kResumeLetters).find(request[0]) != std::string::npos;
}

// Whole hex pairs after the 'O' make the length odd, so the two characters of "OK" fail.
bool IsConsoleOutput(const std::string& reply) {
    return reply.size() > 1 && reply[0] == 'O' && reply.size() % 2 == 1 && IsHex(reply.substr(1));
}

bool IsStep(const std::string& request) {
    if (request.compare(0, sizeof kVCont - 1, kVCont) != 0) {
        return !request.empty() && std::string(kStepLetters).find(request[0]) != std::string::npos;
    }
    std::vector<std::string> actions = VContActions(request);
    return std::any_of(actions.begin(), actions.end(), IsStepAction);
}

ThreadId SteppedThread(const std::string& request) {
    ThreadId stepped;
    // Set explicitly because a new ThreadId is kBad. The first step action with a colon decides
    // the result, even if its id turns out to be kBad.
    stepped.kind = ThreadId::kAll;
    if (request.compare(0, sizeof kVCont - 1, kVCont) != 0) {
        return stepped;
    }
    for (const std::string& action : VContActions(request)) {
        size_t colon = action.find(':');
        if (IsStepAction(action) && colon != std::string::npos) {
            return ParseThreadId(action.substr(colon + 1));
        }
    }
    return stepped;
}
