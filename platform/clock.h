// The BIOS tick clock (about 18.2 ticks a second, counted from midnight) and the one wait
// for input or time.
#pragma once

#include <cstdint>

namespace kit {

constexpr uint32_t TICKS_PER_DAY = 1573040;   // the BIOS count at midnight
uint32_t timer();                 // ticks since midnight, 18.2 a second
void delay_(unsigned ticks);      // waits without spinning
uint32_t ticks_since(uint32_t start);   // elapsed ticks, across midnight

constexpr long WAIT_FOREVER = -1;
// Blocks until a key, a mouse report, a resize or a signal arrives, or `ticks` ticks pass.
// Everything that arrived is taken in before it returns. On a signal it does not return:
// the terminal is restored and the process ends.
void waitevent(long ticks);
void pump();                      // takes in what has arrived, without waiting

}  // namespace kit
