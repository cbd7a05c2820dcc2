/*
 * Digests the address, size and file bytes of the sections that are not writable, in address
 * order, and returns the result with the program's file name. MarkOf feeds everything to one
 * Digest, whose value depends on the order of what it is given.
 */
#include "program_mark.h"

#include <algorithm>

namespace {

// FNV-1a, 64 bits: a stable digest of the bytes, not a secure one (a dump
// names its program; it does not prove it).
constexpr uint64_t kOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kPrime = 0x100000001B3ull;
constexpr uint32_t kChunk = 4096;

class Digest {
public:
    void Bytes(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            value_ = (value_ ^ data[i]) * kPrime;
        }
    }
    // Low byte first by shifting, so hosts of either byte order get the same digest: 0x08000000
    // goes in as 00 00 00 08.
    void Word(uint32_t word) {
        const uint8_t bytes[] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                 static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        Bytes(bytes, sizeof bytes);
    }
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = kOffsetBasis;
};

} // namespace

ProgramMark MarkOf(const ProgramFacts& facts) {
    std::vector<LoadableSection> fixed;
    for (const LoadableSection& section : facts.sections) {
        if (!section.writable) {
            fixed.push_back(section);
        }
    }
    // Sections at different addresses digest alike whatever order the facts list them in.
    std::sort(fixed.begin(), fixed.end(),
              [](const LoadableSection& a, const LoadableSection& b) { return a.address < b.address; });
    Digest digest;
    uint8_t bytes[kChunk];
    for (const LoadableSection& section : fixed) {
        digest.Word(section.address);
        digest.Word(section.size);
        for (uint32_t done = 0; facts.fileMemory != nullptr && done < section.size; done += kChunk) {
            // The last piece may be shorter: 5000 bytes go in as 4096 and then 904.
            uint32_t piece = std::min(kChunk, section.size - done);
            if (facts.fileMemory->Read(section.address + done, piece, bytes)) {
                digest.Bytes(bytes, piece);
            }
        }
    }
    return {digest.Value(), facts.file};
}
