// A one-line meter on the terminal: carriage return, the line, and erase to its end.
#include "app/meter.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/fdio.h"

namespace {

// Times one pass and draws its progress on standard error. meter_start resets the shared state and
// settles whether anything is drawn, meter_update limits the pace and prints, and meter_end wipes
// the line and turns updates off, so a start must come before each pass.
struct meter_t {
    bool on = false;
    double start = 0, last = 0;
};
meter_t meter;

double now_seconds() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void put(const char* s) { kit::write_all(STDERR_FILENO, s); }

// Bytes in the largest binary unit that keeps the figure at least 1, one decimal.
void bytes_text(double b, char* out, unsigned size) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int u = 0;
    while (b >= 1024 && u < 4) b /= 1024, ++u;
    std::snprintf(out, size, u ? "%.1f %s" : "%.0f %s", b, units[u]);
}

}  // namespace

void meter_format(const meter_figures& f, char* out, unsigned size) {
    const double rate = f.seconds > 0 ? double(f.done) / f.seconds : 0;
    char done[24], total[24], per[24], left[24] = "--:--";
    bytes_text(double(f.done), done, sizeof done);
    bytes_text(double(f.total), total, sizeof total);
    bytes_text(rate, per, sizeof per);
    if (rate > 0) {
        // Rounded to the nearest second: 90.4 seconds left prints as 1:30. done must not exceed
        // total, or the unsigned difference wraps.
        const unsigned long s = (unsigned long)(double(f.total - f.done) / rate + 0.5);
        std::snprintf(left, sizeof left, "%lu:%02lu", s / 60, s % 60);
    }
    const unsigned percent = f.total ? unsigned(f.done * 100 / f.total) : 100;
    std::snprintf(out, size, "%3u%%  %s of %s  %s/s  %s left", percent, done, total, per, left);
}

void meter_start(uint64_t size) {
    meter = meter_t{};
    meter.on = size > METER_MIN_SIZE && isatty(STDERR_FILENO);
    meter.start = now_seconds();
}

void meter_update(uint64_t done, uint64_t total) {
    if (!meter.on) return;
    const double now = now_seconds();
    // A last of 0 means nothing is drawn yet, so the first update shows at once; the final one,
    // with done equal to total, is not held back either.
    if (meter.last > 0 && now - meter.last < 0.1 && done < total) return;
    meter.last = now;
    char line[96] = "\r";
    // The 5 bytes held back cover the leading carriage return and the 3-byte erase sequence added
    // by strcat, with one to spare.
    meter_format({done, total, now - meter.start}, line + 1, sizeof line - 5);
    std::strcat(line, "\033[K");
    put(line);
}

void meter_end() {
    if (meter.on && meter.last > 0) put("\r\033[K");
    meter.on = false;
}
