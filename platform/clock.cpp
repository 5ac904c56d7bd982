// The BIOS tick clock (about 18.2 ticks a second, counted from midnight) and waiting on it.
#include <time.h>

#include <algorithm>

#include "platform/backend.h"
#include "platform/platform.h"

namespace kit {

// Ticks since local midnight at the PC timer's 1193180/65536 a second.
uint32_t detail::wall_ticks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const uint64_t us = (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 +
                         uint64_t(local.tm_sec)) * 1000000 + uint64_t(ts.tv_nsec / 1000);
    const uint64_t ticks = us * 1193180 / (65536ULL * 1000000);
    return static_cast<uint32_t>(std::min<uint64_t>(ticks, TICKS_PER_DAY - 1));
}

uint32_t timer() { return detail::backend().ticks(); }

uint32_t ticks_since(uint32_t start) {
    const uint32_t now = timer();
    return now >= start ? now - start : now + TICKS_PER_DAY - start;
}

// Each wait may end early on input; the loop waits again for what is left.
void delay_(unsigned ticks) {
    const uint32_t start = timer();
    for (uint32_t done = ticks_since(start); done < ticks; done = ticks_since(start))
        waitevent(static_cast<long>(ticks - done));
}

}  // namespace kit
