/*
 * Rebuilds the registers of a task from the memory its kernel saved them in, and answers for them
 * by name. RebuildRegisters reads the context, settles which frame it holds, then walks the bytes
 * with a single word counter: the port's words, the basic frame, the floating-point frame. Where
 * the counter stops also gives the stack pointer. The words land in a map that Word reads as it
 * stands and Value reads through aliases, widths and register pairs. ContextWords has to agree
 * with that walk, since it sizes the buffer.
 */
#include "context/rebuilt_registers.h"

#include "base/byte_fields.h"

#include <cctype>
#include <vector>

namespace {

constexpr unsigned kWordBytes = 4;
constexpr unsigned kWordBits = 32;
constexpr unsigned kDoubleBits = 64;
constexpr unsigned kDoubles = 16; // d0..d15 over s0..s31

// The frame's words in the order the processor stacks them.
constexpr const char* kFrame[rebuilt::kFrameWords] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};
// The index of "xpsr" in kFrame; the two must change together.
constexpr unsigned kFrameXpsr = 7;
constexpr unsigned kFpFrameScalars = 16; // s0..s15, then FPSCR and VPR
constexpr const char* kFpFrameTail[] = {"fpscr", "vpr"};

// Other names a target description may give the same registers.
struct Alias {
    const char* name;
    const char* as;
};
constexpr Alias kAliases[] = {{"r13", "sp"}, {"r14", "lr"}, {"r15", "pc"}, {"cpsr", "xpsr"}};

uint32_t WordAt(const std::vector<uint8_t>& bytes, unsigned word) {
    return ByteReader(bytes.data(), bytes.size()).U32(word * kWordBytes);
}

std::string Lower(const std::string& name) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// "d7" gives 7; nothing for any other name.
std::optional<unsigned> DoubleNumber(const std::string& name) {
    if (name.size() < 2 || name.size() > 3 || name[0] != 'd') {
        return std::nullopt;
    }
    for (size_t i = 1; i < name.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return std::nullopt;
        }
    }
    unsigned number = static_cast<unsigned>(std::stoul(name.substr(1)));
    // Comparing with the number written out again turns down a leading zero, as in "d07"; "d16"
    // fails the range test.
    return number < kDoubles && std::to_string(number) == name.substr(1) ? std::optional<unsigned>(number)
                                                                         : std::nullopt;
}

// The words of a context from ctx to the end of its frame.
unsigned ContextWords(const ContextLayout& layout, bool extended) {
    // For "r4-r11 exc_return [s16-s31]" this is 9 + 8 = 17 words with the standard frame and 25 +
    // 8 + 18 = 51 with the extended one, or 68 and 204 bytes.
    return layout.SavedWords(extended) + rebuilt::kFrameWords + (extended ? rebuilt::kFpFrameWords : 0);
}

} // namespace

uint32_t MostContextBytes(const ContextLayout& layout) {
    return ContextWords(layout, layout.frame != ContextLayout::Frame::kStandard) * kWordBytes;
}

// Takes the exact stored name, without aliases or a change of case: "sp" is found, "r13" and "SP"
// are not.
std::optional<uint32_t> RebuiltRegisters::Word(const std::string& name) const {
    auto found = words_.find(name);
    return found == words_.end() ? std::nullopt : std::optional<uint32_t>(found->second);
}

std::optional<uint64_t> RebuiltRegisters::Value(const std::string& name, unsigned bits) const {
    std::string lower = Lower(name);
    // No alias leads to a name that is itself an alias, so one pass is enough and the order of the
    // table does not matter.
    for (const Alias& alias : kAliases) {
        lower = lower == alias.name ? alias.as : lower;
    }
    // A double is not stored but joined from two words: d7 takes s14 as its low half and s15 as
    // its high half, and is unknown if either is missing.
    if (std::optional<unsigned> number = DoubleNumber(lower)) {
        std::optional<uint32_t> low = Word("s" + std::to_string(2 * *number));
        std::optional<uint32_t> high = Word("s" + std::to_string(2 * *number + 1));
        if (bits != kDoubleBits || !low || !high) {
            return std::nullopt;
        }
        return uint64_t{*low} | uint64_t{*high} << kWordBits;
    }
    std::optional<uint32_t> word = Word(lower);
    // exc_return sits in the map beside the registers but is not one of them, so only Word gives
    // it out.
    if (bits != kWordBits || !word || lower == context_layout::kExcReturn) {
        return std::nullopt;
    }
    return *word;
}

std::optional<RebuiltRegisters> RebuildRegisters(const ContextLayout& layout, uint32_t ctx,
                                                 const ReadContextMemory& read) {
    // The context with the standard frame first (the saved EXC_RETURN lies
    // before any word that only the extended frame brings).
    bool extended = layout.frame == ContextLayout::Frame::kExtended;
    std::vector<uint8_t> bytes(ContextWords(layout, extended) * kWordBytes);
    if (!read(ctx, static_cast<uint32_t>(bytes.size()), bytes.data())) {
        return std::nullopt;
    }
    if (layout.frame == ContextLayout::Frame::kExcReturn) {
        for (unsigned i = 0; i < layout.saved.size(); ++i) {
            if (layout.saved[i].name == context_layout::kExcReturn) {
                // Index i serves as the word's offset because the parser lets no bracketed word
                // precede exc_return. A saved 0xfffffffd has bit 4 set and means the standard
                // frame; 0xffffffed has it clear and means the extended one.
                extended = (WordAt(bytes, i) & rebuilt::kStandardFrameBit) == 0;
            }
        }
        if (extended) {
            size_t had = bytes.size();
            // resize keeps the bytes already read, so only the rest is fetched: 136 bytes from ctx
            // + 68 in the example at ContextWords. What the first words mean may change with the
            // frame, which is why naming them waits until after this.
            bytes.resize(ContextWords(layout, true) * kWordBytes);
            if (!read(ctx + static_cast<uint32_t>(had), static_cast<uint32_t>(bytes.size() - had),
                      bytes.data() + had)) {
                return std::nullopt;
            }
        }
    }

    RebuiltRegisters registers;
    registers.SetExtended(extended);
    unsigned word = 0;
    for (const ContextLayout::Word& saved : layout.saved) {
        // A word that the port did not push takes up no memory, so the counter stays put. A "-"
        // word was pushed and does advance it, though nothing is stored.
        if (saved.extendedOnly && !extended) {
            continue;
        }
        if (saved.name != context_layout::kUnused) {
            registers.Set(saved.name, WordAt(bytes, word));
        }
        ++word;
    }
    // Remembers where the basic frame starts, since its xPSR is needed again after the counter has
    // moved past it.
    unsigned frame = word;
    for (const char* name : kFrame) {
        registers.Set(name, WordAt(bytes, word++));
    }
    if (extended) {
        // The processor's frame brings s0 to s15; s16 and up can come only from the words the port
        // saved.
        for (unsigned s = 0; s < kFpFrameScalars; ++s) {
            registers.Set("s" + std::to_string(s), WordAt(bytes, word++));
        }
        for (const char* name : kFpFrameTail) {
            registers.Set(name, WordAt(bytes, word++));
        }
    }
    // The counter now covers the whole context. With 17 words and ctx 0x20000100, sp becomes
    // 0x20000144, or 0x20000148 if the saved xPSR has the padding bit set.
    uint32_t sp = ctx + word * kWordBytes;
    if ((WordAt(bytes, frame + kFrameXpsr) & rebuilt::kStackPaddedBit) != 0) {
        sp += rebuilt::kPaddingBytes;
    }
    registers.Set("sp", sp);
    return registers;
}
