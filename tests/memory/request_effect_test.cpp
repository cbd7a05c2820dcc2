// What each request to the target may change: reads and queries nothing, a
// software breakpoint its bytes, everything else all of the stop, and the
// writes, loads and monitor commands the read-only bytes too.
#include "request_effect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Effect = RequestEffect;

// Each request is classified from its text alone. Breakpoint requests split by type: type 0
// changes the bytes at its address, types 1 and 2 change nothing.
TEST(RequestEffect, EachRequestChangesWhatItMay) {
    struct Case {
        std::string request;
        // How much of what was read at this stop may have changed: nothing, the bytes of one
        // range, or everything.
        Effect::Kind kind;
        // Which read-only bytes may have changed, judged apart from the kind: resuming affects the
        // whole target but none of these, while a memory write affects the range it names.
        Effect::ReadOnly readOnly;
        // Address and length are hexadecimal in the request: "Z0,1a2,2" gives 0x1A2 and 2. What
        // follows the length, such as ";X1,ab", does not count towards it.
        uint32_t address;
        uint32_t length;
    } cases[] = {
        {"m20000000,40", Effect::kNothing, Effect::kNone, 0, 0},
        {"x20000000,40", Effect::kNothing, Effect::kNone, 0, 0},
        {"g", Effect::kNothing, Effect::kNone, 0, 0},
        {"pd", Effect::kNothing, Effect::kNone, 0, 0},
        {"?", Effect::kNothing, Effect::kNone, 0, 0},
        {"Hg1", Effect::kNothing, Effect::kNone, 0, 0},
        {"T1", Effect::kNothing, Effect::kNone, 0, 0},
        {"qSupported:swbreak+", Effect::kNothing, Effect::kNone, 0, 0},
        {"qXfer:features:read:target.xml:0,ffb", Effect::kNothing, Effect::kNone, 0, 0},
        {"QStartNoAckMode", Effect::kNothing, Effect::kNone, 0, 0},
        {"vCont?", Effect::kNothing, Effect::kNone, 0, 0},
        {"Z1,8000,2", Effect::kNothing, Effect::kNone, 0, 0},
        {"z2,20000000,4", Effect::kNothing, Effect::kNone, 0, 0},
        {"Z0,1a2,2", Effect::kBytes, Effect::kNone, 0x1A2, 2},
        {"z0,1a2,4;X1,ab", Effect::kBytes, Effect::kNone, 0x1A2, 4},
        {"vCont;c", Effect::kTarget, Effect::kNone, 0, 0},
        {"vCont;s:1", Effect::kTarget, Effect::kNone, 0, 0},
        {"c", Effect::kTarget, Effect::kNone, 0, 0},
        {"s", Effect::kTarget, Effect::kNone, 0, 0},
        {"C05", Effect::kTarget, Effect::kNone, 0, 0},
        {"G00000000", Effect::kTarget, Effect::kNone, 0, 0},
        {"Pd=00000020", Effect::kTarget, Effect::kNone, 0, 0},
        {"R00", Effect::kTarget, Effect::kNone, 0, 0},
        {"D", Effect::kTarget, Effect::kNone, 0, 0},
        {"vKill;1", Effect::kTarget, Effect::kNone, 0, 0},
        {"QNonStop:1", Effect::kTarget, Effect::kNone, 0, 0},
        {"M20000010,4:01020304", Effect::kTarget, Effect::kRange, 0x20000010, 4},
        {"X1000,3:\x01#}", Effect::kTarget, Effect::kRange, 0x1000, 3},
        {"qRcmd,7265736574", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
        {"vFlashErase:0,400", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
        {"vFlashDone", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
        // Bytes that cannot be placed may be anywhere.
        {"M20000010", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
        {"M123456789,4:00", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
        {"Z0,zz,2", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
        {"Z0,100", Effect::kTarget, Effect::kAllReadOnly, 0, 0},
    };
    // The last rows cannot be placed: a write without a length, an address of nine digits that
    // does not fit 32 bits, a breakpoint whose address is no number, and one without a length.
    // They must get the widest effect, even the breakpoints, because a narrow guess would leave
    // stale bytes in use.
    for (const Case& c : cases) {
        Effect effect = EffectOf(c.request);
        EXPECT_EQ(effect.kind, c.kind) << c.request;
        EXPECT_EQ(effect.readOnly, c.readOnly) << c.request;
        // Only these two effects name a range. For the others address and length are not compared,
        // so the zeros in their rows promise nothing.
        if (c.readOnly == Effect::kRange || c.kind == Effect::kBytes) {
            EXPECT_EQ(effect.address, c.address) << c.request;
            EXPECT_EQ(effect.length, c.length) << c.request;
        }
    }
}

} // namespace
