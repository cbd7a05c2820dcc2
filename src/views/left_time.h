// The time left until a kernel time, as the task and cyclic handler views show
// it: the distance rounded down to whole ticks, less one tick (0 stays 0).
#pragma once

#include <cstdint>

// All arithmetic is unsigned 32-bit; `tick` is never 0 once discovered.
inline int32_t LeftTimeMs(uint32_t target, uint32_t now, uint32_t tick) {
    if (tick == 0) {
        return 0;
    }
    const uint32_t distance = target - now;
    const uint32_t whole = tick * (distance / tick);
    return static_cast<int32_t>(whole == 0 ? 0 : whole - tick);
}
