// The progress meter of a long batch pass, and of a long run of many files: one line on
// standard error, redrawn in place.
#pragma once

#include <cstdint>

constexpr uint64_t METER_MIN_SIZE = uint64_t{64} << 20;   // smaller files pass too fast to need one

// Starts a meter for a file of size bytes; it shows only when standard error is a terminal
// and the file is larger than METER_MIN_SIZE.
void meter_start(uint64_t size);
// The pass has done `done` of `total` bytes; redraws at most ten times a second.
void meter_update(uint64_t done, uint64_t total);
// Erases the meter's line, if one was shown (a run's line stays until run_meter_end).
void meter_end();

// A run that ciphers more than METER_MIN_SIZE in all, or more than RUN_METER_MIN_FILES
// files, shows one line for the whole of it while standard error is a terminal: files done of
// files found, bytes, rate and time left. The line of a large file gives way to it.
constexpr uint64_t RUN_METER_MIN_FILES = 100;
void run_meter_start(uint64_t files, uint64_t bytes);
// One file of the run is over, ciphered or not, with its size as it was counted.
void run_meter_file_done(uint64_t size);
void run_meter_end();
// Erases the line while another is written, so that the two do not mix; the next update
// draws it again.
void meter_clear();

// The meter's text: percent, bytes done and in all, rate, and time left.
struct meter_figures {
    uint64_t done, total;
    double seconds;   // since the pass began
};
void meter_format(const meter_figures& f, char* out, unsigned size);
// The run's text: "3 of 120 files", then the figures of its bytes as meter_format gives them.
void run_meter_format(uint64_t files_done, uint64_t files, const meter_figures& f, char* out, unsigned size);
