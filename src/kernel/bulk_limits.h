// The bounds of the bulk reader: how long one host read may be, what one
// refresh may ask the host for, and how far apart two spans may lie and still
// be read as one region.
#pragma once

#include <cstdint>

namespace bulk_limits {
// The longest region one host read fetches (the largest kernel table, the
// wait-queue array of 65536 IDs of 4-byte IDs, is 512 KiB).
constexpr uint32_t kMaxRegionLength = 0x80000;
// What one snapshot asks the host for at most, all reads together, kept or not.
constexpr uint32_t kMaxSnapshotBytes = 0x200000;
// The longest gap between two planned spans that one region reads through.
// One host read costs a debug probe's round trip, of the order of a
// millisecond over USB (request, target access, reply), in which a probe
// moves a few hundred bytes of target memory (some hundred kilobytes a
// second over SWD or JTAG, two hex characters a byte over a GDB remote
// link). A shorter gap costs less to read through than a read of its own;
// a longer one is not read, however regularly the blocks around it are
// laid out. Gap bytes are memory the kernel did not declare (device
// registers may lie there): the bound also keeps what a region reads of
// it short. A region of one value throughout is read again widened by as
// much (see RegionFetch).
constexpr uint32_t kMaxGap = 256;
// What debug probes move in one access: regions longer than this are read
// in whole aligned words, so that a host that moves whole words only moves
// all of them.
constexpr uint32_t kWord = 4;
} // namespace bulk_limits
