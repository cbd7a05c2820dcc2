#include "request_effect.h"

#include <cstdlib>

namespace {

enum class Parse {
    kNone,       // the effect is the rule's
    kWrite,      // "Maddr,length:..." or "Xaddr,length:...": a memory write of that range
    kBreakpoint, // "Z0,addr,kind" or "z0,addr,kind": a software breakpoint of `kind` bytes
};

struct RequestRule {
    const char* prefix;
    bool whole; // the request is the prefix itself, not just begins with it
    RequestEffect::Kind kind;
    RequestEffect::ReadOnly readOnly;
    Parse parse;
};

using Effect = RequestEffect;

// First match wins. A request that matches none may change anything.
constexpr RequestRule kRules[] = {
    // prefix, whole, kind, readOnly, parse
    {"m", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"x", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"g", true, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"p", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"?", true, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"H", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"T", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"vCont?", true, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"vMustReplyEmpty", true, Effect::kNothing, Effect::kNone, Parse::kNone},
    // A monitor command may do anything, a flash write included.
    {"qRcmd,", false, Effect::kTarget, Effect::kAllReadOnly, Parse::kNone},
    {"q", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"QStartNoAckMode", true, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"QThreadEvents:", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"QPassSignals:", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"QProgramSignals:", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"vFlash", false, Effect::kTarget, Effect::kAllReadOnly, Parse::kNone},
    {"M", false, Effect::kTarget, Effect::kRange, Parse::kWrite},
    {"X", false, Effect::kTarget, Effect::kRange, Parse::kWrite},
    // A software breakpoint may be an instruction the server writes: the
    // debugger's own patch, which it hides from its user (GDB shows the bytes
    // an inserted breakpoint covers as they were), not a change of the
    // program. The other kinds are the debug unit's, not memory's.
    {"Z0,", false, Effect::kBytes, Effect::kNone, Parse::kBreakpoint},
    {"z0,", false, Effect::kBytes, Effect::kNone, Parse::kBreakpoint},
    {"Z", false, Effect::kNothing, Effect::kNone, Parse::kNone},
    {"z", false, Effect::kNothing, Effect::kNone, Parse::kNone},
};

// A hex number of up to 8 digits from `at` to the character `end`; `at` moves past it.
bool HexField(const std::string& text, size_t& at, char end, uint32_t& value) {
    size_t stop = text.find(end, at);
    constexpr size_t kMaxDigits = 8;
    if (stop == std::string::npos || stop == at || stop - at > kMaxDigits) {
        return false;
    }
    char* parsed = nullptr;
    std::string digits = text.substr(at, stop - at);
    value = static_cast<uint32_t>(std::strtoul(digits.c_str(), &parsed, 16));
    at = stop + 1;
    return *parsed == '\0';
}

} // namespace

RequestEffect EffectOf(const std::string& payload) {
    for (const RequestRule& rule : kRules) {
        const bool matches = rule.whole ? payload == rule.prefix : payload.rfind(rule.prefix, 0) == 0;
        if (!matches) {
            continue;
        }
        RequestEffect effect;
        effect.kind = rule.kind;
        effect.readOnly = rule.readOnly;
        bool parsed = true;
        if (rule.parse == Parse::kWrite) {
            size_t at = 1;
            parsed = HexField(payload, at, ',', effect.address) && HexField(payload, at, ':', effect.length);
        } else if (rule.parse == Parse::kBreakpoint) {
            // The kind ends the request or comes before its conditions (";X...").
            size_t at = 3;
            const std::string ended = payload + ";";
            parsed = HexField(ended, at, ',', effect.address) && HexField(ended, at, ';', effect.length);
        }
        if (!parsed) {
            // Bytes this host cannot place: any of them may have changed.
            effect.kind = RequestEffect::kTarget;
            effect.readOnly = RequestEffect::kAllReadOnly;
        }
        return effect;
    }
    RequestEffect anything;
    anything.kind = RequestEffect::kTarget;
    return anything;
}
