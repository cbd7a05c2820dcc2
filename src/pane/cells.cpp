#include "pane/cells.h"

#include "framework/byte_record.h"

namespace {

// One format letter: the type code it writes, the argument slots it consumes
// and how many value bytes it writes (low bytes of the slots, low word first).
struct FormatLetter {
    char letter;
    int32_t type;
    unsigned slots;
    unsigned width;
};

constexpr FormatLetter kFormatLetters[] = {
    {'x', kTypeNone, 1, 0},  {'b', kTypeBool, 1, 1},   {'c', kTypeChar, 1, 1},   {'C', kTypeUChar, 1, 1},
    {'h', kTypeShort, 1, 2}, {'H', kTypeUShort, 1, 2}, {'i', kTypeInt, 1, 4},    {'I', kTypeUInt, 1, 4},
    {'l', kTypeLong, 1, 4},  {'L', kTypeULong, 1, 4},  {'m', kTypeInt64, 2, 8},  {'M', kTypeUInt64, 2, 8},
    {'f', kTypeFloat, 1, 4}, {'d', kTypeDouble, 2, 8}, {'s', kTypeString, 1, 4},
};

const FormatLetter* FindLetter(char letter) {
    for (const FormatLetter& entry : kFormatLetters) {
        if (entry.letter == letter) {
            return &entry;
        }
    }
    return nullptr;
}

// Reads the argument slots in order; a slot past the end reads 0.
class SlotReader {
public:
    explicit SlotReader(std::initializer_list<uint32_t> slots) : slots_(slots) {}

    uint64_t Take(unsigned count) {
        uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            uint64_t word = 0;
            if (next_ < slots_.size()) {
                word = slots_.begin()[next_++];
            }
            value |= word << (32 * i);
        }
        return value;
    }

private:
    std::initializer_list<uint32_t> slots_;
    size_t next_ = 0;
};

} // namespace

void PackArgs(ArgBlock& block, const char* format, std::initializer_list<uint32_t> slots) {
    if (format == nullptr) {
        return;
    }
    SlotReader reader(slots);
    for (unsigned k = 0; k < kCellCount && format[k] != '\0'; ++k) {
        const FormatLetter* entry = FindLetter(format[k]);
        if (entry == nullptr) {
            continue;
        }
        CVarData& cell = block.cells[k];
        cell.type = entry->type;
        PutLe(cell.value, 0, reader.Take(entry->slots), entry->width);
    }
}
