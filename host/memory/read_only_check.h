// Whether the target holds the program's read-only bytes as the program's
// file has them: the one verdict behind serving those bytes from the file
// (the stop's cache), the line that the target runs another program, and the
// "does it run that program?" of a failed discovery.
//
// The check compares every read-only section of the program (but for any
// part of it in a device region) with the target in as few requests as the
// server allows: one CRC a section where the server computes them ("qCRC",
// as GDB's compare-sections asks), else reads as large as its packets take.
// It is made when the target is attached, and made again, where it is due,
// after a write to read-only bytes, a load or a command that may have
// written them. Nothing is served from the file while any section differs.
#pragma once

#include "address_ranges.h"
#include "memory_fetch.h"
#include "target_memory.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The CRC-32 that GDB's "qCRC" asks the server for: the IEEE 802.3
// polynomial, most significant bit first, from 0xFFFFFFFF, not inverted.
uint32_t RemoteCrc32(const uint8_t* bytes, size_t length, uint32_t crc = 0xFFFFFFFF);

class ReadOnlyCheck {
public:
    enum class Verdict {
        kUnchecked,  // not compared (yet, or again since a write)
        kHolds,      // the target holds the file's bytes
        kDiffers,    // it holds others: it runs another program
        kUnreadable, // it refused to give them
    };

    explicit ReadOnlyCheck(const TargetMemory& file) : file_(file) {}

    // A read-only section of the program; its bytes are in the file.
    void DeclareSection(uint32_t address, uint32_t size);

    // Compares every section that is due; kFailed when the target cannot be
    // reached any more (the sections not compared stay due).
    MemoryRead Run(MemoryFetch& target);
    bool Due() const;
    // How many times a section was compared so far: a reader that saw this
    // count sees the same verdicts until it changes.
    unsigned long Compared() const { return compared_; }

    // Of the whole program: kDiffers when any section differs, else
    // kUnchecked while any is due, else kUnreadable when any was refused.
    Verdict Overall() const;
    // The first address at which the target was seen to differ.
    std::optional<uint32_t> FirstDifference() const;
    // No section is due or refused, and none differs but inside [address,
    // address + length): the target holds the program, and only those bytes
    // (a variable not set up yet) may be others.
    bool HoldsApartFrom(uint32_t address, uint32_t length) const;
    // Every byte of [address, address + length) is in sections the target
    // holds, and no section differs: the file may answer for the target.
    bool Holds(uint32_t address, uint32_t length) const;

    // These bytes (or all) may have been written: compared again when due.
    void Distrust(uint32_t address, uint32_t length);
    void DistrustAll();

private:
    static constexpr size_t kMaxDifferences = 16; // runs of differing bytes kept a section

    struct Section {
        AddressSpan range;
        Verdict verdict = Verdict::kUnchecked;
        std::vector<AddressSpan> differences; // the first runs of bytes that differ, in order
        bool moreDifferences = false;         // ... and there are more
    };
    // The section's verdict from the target's CRC, or none where it gives none.
    std::optional<Verdict> ByCrc(const Section& section, MemoryFetch& target, bool& failed);
    // The section's verdict from its bytes.
    Verdict ByBytes(Section& section, MemoryFetch& target, bool& failed);

    const TargetMemory& file_;
    std::vector<Section> sections_;
    bool crc_ = true; // until the target shows it computes none
    unsigned long compared_ = 0;
};
