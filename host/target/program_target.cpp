/*
 * Serves the plug-in's calls out of a memory, a symbol table and a map of registers. Command
 * unpacks the request record, passes its text to Evaluate and writes the answer back into the same
 * record; Evaluate parses the text with a Scanner and asks the registers or the symbol table.
 * Evaluate is virtual, so an override also decides what Command answers.
 */
#include "program_target.h"

#include "byte_fields.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char kSizeofKeyword[] = "sizeof";
constexpr char kValuePrefix = '`';

// A small cursor over an expression text.
class Scanner {
public:
    // Keeps a reference, so the text must outlive the scanner.
    explicit Scanner(const std::string& text) : text_(text) {}

    void SkipSpaces() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
    }
    bool Take(char c) {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }
    // Matches a bare prefix: what follows the word is left for the next call to judge. On a
    // mismatch the position stays where it was.
    bool TakeWord(const char* word) {
        size_t length = std::strlen(word);
        if (text_.compare(position_, length, word) != 0) {
            return false;
        }
        position_ += length;
        return true;
    }
    // A C identifier (linker names may also hold '$').
    bool TakeIdentifier(std::string& identifier) {
        size_t start = position_;
        while (position_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[position_]);
            bool letter = std::isalpha(c) || c == '_' || c == '$';
            // A digit counts only after the first character: "a1" is taken whole, while "1a"
            // yields an empty name and fails.
            if (!letter && !(position_ > start && std::isdigit(c))) {
                break;
            }
            ++position_;
        }
        identifier = text_.substr(start, position_ - start);
        return !identifier.empty();
    }
    bool AtEnd() const { return position_ == text_.size(); }

private:
    const std::string& text_;
    size_t position_ = 0;
};

} // namespace

void ProgramTarget::SetRegister(const std::string& name, uint32_t value) {
    registers_[name] = value;
}

bool ProgramTarget::Evaluate(const std::string& text, uint32_t& value) const {
    Scanner scanner(text);
    std::string name;
    if (scanner.Take(kValuePrefix)) {
        if (!scanner.TakeIdentifier(name) || !scanner.AtEnd()) {
            return false;
        }
        // Registers are looked up first, so a register hides a symbol of the same name.
        auto reg = registers_.find(name);
        if (reg != registers_.end()) {
            value = reg->second;
            return true;
        }
        return symbols_.AddressOf(name, value);
    }
    // sizeof ( NAME [ . member ] )
    if (!scanner.TakeWord(kSizeofKeyword)) {
        return false;
    }
    scanner.SkipSpaces();
    if (!scanner.Take('(')) {
        return false;
    }
    scanner.SkipSpaces();
    if (!scanner.TakeIdentifier(name)) {
        return false;
    }
    std::string member;
    // A '.' must be followed by a name, so an empty `member` below can only mean that no member
    // was asked for.
    if (scanner.Take('.') && !scanner.TakeIdentifier(member)) {
        return false;
    }
    scanner.SkipSpaces();
    if (!scanner.Take(')') || !scanner.AtEnd()) {
        return false;
    }
    return member.empty() ? symbols_.SizeOf(name, value) : symbols_.SizeOfMember(name, member, value);
}

uint32_t ProgramTarget::Command(uint32_t code, void* request) {
    if (code != target_command::kEvaluate || request == nullptr) {
        return 0;
    }
    const char* text = static_cast<const char*>(
        ByteReader(request, target_command::kRequestSize).Pointer(target_command::kRequestText));
    uint32_t value = 0;
    // A null text counts as a failed evaluation, not as a refused command: the record still gets
    // its answer.
    bool ok = text != nullptr && Evaluate(text, value);
    ByteWriter answer(request, target_command::kRequestSize);
    // On failure the value field keeps what the caller had in it; only the failed field is
    // written.
    if (ok) {
        answer.U32(target_command::kRequestValue, value);
    }
    answer.U32(target_command::kRequestFailed, ok ? 0 : 1);
    return ok ? 1 : 0;
}

uint32_t ProgramTarget::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    return destination != nullptr && memory_.Read(address, length, destination) ? 1 : 0;
}

uint32_t ProgramTarget::MemoryB(uint32_t, uint32_t, void*) {
    return 1;
}

const void* ProgramTarget::FindSymbol(const char* name) {
    return name == nullptr ? nullptr : symbols_.Find(name);
}

const void* ProgramTarget::SymbolAt(uint32_t address, uint32_t, uint32_t) {
    return symbols_.NameAt(address);
}
