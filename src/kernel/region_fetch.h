// Reads one region of target memory for a read snapshot and tells which of
// its bytes are the target's, asking the host again only about what failed.
//
// A host read is judged from the buffer and the count the host returns; the
// judgement assumes of the host that, in one call,
//   - a byte it does not read keeps the value the buffer held before, or it
//     writes every byte of the buffer with one repeated unit of 1, 2 or 4
//     bytes (a fill on failure: zeros, 0xFF, 0xDEADBEEF);
//   - it writes bytes it did not read (a fill of part of the buffer) only
//     when it returns the number of bytes it did read, a count short of the
//     length;
//   - target memory does not change between its reads (the target is stopped).
// A result of 0 or 1 tells nothing (hosts answer either for success), nor
// does one above the length; so a host that reads only the first byte of a
// range, fills the rest and answers 1 cannot be told from one that read it
// all (the reads made here to confirm a piece know at least 2 bytes
// readable besides it).
//
// Which bytes the host wrote is told by canaries: the buffer is first filled
// with the complement of what the region held at its last fetch
// (FetchHistory), so a byte that differs from it was written. A byte that
// still equals it was left alone or written with that value; where that
// matters the piece is read once more into the complement of the first
// canary, and the byte was written when it reads the same again.
//
// What the judgement finds, and what follows:
//   - nothing written: the region is split in halves, each read alone; where
//     one half gives bytes of the target and the other does not, the other is
//     split in turn, down to pieces of 16 bytes (both failing ends it).
//   - some bytes not written: the others are the target's; each run of
//     bytes left unwritten is read again alone (rounded out to whole words),
//     and handled as a read of its own.
//   - a short count, with more bytes written than it counts: some bytes are a
//     fill, nobody knows which. The piece is split in halves, each read and
//     judged alone, down to pieces of 16 bytes.
//   - every byte written with one repeated unit: a fill, or real data (a
//     table of zeros; and any piece of up to 4 bytes). The piece is read again
//     widened to the nearest byte of another value that this region already
//     holds, before it or else after it; where it holds none, by kMaxGap
//     bytes before it, or else after it. When that read holds another value
//     too, no fill made it and the piece is kept. A whole region that no
//     widening confirms is split as one the host wrote nothing of (a fill of
//     a region that runs into unreadable memory).
// The fields of what stays unconfirmed are read one by one; a false distrust
// only costs those reads.
//
// What worked is remembered (FetchHistory): a whole region kept by widening
// is read widened at once at the next fetch (where widening did not help, the
// region is no more widened), and a region that had to be split where each
// half then read whole is read in those pieces at once.
//
// Cost: a host that moves any range whole reads a region once. A region of
// whole words (every region longer than a word) costs a host that moves only
// whole words nothing more; one page that fails inside a region costs a read
// of that page alone (one more to confirm it, should it hold one value), or,
// where that failure leaves nothing or a fill, a read per piece the region
// was cut into. Every read counts against the snapshot's byte budget.
#pragma once

#include "kernel/fetch_history.h"
#include "kernel/host_api.h"
#include "kernel/target_span.h"

#include <cstdint>
#include <vector>

// A region's bytes and which of them are the target's (nonzero).
struct FetchedRegion {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> trusted;
};

class RegionFetch {
public:
    // `bytesLeft` is what the snapshot may still ask the host for; every read
    // takes its length off it, and a read that does not fit is not made.
    RegionFetch(const HostApi& host, FetchHistory& history, uint32_t& bytesLeft);

    // Reads `span`; `wanted` are the spans inside it whose bytes matter
    // (ascending, disjoint): only they are read again where the first read
    // failed.
    FetchedRegion Fetch(const TargetSpan& span, const std::vector<TargetSpan>& wanted);

private:
    enum class Verdict { kNothing, kTrusted, kOneUnit, kFilledSomewhere };
    struct HostRead {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> written; // nonzero: written (exactly, or with unsure bytes counted as not)
        uint32_t result = 0;
    };
    struct OneUnitPiece {
        TargetSpan span;
        uint8_t value; // its first byte
    };

    // One host read of `span` (two when unsure bytes must be sorted out:
    // always when `exact`) and its verdict.
    Verdict ReadPiece(const TargetSpan& span, bool exact, HostRead& read);
    // Reads `span` alone and keeps what the verdict allows; reads what failed
    // again. Its first read's verdict.
    Verdict Resolve(const TargetSpan& span, unsigned depth);
    // The two halves of `span` (split at a word), unless it is too short to
    // split or the reads nest too deep.
    bool Halves(const TargetSpan& span, unsigned depth, TargetSpan (&halves)[2]) const;
    // After a read of `span` filled bytes that cannot be placed: resolves
    // each half alone. A cut that left no fill in either half is kept.
    void SplitFilled(const TargetSpan& span, unsigned depth);
    // After a read of `span` wrote nothing, or (a region) only a fill:
    // resolves each half alone; when one gives bytes of the target and the
    // other nothing or one unit throughout, the other is split in turn. A cut
    // between two halves that both gave bytes of the target is kept.
    void SplitFailed(const TargetSpan& span, unsigned depth);
    // Reads `widened`, which holds `piece`; keeps the piece when every byte of
    // it was written and the read is not one unit throughout.
    bool Confirm(const TargetSpan& piece, const TargetSpan& widened);
    // Confirms `piece` widened by kMaxGap bytes before it, else after it;
    // `widened` is the span that confirmed it.
    bool ConfirmWidenedByGap(const TargetSpan& piece, TargetSpan& widened);
    // Confirms `piece` widened to the nearest kept byte of another value
    // before it, else after it; where the region keeps none, widened by the
    // gap bound.
    void ConfirmInContext(const OneUnitPiece& piece);
    // The bytes of `read` from offset `from` that were written, as the
    // target's bytes at `address` on.
    void Keep(uint32_t address, const HostRead& read, uint32_t from, uint32_t length);
    bool Wanted(const TargetSpan& span) const;
    bool Spend(uint32_t length);

    const HostApi& host_;
    FetchHistory& history_;
    uint32_t& bytesLeft_;
    // The region being fetched.
    TargetSpan span_{0, 0};
    const std::vector<TargetSpan>* wanted_ = nullptr;
    FetchedRegion region_;
    std::vector<OneUnitPiece> oneUnit_; // pieces read as one unit throughout, to confirm
    std::vector<uint32_t> cuts_;        // where the region is read in pieces, for the next fetch
};
