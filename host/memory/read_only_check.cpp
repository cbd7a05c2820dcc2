#include "read_only_check.h"

#include "device_regions.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7;
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kTopByteShift = 24;
constexpr uint32_t kTopBit = 0x80000000;
constexpr uint32_t kComparedPiece = 64 * 1024; // bytes read and compared at a time

std::array<uint32_t, 256> CrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        uint32_t c = i << kTopByteShift;
        for (unsigned bit = 0; bit < kBitsPerByte; ++bit) {
            c = (c & kTopBit) != 0 ? (c << 1) ^ kCrcPolynomial : c << 1;
        }
        table[i] = c;
    }
    return table;
}

} // namespace

uint32_t RemoteCrc32(const uint8_t* bytes, size_t length, uint32_t crc) {
    static const std::array<uint32_t, 256> kTable = CrcTable();
    for (size_t i = 0; i < length; ++i) {
        crc = (crc << kBitsPerByte) ^ kTable[((crc >> kTopByteShift) ^ bytes[i]) & 0xFF];
    }
    return crc;
}

void ReadOnlyCheck::DeclareSection(uint32_t address, uint32_t size) {
    OutsideDeviceRegions(address, size).ForEach([this](const AddressSpan& piece) {
        Section section;
        section.range = piece;
        sections_.push_back(section);
    });
}

bool ReadOnlyCheck::Due() const {
    return std::any_of(sections_.begin(), sections_.end(),
                       [](const Section& section) { return section.verdict == Verdict::kUnchecked; });
}

MemoryRead ReadOnlyCheck::Run(MemoryFetch& target) {
    for (Section& section : sections_) {
        if (section.verdict != Verdict::kUnchecked) {
            continue;
        }
        bool failed = false;
        // Bytes that differ by their CRC are compared one by one, to say where.
        std::optional<Verdict> verdict = ByCrc(section, target, failed);
        if (!failed && verdict != Verdict::kHolds) {
            verdict = ByBytes(section, target, failed);
        }
        if (failed) {
            return MemoryRead::kFailed;
        }
        section.verdict = *verdict;
        ++compared_;
    }
    return MemoryRead::kOk;
}

std::optional<ReadOnlyCheck::Verdict> ReadOnlyCheck::ByCrc(const Section& section, MemoryFetch& target,
                                                           bool& failed) {
    if (!crc_) {
        return std::nullopt;
    }
    uint32_t expected = RemoteCrc32(nullptr, 0);
    std::vector<uint8_t> piece;
    for (uint64_t at = section.range.start; at < section.range.end; at += kComparedPiece) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(kComparedPiece, section.range.end - at)));
        if (!file_.Read(static_cast<uint32_t>(at), static_cast<uint32_t>(piece.size()), piece.data())) {
            return std::nullopt;
        }
        expected = RemoteCrc32(piece.data(), piece.size(), expected);
    }
    uint32_t crc = 0;
    switch (target.Crc(section.range.start, static_cast<uint32_t>(section.range.Size()), crc)) {
    case MemoryRead::kOk:
        return crc == expected ? Verdict::kHolds : Verdict::kDiffers;
    case MemoryRead::kRefused:
        crc_ = false;
        return std::nullopt;
    case MemoryRead::kFailed:
        failed = true;
        break;
    }
    return std::nullopt;
}

ReadOnlyCheck::Verdict ReadOnlyCheck::ByBytes(Section& section, MemoryFetch& target, bool& failed) {
    section.differences.clear();
    section.moreDifferences = false;
    for (uint64_t at = section.range.start; at < section.range.end; at += kComparedPiece) {
        const uint32_t length =
            static_cast<uint32_t>(std::min<uint64_t>(kComparedPiece, section.range.end - at));
        std::vector<uint8_t> held(length);
        std::vector<uint8_t> file(length);
        if (!file_.Read(static_cast<uint32_t>(at), length, file.data())) {
            return Verdict::kUnreadable;
        }
        switch (target.Fetch(static_cast<uint32_t>(at), length, held.data())) {
        case MemoryRead::kOk:
            break;
        case MemoryRead::kRefused:
            return Verdict::kUnreadable;
        case MemoryRead::kFailed:
            failed = true;
            return Verdict::kUnchecked;
        }
        for (uint32_t i = 0; i < length; ++i) {
            if (file[i] == held[i]) {
                continue;
            }
            const uint32_t address = static_cast<uint32_t>(at) + i;
            if (!section.differences.empty() && section.differences.back().end == address) {
                ++section.differences.back().end;
            } else if (section.differences.size() < kMaxDifferences) {
                section.differences.push_back({address, uint64_t{address} + 1});
            } else {
                section.moreDifferences = true;
            }
        }
    }
    return section.differences.empty() ? Verdict::kHolds : Verdict::kDiffers;
}

ReadOnlyCheck::Verdict ReadOnlyCheck::Overall() const {
    Verdict overall = Verdict::kHolds;
    for (const Section& section : sections_) {
        if (section.verdict == Verdict::kDiffers) {
            return Verdict::kDiffers;
        }
        if (section.verdict == Verdict::kUnchecked || overall == Verdict::kUnchecked) {
            overall = Verdict::kUnchecked;
        } else if (section.verdict == Verdict::kUnreadable) {
            overall = Verdict::kUnreadable;
        }
    }
    return overall;
}

std::optional<uint32_t> ReadOnlyCheck::FirstDifference() const {
    std::optional<uint32_t> first;
    for (const Section& section : sections_) {
        if (section.verdict == Verdict::kDiffers && !section.differences.empty() &&
            (!first || section.differences.front().start < *first)) {
            first = section.differences.front().start;
        }
    }
    return first;
}

bool ReadOnlyCheck::HoldsApartFrom(uint32_t address, uint32_t length) const {
    const uint64_t end = uint64_t{address} + length;
    return std::all_of(sections_.begin(), sections_.end(), [&](const Section& section) {
        if (section.verdict == Verdict::kDiffers) {
            return !section.moreDifferences &&
                   std::all_of(
                       section.differences.begin(), section.differences.end(),
                       [&](const AddressSpan& run) { return run.start >= address && run.end <= end; });
        }
        return section.verdict == Verdict::kHolds;
    });
}

bool ReadOnlyCheck::Holds(uint32_t address, uint32_t length) const {
    if (length == 0 || Overall() == Verdict::kDiffers) {
        return false;
    }
    AddressRanges held;
    for (const Section& section : sections_) {
        if (section.verdict == Verdict::kHolds) {
            held.Add(section.range.start, section.range.Size());
        }
    }
    return held.Contains(address, length);
}

void ReadOnlyCheck::Distrust(uint32_t address, uint32_t length) {
    const uint64_t end = uint64_t{address} + length;
    for (Section& section : sections_) {
        if (section.range.start < end && address < section.range.end) {
            section.verdict = Verdict::kUnchecked;
        }
    }
}

void ReadOnlyCheck::DistrustAll() {
    for (Section& section : sections_) {
        section.verdict = Verdict::kUnchecked;
    }
}
