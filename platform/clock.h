// The BIOS tick clock: about 18.2 ticks a second, counted from midnight, and waiting on it.
#pragma once

#include <cstdint>

namespace kit {

constexpr uint32_t TICKS_PER_DAY = 1573040;   // the BIOS count at midnight
uint32_t timer();                 // ticks since midnight, 18.2 a second
void delay_(unsigned ticks);      // waits without spinning
uint32_t ticks_since(uint32_t start);   // elapsed ticks, across midnight

}  // namespace kit
