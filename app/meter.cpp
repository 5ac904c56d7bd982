// A one-line meter on the terminal: carriage return, the line, and erase to its end.
#include "app/meter.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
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

struct run_meter_t {
    bool on = false, shown = false;
    uint64_t files = 0, bytes = 0, files_done = 0, bytes_done = 0;
    double start = 0, last = 0;
};
run_meter_t run_meter;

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

void run_meter_format(uint64_t files_done, uint64_t files, const meter_figures& f, char* out, unsigned size) {
    char bytes[96];
    meter_format(f, bytes, sizeof bytes);
    std::snprintf(out, size, "%llu of %llu files  %s", (unsigned long long)files_done, (unsigned long long)files, bytes);
}

namespace {

// The run's line, with `within` bytes done of the file under way; at most ten times a second
// unless forced.
void run_meter_draw(uint64_t within, bool force) {
    const double now = now_seconds();
    if (!force && run_meter.last > 0 && now - run_meter.last < 0.1) return;
    run_meter.last = now;
    run_meter.shown = true;
    const uint64_t done = std::min(run_meter.bytes_done + within, run_meter.bytes);
    char line[160] = "\r";
    run_meter_format(run_meter.files_done, run_meter.files, {done, run_meter.bytes, now - run_meter.start}, line + 1,
                     sizeof line - 5);
    std::strcat(line, "\033[K");
    put(line);
}

}  // namespace

void run_meter_start(uint64_t files, uint64_t bytes) {
    run_meter = run_meter_t{};
    run_meter.on = (bytes > METER_MIN_SIZE || files > RUN_METER_MIN_FILES) && isatty(STDERR_FILENO);
    run_meter.files = files;
    run_meter.bytes = bytes;
    run_meter.start = now_seconds();
    if (run_meter.on) run_meter_draw(0, true);
}

void run_meter_file_done(uint64_t size) {
    if (!run_meter.on) return;
    run_meter.files_done = std::min(run_meter.files_done + 1, run_meter.files);
    run_meter.bytes_done = std::min(run_meter.bytes_done + size, run_meter.bytes);
    run_meter_draw(0, run_meter.files_done == run_meter.files);
}

void run_meter_end() {
    if (run_meter.on && run_meter.shown) put("\r\033[K");
    run_meter = run_meter_t{};
}

void meter_clear() {
    if ((meter.on && meter.last > 0) || (run_meter.on && run_meter.shown)) put("\r\033[K");
    meter.last = 0;
    run_meter.last = 0;
    run_meter.shown = false;
}

void meter_start(uint64_t size) {
    meter = meter_t{};
    meter.on = size > METER_MIN_SIZE && isatty(STDERR_FILENO) && !run_meter.on;
    meter.start = now_seconds();
}

void meter_update(uint64_t done, uint64_t total) {
    if (run_meter.on) run_meter_draw(done, false);
    if (!meter.on) return;
    const double now = now_seconds();
    if (meter.last > 0 && now - meter.last < 0.1 && done < total) return;
    meter.last = now;
    char line[96] = "\r";
    meter_format({done, total, now - meter.start}, line + 1, sizeof line - 5);
    std::strcat(line, "\033[K");
    put(line);
}

void meter_end() {
    if (meter.on && meter.last > 0) put("\r\033[K");
    meter.on = false;
}
