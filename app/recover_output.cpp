// What the recovery tells as it goes and at its end: the progress line at a terminal, how far
// a search got, the answers, and passwords as they are typed.
#include "app/recover_parts.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/escape.h"
#include "app/recover_cli.h"
#include "platform/cp437.h"
#include "platform/fdio.h"
#include "platform/life.h"

namespace {

const char* round_name(int round) {
    static const char* const names[] = {"lower-case letters and digits", "printable ASCII", "every typeable character"};
    return names[std::min(round, RC_ROUNDS - 1)];
}

// The terminal's width, or 80 where it tells none.
int columns() {
    struct winsize w {};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 ? int(w.ws_col) : 80;
}

// The progress line, as the batch meter draws its own, fitted to the terminal.
void progress_line(const rc_search_t& s, double elapsed, double limit) {
    const std::string line = "\r" + recover_progress_text(s, elapsed, limit, columns()) + "\033[K";
    kit::write_all(STDERR_FILENO, line.c_str());
}

}  // namespace

std::string recover_progress_text(const rc_search_t& s, double elapsed, double limit, int cols) {
    const uint64_t tried = s.tried.load();
    const double rate = elapsed > 0 ? double(tried) / elapsed : 0;
    const int left = int(std::max(0.0, limit - elapsed));
    char t[64], r[32], round[160], parts[48], l[32];
    std::snprintf(t, sizeof t, "%s key bytes tried", rc_count(tried).c_str());
    std::snprintf(r, sizeof r, ", %.1f M/s", rate / 1e6);
    std::snprintf(round, sizeof round, ", %s (round %d of %d", round_name(s.round), s.round.load() + 1, RC_ROUNDS);
    std::snprintf(parts, sizeof parts, ": %llu of %llu)", (unsigned long long)s.tasks_done.load(),
                  (unsigned long long)s.tasks_total.load());
    std::snprintf(l, sizeof l, ", %d:%02d left", left / 60, left % 60);
    // From the whole line down to the time left alone: the first that fits, one column spare
    // so that the cursor never wraps.
    const std::string round_short = std::string(", round ") + std::to_string(s.round.load() + 1) + "/" + std::to_string(RC_ROUNDS);
    const std::string forms[] = {
        std::string(t) + r + round + parts + l,
        std::string(t) + r + round + ")" + l,
        std::string(t) + r + round_short + l,
        std::string(t) + round_short + l,
        std::string(t) + l,
        std::string(l + 2),
    };
    for (const std::string& f : forms)
        if (int(f.size()) < cols) return f;
    return std::string(l + 2).substr(0, size_t(std::max(0, cols - 1)));
}

// The search on threads of its own while this one shows its progress and watches for signals.
void recover_run_search(rc_search_t& s, double limit) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread t([&s, &done] {
        rc_search(s);
        done = true;
    });
    const bool meter = isatty(STDERR_FILENO);
    bool shown = false;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (kit::interrupted()) s.stop = true;
        if (meter && elapsed > 0.5 && !done) {
            progress_line(s, elapsed, limit);
            shown = true;
        }
    }
    t.join();
    if (shown) kit::write_all(STDERR_FILENO, "\r\033[K");
}

// How far a search that ran out of time got.
void recover_tell_timeout(const std::string& path, const rc_search_t& s, double limit) {
    std::fprintf(stderr,
                 "sealix: %s: the time ran out after %g s, in round %d of %d (%s), %llu of %llu parts of it "
                 "searched; %s key bytes tried; the passwords found so far follow\n",
                 shown_name(path).c_str(), limit, s.round.load() + 1, RC_ROUNDS, round_name(s.round),
                 (unsigned long long)s.tasks_done.load(), (unsigned long long)s.tasks_total.load(),
                 rc_count(s.tried.load()).c_str());
}

void recover_tell_undetermined(const std::string& path, const std::vector<int>& lengths) {
    if (lengths.empty()) return;
    std::string list;
    for (size_t i = 0; i < lengths.size() && i < 12; ++i) list += (i ? ", " : "") + std::to_string(lengths[i]);
    if (lengths.size() > 12) list += ", ...";
    std::fprintf(stderr, "sealix: %s: the passwords of %s characters could not be told apart, or not searched to the end\n",
                 shown_name(path).c_str(), list.c_str());
}

std::string shown_password(const std::vector<uint8_t>& key) {
    std::string s;
    for (uint8_t b : key) {
        if (b == 0 || b == 0x08 || b == 0x0D || b == 0x1B) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        } else if (b == '\\') {
            s += "\\\\";
        } else {
            const char32_t ch = kit::cp437_to_unicode(b);
            if (ch < 0x80) s += char(ch);
            else if (ch < 0x800) s += {char(0xC0 | (ch >> 6)), char(0x80 | (ch & 0x3F))};
            else s += {char(0xE0 | (ch >> 12)), char(0x80 | ((ch >> 6) & 0x3F)), char(0x80 | (ch & 0x3F))};
        }
    }
    return s;
}

void recover_print_answers(const std::vector<rc_answer>& answers) {
    for (const rc_answer& a : answers)
        std::printf("%s\t%s\t%s\n", shown_password(a.key).c_str(), a.conclusive ? "conclusive" : "guess", a.reason.c_str());
    std::fflush(stdout);
}
