/*
 * Turns the text of a context layout into a ContextLayout, taking that text from the shipped
 * layouts or from a file. Parser goes through it a line at a time: Statement cuts a line into
 * words and passes them to the handler for its keyword, and the handlers fill layout_ and mark in
 * named_, saved_ and framed_ what has been seen. Rules that span several statements wait for
 * Complete, because "saved" and "frame" may come in either order after the "layout" line. The
 * first failure ends the parse, and its message travels through error_ to the caller.
 */
#include "context/context_layout.h"

#include "context/shipped_layouts.h"
#include "input/input_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

constexpr char kComment = '#';
constexpr char kRangeMark = '-';
constexpr unsigned kCoreSaved[] = {4, 5, 6, 7, 8, 9, 10, 11}; // the registers a frame leaves to the port
constexpr unsigned kFpSavedFirst = 16;                        // s16 to s31
constexpr unsigned kFpSavedLast = 31;

struct Frames {
    const char* name;
    ContextLayout::Frame frame;
};
// The messages in Frame and Complete spell these words out by hand, so a new entry here needs them
// changed too.
constexpr Frames kFrames[] = {
    {"standard", ContextLayout::Frame::kStandard},
    {"extended", ContextLayout::Frame::kExtended},
    {context_layout::kExcReturn, ContextLayout::Frame::kExcReturn},
};

// "r7" gives 'r' and 7; false for anything else.
bool RegisterNumber(const std::string& word, char& bank, unsigned& number) {
    // With at most two digits after the letter, and nothing but digits let through by the loop,
    // stoul below can neither overflow nor throw.
    if (word.size() < 2 || word.size() > 3 || (word[0] != 'r' && word[0] != 's')) {
        return false;
    }
    for (size_t i = 1; i < word.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(word[i])) == 0) {
            return false;
        }
    }
    // A single zero is a proper spelling, so "r0" passes here; PortSavedRegister turns it down
    // later, with a message that gives the reason.
    if (word.size() == 3 && word[1] == '0') {
        return false; // "r05"
    }
    bank = word[0];
    number = static_cast<unsigned>(std::stoul(word.substr(1)));
    return true;
}

// A register the port saves itself: r4 to r11 or s16 to s31.
bool PortSavedRegister(char bank, unsigned number) {
    if (bank == 's') {
        return number >= kFpSavedFirst && number <= kFpSavedLast;
    }
    for (unsigned saved : kCoreSaved) {
        if (number == saved) {
            return true;
        }
    }
    return false;
}

// The state of one parse. Nothing in it is ever reset, so each text needs a new Parser, which
// ParseContextLayout provides.
class Parser {
public:
    std::optional<ContextLayout> Parse(const std::string& text, std::string& error) {
        if (text.size() > context_layout::kMaxTextBytes) {
            error = "is larger than " + std::to_string(context_layout::kMaxTextBytes) + " bytes";
            return std::nullopt;
        }
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            ++line_;
            // Without a '#', find returns npos and substr keeps the whole line; with one, a
            // statement in front of the comment still counts.
            if (!Statement(line.substr(0, line.find(kComment)))) {
                error = "line " + std::to_string(line_) + ": " + error_;
                return std::nullopt;
            }
        }
        // What Complete finds wrong concerns the text as a whole, so its message carries no line
        // number.
        if (!Complete()) {
            error = error_;
            return std::nullopt;
        }
        return layout_;
    }

private:
    // Returns false so that a handler can record its message and fail in one return statement.
    bool Fail(const std::string& what) {
        error_ = what;
        return false;
    }

    bool Statement(const std::string& line) {
        std::istringstream words(line);
        std::string keyword;
        // A blank line or one with just a comment is no statement. Extraction skips all white
        // space, a trailing carriage return included, so text with CR LF line ends parses as well.
        if (!(words >> keyword)) {
            return true;
        }
        std::vector<std::string> rest;
        for (std::string word; words >> word;) {
            rest.push_back(word);
        }
        if (keyword == "layout") {
            return Name(rest);
        }
        // Tested after the "layout" branch, so that the naming line itself gets through; any other
        // statement before it fails here.
        if (!named_) {
            return Fail("a layout begins with \"layout NAME\"");
        }
        if (keyword == "saved") {
            return Saved(rest);
        }
        if (keyword == "frame") {
            return Frame(rest);
        }
        return Fail("unknown statement \"" + keyword + "\" (layout, saved, frame)");
    }

    bool Name(const std::vector<std::string>& rest) {
        if (named_) {
            return Fail("a second \"layout\"");
        }
        if (rest.size() != 1) {
            return Fail("\"layout\" takes one name");
        }
        for (char c : rest[0]) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_' && c != '.') {
                return Fail("a layout's name is letters, digits, '-', '_' and '.'");
            }
        }
        layout_.name = rest[0];
        named_ = true;
        return true;
    }

    bool Frame(const std::vector<std::string>& rest) {
        if (framed_) {
            return Fail("a second \"frame\"");
        }
        if (rest.size() != 1) {
            return Fail("\"frame\" takes one of standard, extended, exc_return");
        }
        for (const Frames& frames : kFrames) {
            if (rest[0] == frames.name) {
                layout_.frame = frames.frame;
                framed_ = true;
                return true;
            }
        }
        return Fail("unknown frame \"" + rest[0] + "\" (standard, extended, exc_return)");
    }

    bool Saved(const std::vector<std::string>& rest) {
        if (saved_) {
            return Fail("a second \"saved\"");
        }
        saved_ = true;
        bool bracketed = false;
        // The word is a copy because its brackets are cut off below. Brackets count at the ends of
        // a word, and bracketed carries over to the next words: "[s16 s17]" opens with s16 and
        // closes with s17, and both are added as extended only.
        for (std::string word : rest) {
            bool opens = word.front() == '[';
            if (opens) {
                if (bracketed) {
                    return Fail("'[' inside brackets");
                }
                bracketed = true;
                word.erase(0, 1);
            }
            // A lone '[' has become empty by now, and back() may not be called on an empty string.
            bool closes = !word.empty() && word.back() == ']';
            if (closes) {
                word.pop_back();
            }
            // The word is added before a ']' clears bracketed, so the last word inside the
            // brackets still belongs to them.
            if (!word.empty() && !Word(word, bracketed)) {
                return false;
            }
            if (closes) {
                if (!bracketed) {
                    return Fail("']' without '['");
                }
                bracketed = false;
            }
        }
        if (bracketed) {
            return Fail("'[' without ']'");
        }
        // Reached by "saved" with nothing after it and by "saved [ ]".
        if (layout_.saved.empty()) {
            return Fail("\"saved\" names no word");
        }
        return true;
    }

    // One word of "saved", or a range of registers.
    bool Word(const std::string& word, bool extendedOnly) {
        // The search starts at the second character, so a leading '-' marks no range: "-r4" is
        // reported as an unknown word, not as a range without a start.
        size_t mark = word.find(kRangeMark, 1);
        if (word == context_layout::kUnused || word == context_layout::kExcReturn ||
            word == context_layout::kPsplim) {
            return Add(word, extendedOnly);
        }
        char firstBank = 0, lastBank = 0;
        unsigned first = 0, last = 0;
        if (mark == std::string::npos) {
            if (!RegisterNumber(word, firstBank, first)) {
                return Fail("unknown word \"" + word + "\"");
            }
            // A single register is handled as a range of one, so the loop below runs once for it.
            last = first;
            lastBank = firstBank;
        } else if (!RegisterNumber(word.substr(0, mark), firstBank, first) ||
                   !RegisterNumber(word.substr(mark + 1), lastBank, last) || firstBank != lastBank) {
            return Fail("\"" + word + "\" is not a range of registers");
        }
        // The order written is the order in memory: s31-s16 puts s31 nearest to ctx and counts
        // down from there.
        int step = last >= first ? 1 : -1;
        // The end is tested after the word is added, so both ends belong to the range. A range
        // that leaves the allowed registers stops at the first bad one: r10-r12 fails at r12, and
        // r4-r0 fails at r3, long before the unsigned number could wrap below zero.
        for (unsigned number = first;; number = static_cast<unsigned>(static_cast<int>(number) + step)) {
            if (!PortSavedRegister(firstBank, number)) {
                return Fail(std::string(1, firstBank) + std::to_string(number) +
                            " is not saved by a port: r4 to r11 and s16 to s31 are (the processor stacks "
                            "the rest)");
            }
            if (!Add(std::string(1, firstBank) + std::to_string(number), extendedOnly)) {
                return false;
            }
            if (number == last) {
                return true;
            }
        }
    }

    bool Add(const std::string& name, bool extendedOnly) {
        // Names are compared after ranges are spelled out, in and out of brackets alike, so "r4-r7
        // r6" fails at r6. "-" stands for no register and may repeat.
        if (name != context_layout::kUnused && !names_.insert(name).second) {
            return Fail(name + " is saved twice");
        }
        // The limit counts single words, not what was typed: r4-r11 uses up eight, and each "-"
        // uses one.
        if (layout_.saved.size() >= context_layout::kMaxSavedWords) {
            return Fail("more than " + std::to_string(context_layout::kMaxSavedWords) + " saved words");
        }
        // The first letter is enough, since of the names passed in only the s registers begin with
        // 's'. The brackets are required with "frame extended" as well, as the frame may not have
        // been read yet.
        if (name[0] == 's' && !extendedOnly) {
            return Fail(name + " is saved only with the extended frame: put it in brackets");
        }
        layout_.saved.push_back({name, extendedOnly});
        return true;
    }

    bool Complete() {
        if (!named_) {
            return Fail("no \"layout NAME\"");
        }
        if (!saved_) {
            return Fail("no \"saved\" words");
        }
        if (!framed_) {
            return Fail("no \"frame\" (standard, extended, exc_return)");
        }
        bool bracketed = false;
        bool ruleBefore = false;
        for (const ContextLayout::Word& word : layout_.saved) {
            // Once a bracketed word is seen, bracketed stays true, so ruleBefore tells whether
            // exc_return came ahead of all of them. It ends true for "r4-r11 exc_return [s16-s31]"
            // and false for "[s16-s31] exc_return". Add has made sure that there is at most one
            // exc_return.
            bracketed = bracketed || word.extendedOnly;
            if (word.name == context_layout::kExcReturn) {
                if (word.extendedOnly) {
                    return Fail("exc_return, which tells the frame, is saved with either frame");
                }
                ruleBefore = !bracketed;
            }
        }
        if (layout_.frame == ContextLayout::Frame::kExcReturn &&
            names_.count(context_layout::kExcReturn) == 0) {
            return Fail("\"frame exc_return\" needs an exc_return word");
        }
        // RebuildRegisters uses the position of exc_return in saved as its word offset from ctx
        // before it knows the frame, which works only if no optional word lies in front.
        if (layout_.frame == ContextLayout::Frame::kExcReturn && bracketed && !ruleBefore) {
            return Fail("exc_return must come before the bracketed words: where it is may not depend on it");
        }
        if (layout_.frame == ContextLayout::Frame::kStandard && bracketed) {
            return Fail("bracketed words, but \"frame standard\" never has them");
        }
        return true;
    }

    ContextLayout layout_;
    std::set<std::string> names_;
    unsigned line_ = 0;
    bool named_ = false;
    bool saved_ = false;
    bool framed_ = false;
    std::string error_;
};

} // namespace

unsigned ContextLayout::SavedWords(bool extended) const {
    unsigned words = 0;
    for (const Word& word : saved) {
        // The condition is the whole of "!extendedOnly || extended". For "r4-r11 exc_return
        // [s16-s31]" the sum is 9 with the standard frame and 25 with the extended one.
        words += !word.extendedOnly || extended ? 1 : 0;
    }
    return words;
}

std::optional<ContextLayout> ParseContextLayout(const std::string& text, std::string& error) {
    return Parser().Parse(text, error);
}

std::optional<ContextLayout> LoadContextLayout(const std::string& nameOrPath, std::string& error) {
    // A shipped name is tried first, so it takes precedence over a file that has the same name.
    if (const std::string* shipped = ShippedLayoutText(nameOrPath)) {
        return ParseContextLayout(*shipped, error);
    }
    std::string name = "context layout " + nameOrPath;
    InputFile file;
    if (!file.Open(nameOrPath, name, error)) {
        error += " (the ports' own layouts: " + ShippedLayoutNames() + ")";
        return std::nullopt;
    }
    // Parse has the same limit, but checking it here comes before the buffer is allocated and the
    // file read.
    if (file.Size() > context_layout::kMaxTextBytes) {
        error = name + " is larger than " + std::to_string(context_layout::kMaxTextBytes) + " bytes";
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(file.Size()), '\0');
    size_t done = 0;
    // One read may return less than asked for, so done moves on until the buffer is full. An empty
    // file skips the loop and fails in Complete for want of a name.
    while (done < text.size()) {
        ssize_t got = read(file.Descriptor(), &text[done], text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the file ended before the size it had reported; errno says nothing then,
        // so the message leaves the reason out.
        if (got <= 0) {
            error = name + " cannot be read" + (got < 0 ? std::string(": ") + std::strerror(errno) : "");
            return std::nullopt;
        }
        done += static_cast<size_t>(got);
    }
    std::optional<ContextLayout> layout = ParseContextLayout(text, error);
    if (!layout) {
        error = name + ", " + error;
    }
    return layout;
}
