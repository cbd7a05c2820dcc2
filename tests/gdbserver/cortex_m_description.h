// The target description a QEMU-like Cortex-M target hands out in
// "qXfer:features:read": target.xml, which includes core.xml with r0..r12,
// sp, lr, pc and xpsr (and a register only in a comment), and the reply to
// one request for a piece of it.
#pragma once

#include <string>

// The reply to "qXfer:features:read:ANNEX:OFFSET,LENGTH" (`request` is what
// follows the request's "qXfer:features:read:"): "m" or "l" and the piece,
// "E00" for an unknown document or a request that does not parse.
std::string CortexMDescriptionPiece(const std::string& request);
