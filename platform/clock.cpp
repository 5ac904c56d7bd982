// The BIOS tick clock (about 18.2 ticks a second, counted from midnight) and waiting on it.
#include "platform/backend.h"
#include "platform/platform.h"

namespace kit {

uint32_t timer() { return backend::current().ticks(); }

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
