// A view's read plan: which parts of target memory its FillCells reads, so
// that a read snapshot can fetch them as whole regions before the walk. The
// plan only decides what is fetched; every value still comes through
// ReadTarget, so a plan that misses a field costs a host read, never a wrong
// cell.
#pragma once

#include "kernel/kernel_layout.h"
#include "kernel/read_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Offsets [begin, end) inside a block (or a kernel structure); empty when
// begin equals end.
struct BlockSpan {
    uint32_t begin;
    uint32_t end;
    bool Empty() const { return begin >= end; }
};

// One field a view reads: its offset and read width.
struct BlockField {
    uint32_t offset;
    uint32_t width;
};

// The span covering `fields` (reads wider than 4 bytes read 4; no fields:
// an empty span).
BlockSpan SpanOf(const BlockField* fields, size_t count);
inline BlockSpan SpanOf(std::initializer_list<BlockField> fields) {
    return SpanOf(fields.begin(), fields.size());
}

struct ReadPlan {
    // Fields of an object's control and creation information blocks (null:
    // none read).
    BlockSpan (*controlFields)(const KernelLayout& layout) = nullptr;
    BlockSpan (*infoFields)(const KernelLayout& layout) = nullptr;
    // Fields of _kernel_systbl read during the walk (null: none).
    BlockSpan (*systemFields)(const KernelLayout& layout) = nullptr;
    // The row fill reads wait-queue heads (the object's own; a data queue's
    // also the one above it, its sending side).
    bool waitQueue = false;
};

// Plans `span` of every block at `blocks` (block addresses in walk order),
// each as a span of its own: the snapshot joins those a short gap apart, and
// reads blocks far apart one by one. Blocks the snapshot already fetched or
// tried are left out of the plan. Every block's span is added to `spans`.
void PlanBlocks(ReadSnapshot& snapshot, const std::vector<uint32_t>& blocks, BlockSpan span,
                std::vector<TargetSpan>& spans);
