// The progress meter of a long batch pass: one line on standard error, redrawn in place.
#pragma once

#include <cstdint>

constexpr uint64_t METER_MIN_SIZE = uint64_t{64} << 20;   // smaller files pass too fast to need one

// Starts a meter for a file of size bytes; it shows only when standard error is a terminal
// and the file is larger than METER_MIN_SIZE.
void meter_start(uint64_t size);
// The pass has done `done` of `total` bytes; redraws at most ten times a second.
void meter_update(uint64_t done, uint64_t total);
// Erases the meter's line, if one was shown.
void meter_end();

// The meter's text: percent, bytes done and in all, rate, and time left.
struct meter_figures {
    uint64_t done, total;
    double seconds;   // since the pass began
};
void meter_format(const meter_figures& f, char* out, unsigned size);
