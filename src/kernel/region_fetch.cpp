#include "kernel/region_fetch.h"

#include "kernel/bulk_limits.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {
using bulk_limits::kMaxGap;
using bulk_limits::kMaxRegionLength;
using bulk_limits::kWord;

// The second canary differs from the first in every byte.
constexpr uint8_t kSecondCanaryFlip = 0xFF;
// Runs of unsure bytes read again alone at most, each longer than a word (a
// failed page, not a byte that happens to equal its canary); any other is
// sorted out by one second read of the whole piece.
constexpr size_t kMaxUnsureRuns = 2;
// The units a fill repeats: a byte (0, 0xFF), a half-word, a word (0xDEADBEEF).
constexpr uint32_t kFillUnits[] = {1, 2, 4};
// How deep reads of failed parts nest at most.
constexpr unsigned kMaxDepth = 16;
// Pieces a failed region is split into are not shorter than this.
constexpr uint32_t kMinSplit = 16;
// Bytes known readable that a read to confirm a piece holds besides it, at
// least: with one, a host that copies it, fills the rest and answers 1 could
// not be told from one that read every byte.
constexpr uint32_t kMinContext = 2;

// Bytes compared at once where a piece is scanned.
constexpr size_t kChunk = sizeof(uint64_t);
constexpr uint64_t kLowBits = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// True when some byte of `x` is zero.
bool HasZeroByte(uint64_t x) {
    return ((x - kLowBits) & ~x & kHighBits) != 0;
}

uint64_t Chunk(const uint8_t* bytes) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, bytes, kChunk);
    return chunk;
}

// True when the 8 bytes at `at` keep no byte of another value than `value`.
bool NoOtherKept(const uint8_t* trusted, const uint8_t* bytes, size_t at, uint8_t value) {
    const uint64_t kept = Chunk(trusted + at);
    return kept == 0 || (kept == kLowBits && Chunk(bytes + at) == value * kLowBits);
}

// What a read's bytes say against its canary: which bytes may not have been
// written (those that equal it), and how those lie.
struct UnsureBytes {
    size_t count = 0;      // bytes that equal their canary
    size_t runs = 0;       // runs of them
    bool shortRun = false; // a run no longer than a word
};

UnsureBytes MarkUnsure(const uint8_t* bytes, const uint8_t* canary, uint8_t* written, uint32_t length) {
    UnsureBytes unsure;
    uint32_t run = 0;
    auto endRun = [&]() {
        unsure.shortRun = unsure.shortRun || (run != 0 && run <= kWord);
        run = 0;
    };
    for (uint32_t i = 0; i < length;) {
        // A chunk that differs from its canary in every byte was all written.
        if (length - i >= kChunk && !HasZeroByte(Chunk(bytes + i) ^ Chunk(canary + i))) {
            endRun();
            i += kChunk;
            continue;
        }
        if (bytes[i] == canary[i]) {
            unsure.runs += run == 0 ? 1 : 0;
            written[i] = 0;
            ++unsure.count;
            ++run;
        } else {
            endRun();
        }
        ++i;
    }
    endRun();
    return unsure;
}

// True when every byte equals the byte `unit` places before it, for one of
// the fill units. A piece no longer than a unit repeats it.
bool RepeatsAUnit(const std::vector<uint8_t>& bytes) {
    return std::any_of(std::begin(kFillUnits), std::end(kFillUnits), [&bytes](uint32_t unit) {
        return bytes.size() <= unit ||
               std::memcmp(bytes.data(), bytes.data() + unit, bytes.size() - unit) == 0;
    });
}

// The same among the bytes `known` marks (nonzero) only.
bool RepeatsAUnitWhereKnown(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& known) {
    for (uint32_t unit : kFillUnits) {
        uint8_t first[kWord] = {};
        bool seen[kWord] = {};
        bool repeats = true;
        for (size_t i = 0; i < bytes.size() && repeats; ++i) {
            if (known[i] == 0) {
                continue;
            }
            const size_t place = i % unit;
            repeats = !seen[place] || first[place] == bytes[i];
            first[place] = bytes[i];
            seen[place] = true;
        }
        if (repeats) {
            return true;
        }
    }
    return false;
}

// Offsets [begin, end) of `span` rounded out to whole words (their bytes
// around were written: they are readable), with never exactly one byte
// added at either end: a host that copies that byte, fills the rest and
// answers 1 could not be told from one that read every byte.
TargetSpan RoundedOut(const TargetSpan& span, uint32_t begin, uint32_t end) {
    uint64_t low = (uint64_t{span.address} + begin) / kWord * kWord;
    if (uint64_t{span.address} + begin - low == 1) {
        low = low >= kWord ? low - kWord : low + 1;
    }
    uint64_t high = (uint64_t{span.address} + end + kWord - 1) / kWord * kWord;
    if (high - span.address - end == 1) {
        high += kWord;
    }
    low = std::max<uint64_t>(low, span.address);
    high = std::min(high, span.End());
    return TargetSpan{static_cast<uint32_t>(low), static_cast<uint32_t>(high - low)};
}

// `span` widened by kMaxGap bytes before it and after it, as far as each fits
// a region and the address space; how many.
size_t GapWidenings(const TargetSpan& span, TargetSpan (&widenings)[2]) {
    size_t count = 0;
    if (span.length > kMaxRegionLength - kMaxGap) {
        return count;
    }
    if (span.address >= kMaxGap) {
        widenings[count++] = TargetSpan{span.address - kMaxGap, span.length + kMaxGap};
    }
    if (span.End() + kMaxGap <= kAddressSpaceEnd) {
        widenings[count++] = TargetSpan{span.address, span.length + kMaxGap};
    }
    return count;
}
} // namespace

RegionFetch::RegionFetch(const HostApi& host, FetchHistory& history, uint32_t& bytesLeft)
    : host_(host), history_(history), bytesLeft_(bytesLeft) {}

FetchedRegion RegionFetch::Fetch(const TargetSpan& span, const std::vector<TargetSpan>& wanted) {
    span_ = span;
    wanted_ = &wanted;
    region_ =
        FetchedRegion{span.address, std::vector<uint8_t>(span.length), std::vector<uint8_t>(span.length)};
    oneUnit_.clear();
    TargetSpan widened{0, 0};
    FetchHistory::Widening known = history_.WideningOf(span, widened);
    if (known == FetchHistory::Widening::kWidened) {
        if (Confirm(span, widened)) {
            history_.Remember(span.address, region_.bytes);
            return std::move(region_);
        }
        history_.RememberWidening(span, TargetSpan{0, 0});
        known = FetchHistory::Widening::kNoUse;
    }
    // Where the last fetch cut the region into pieces that read whole, the
    // pieces are read at once.
    cuts_ = history_.CutsOf(span);
    const unsigned depth = cuts_.empty() ? 0 : 1;
    uint32_t begin = span.address;
    for (size_t i = 0; i <= cuts_.size(); ++i) {
        const uint32_t end = i < cuts_.size() ? cuts_[i] : static_cast<uint32_t>(span.End());
        const TargetSpan piece{begin, end - begin};
        if (Wanted(piece) && Resolve(piece, depth) == Verdict::kNothing) {
            SplitFailed(piece, depth);
        }
        begin = end;
    }
    // Splitting adds pieces as it goes (after the one it splits).
    for (size_t i = 0; i < oneUnit_.size(); ++i) {
        const OneUnitPiece piece = oneUnit_[i];
        if (piece.span == span) {
            bool kept = false;
            if (known == FetchHistory::Widening::kUntried) {
                kept = ConfirmWidenedByGap(span, widened);
                history_.RememberWidening(span, kept ? widened : TargetSpan{0, 0});
            }
            if (!kept) {
                SplitFailed(span, 0); // a fill of a region that runs into unreadable memory
            }
        } else {
            ConfirmInContext(piece);
        }
    }
    if (std::memchr(region_.trusted.data(), 1, region_.trusted.size()) != nullptr) {
        history_.Remember(span.address, region_.bytes);
    }
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    history_.RememberCuts(span, cuts_);
    return std::move(region_);
}

bool RegionFetch::Spend(uint32_t length) {
    if (length > bytesLeft_) {
        return false;
    }
    bytesLeft_ -= length;
    return true;
}

RegionFetch::Verdict RegionFetch::ReadPiece(const TargetSpan& span, bool exact, HostRead& read) {
    const uint32_t length = span.length;
    if (!Spend(length)) {
        return Verdict::kNothing; // over budget: these fields are read one by one
    }
    std::vector<uint8_t> canary(length);
    history_.FirstCanary(span.address, canary);
    read.bytes = canary;
    read.result = host_.ReadMemory(span.address, length, read.bytes.data());
    const uint8_t* first = canary.data();
    const uint8_t* bytes = read.bytes.data();
    if (std::memcmp(bytes, first, length) == 0) {
        return Verdict::kNothing; // nothing written (or every byte its canary: a false distrust)
    }
    read.written.assign(length, 1);
    uint8_t* written = read.written.data();
    const UnsureBytes unsure = MarkUnsure(bytes, first, written, length);
    const bool shortCount = read.result > 1 && read.result < length;
    size_t writtenCount = length - unsure.count;
    // Unsure bytes may be counted as not written, to be read again alone,
    // only where that cannot hide a fill: a fill repeats a unit throughout.
    if (unsure.count > 0 && (exact || shortCount || unsure.shortRun || unsure.runs > kMaxUnsureRuns ||
                             RepeatsAUnitWhereKnown(read.bytes, read.written))) {
        if (!Spend(length)) {
            return Verdict::kNothing;
        }
        // The first canary is done with: its buffer takes the second.
        uint8_t* second = canary.data();
        for (uint32_t i = 0; i < length; ++i) {
            second[i] = static_cast<uint8_t>(second[i] ^ kSecondCanaryFlip);
        }
        host_.ReadMemory(span.address, length, second);
        for (uint32_t i = 0; i < length; ++i) {
            if (written[i] == 0 && second[i] == bytes[i]) {
                written[i] = 1;
                ++writtenCount;
            }
        }
    }
    if (shortCount && writtenCount != read.result) {
        return Verdict::kFilledSomewhere;
    }
    if (writtenCount == length && length > 1 && RepeatsAUnit(read.bytes)) {
        return Verdict::kOneUnit;
    }
    return Verdict::kTrusted;
}

RegionFetch::Verdict RegionFetch::Resolve(const TargetSpan& span, unsigned depth) {
    HostRead read;
    const Verdict verdict = ReadPiece(span, false, read);
    switch (verdict) {
    case Verdict::kNothing:
        return verdict;
    case Verdict::kFilledSomewhere:
        SplitFilled(span, depth);
        return verdict;
    case Verdict::kOneUnit:
        oneUnit_.push_back(OneUnitPiece{span, read.bytes.front()});
        return verdict;
    case Verdict::kTrusted:
        break;
    }
    Keep(span.address, read, 0, span.length);
    // The runs left unwritten, rounded out to whole words inside the piece
    // (bytes around them were written, so are readable), each read alone.
    std::vector<TargetSpan> runs;
    const uint8_t* written = read.written.data();
    for (uint32_t begin = 0; begin < span.length;) {
        const void* unwritten = std::memchr(written + begin, 0, span.length - begin);
        if (unwritten == nullptr) {
            break;
        }
        begin = static_cast<uint32_t>(static_cast<const uint8_t*>(unwritten) - written);
        uint32_t end = begin;
        while (end < span.length && written[end] == 0) {
            ++end;
        }
        TargetSpan run = RoundedOut(span, begin, end);
        if (run == span) {
            run = TargetSpan{span.address + begin, end - begin};
        }
        if (!runs.empty() && run.address <= runs.back().End()) {
            runs.back().length = static_cast<uint32_t>(run.End() - runs.back().address);
        } else {
            runs.push_back(run);
        }
        begin = end;
    }
    for (const TargetSpan& run : runs) {
        if (depth >= kMaxDepth || !Wanted(run)) {
            continue;
        }
        if (Resolve(run, depth + 1) == Verdict::kNothing) {
            SplitFailed(run, depth + 1);
        }
    }
    return verdict;
}

bool RegionFetch::Halves(const TargetSpan& span, unsigned depth, TargetSpan (&halves)[2]) const {
    if (depth >= kMaxDepth || span.length < 2 * kMinSplit) {
        return false;
    }
    const uint32_t middle = (span.address + span.length / 2) / kWord * kWord;
    halves[0] = TargetSpan{span.address, middle - span.address};
    halves[1] = TargetSpan{middle, static_cast<uint32_t>(span.End() - middle)};
    return true;
}

void RegionFetch::SplitFilled(const TargetSpan& span, unsigned depth) {
    TargetSpan halves[2];
    if (!Halves(span, depth, halves)) {
        return;
    }
    bool placed = true; // the fill lies wholly in one of the halves
    for (const TargetSpan& half : halves) {
        if (Wanted(half) && Resolve(half, depth + 1) == Verdict::kFilledSomewhere) {
            placed = false;
        }
    }
    if (placed) {
        cuts_.push_back(halves[1].address);
    }
}

void RegionFetch::SplitFailed(const TargetSpan& span, unsigned depth) {
    TargetSpan halves[2];
    if (!Halves(span, depth, halves)) {
        return;
    }
    bool gave[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Verdict verdict = Wanted(halves[i]) ? Resolve(halves[i], depth + 1) : Verdict::kNothing;
        gave[i] = verdict == Verdict::kTrusted || verdict == Verdict::kFilledSomewhere;
    }
    if (gave[0] && gave[1]) {
        cuts_.push_back(halves[1].address);
    }
    // Both halves failing says the failure is not in one place: no further.
    if (gave[0] != gave[1]) {
        const TargetSpan& failed = gave[0] ? halves[1] : halves[0];
        TargetSpan quarters[2];
        if (Wanted(failed) && Halves(failed, depth + 1, quarters)) {
            // Its halves stand for it, should it have read as one unit.
            oneUnit_.erase(
                std::remove_if(oneUnit_.begin(), oneUnit_.end(),
                               [&failed](const OneUnitPiece& piece) { return piece.span == failed; }),
                oneUnit_.end());
            SplitFailed(failed, depth + 1);
        }
    }
}

bool RegionFetch::Confirm(const TargetSpan& piece, const TargetSpan& widened) {
    HostRead read;
    if (ReadPiece(widened, true, read) != Verdict::kTrusted) {
        return false;
    }
    const uint32_t from = piece.address - widened.address;
    if (std::memchr(read.written.data() + from, 0, piece.length) != nullptr) {
        return false;
    }
    if (piece == span_) {
        history_.Remember(widened.address, read.bytes); // the canary of the next stop's widened read
    }
    Keep(piece.address, read, from, piece.length);
    return true;
}

bool RegionFetch::ConfirmWidenedByGap(const TargetSpan& piece, TargetSpan& widened) {
    TargetSpan widenings[2];
    const size_t count = GapWidenings(piece, widenings);
    for (size_t i = 0; i < count; ++i) {
        if (Confirm(piece, widenings[i])) {
            widened = widenings[i];
            return true;
        }
    }
    return false;
}

void RegionFetch::ConfirmInContext(const OneUnitPiece& piece) {
    const uint32_t begin = piece.span.address - span_.address;
    const uint32_t end = begin + piece.span.length;
    // Widened to the nearest kept byte of another value on either side, with
    // at least a word of kept bytes: a host that copies them and fills the
    // piece then answers a count that tells of it.
    const uint8_t* trusted = region_.trusted.data();
    const uint8_t* bytes = region_.bytes.data();
    TargetSpan widenings[2];
    size_t count = 0;
    for (uint32_t i = begin; i-- > 0;) {
        if (i + 1 >= kChunk && NoOtherKept(trusted, bytes, i + 1 - kChunk, piece.value)) {
            i -= kChunk - 1;
            continue;
        }
        if (trusted[i] != 0 && bytes[i] != piece.value) {
            const uint32_t from = std::min(i, begin >= kWord ? begin - kWord : 0);
            if (begin - from >= kMinContext) {
                widenings[count++] = TargetSpan{span_.address + from, end - from};
            }
            break;
        }
    }
    for (uint32_t i = end; i < span_.length; ++i) {
        if (span_.length - i >= kChunk && NoOtherKept(trusted, bytes, i, piece.value)) {
            i += kChunk - 1;
            continue;
        }
        if (trusted[i] != 0 && bytes[i] != piece.value) {
            const uint32_t to = std::max(i + 1, std::min(end + kWord, span_.length));
            if (to - end >= kMinContext) {
                widenings[count++] = TargetSpan{piece.span.address, to - begin};
            }
            break;
        }
    }
    if (count == 0) {
        TargetSpan widened{0, 0};
        ConfirmWidenedByGap(piece.span, widened);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (Confirm(piece.span, widenings[i])) {
            return;
        }
    }
}

void RegionFetch::Keep(uint32_t address, const HostRead& read, uint32_t from, uint32_t length) {
    const uint8_t* written = read.written.data() + from;
    const uint8_t* bytes = read.bytes.data() + from;
    uint8_t* kept = region_.bytes.data() + (address - region_.address);
    uint8_t* trusted = region_.trusted.data() + (address - region_.address);
    if (std::memchr(written, 0, length) == nullptr) {
        std::memcpy(kept, bytes, length);
        std::memset(trusted, 1, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (written[i] != 0) {
            kept[i] = bytes[i];
            trusted[i] = 1;
        }
    }
}

bool RegionFetch::Wanted(const TargetSpan& span) const {
    auto after = std::upper_bound(wanted_->begin(), wanted_->end(), span.address,
                                  [](uint32_t address, const TargetSpan& w) { return address < w.End(); });
    return after != wanted_->end() && uint64_t{after->address} < span.End();
}
