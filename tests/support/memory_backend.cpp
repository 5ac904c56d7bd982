// The in-memory backend for tests: scripted input handed out one event per wait, a fake
// tick clock, and counters of what the program presented and rang.
#include "tests/support/memory_backend.h"

#include <cstddef>
#include <deque>
#include <optional>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/keymap.h"

namespace kit::mem {

namespace {

enum event_kind { EV_KEY, EV_MOVE, EV_PRESS, EV_RELEASE, EV_WHEEL, EV_TICKS, EV_RESIZE, EV_SIGNAL };

// What a, b and c hold depends on the kind: a key code in a; a row and column in a and b for a
// move; a button (or wheel direction), row and column for the others that name a cell; the ticks
// still to pass in a for EV_TICKS.
struct event_t {
    event_kind kind;
    long a = 0, b = 0, c = 0;
};

// A program that keeps waiting with a time limit and nothing scripted is stuck in a loop.
constexpr long IDLE_WAIT_LIMIT = 1000000;

struct state_t {
    options_t opt;
    std::deque<event_t> script;
    std::optional<std::pair<int, int>> last_move;   // the cell of the last scripted move
    uint32_t now = 1000;
    long idle_waits = 0;
    int bells = 0, flushes = 0;
    std::vector<uint32_t> bell_ticks;
    bool reporting = false;
};

state_t st;

// The count wraps at TICKS_PER_DAY, as reset() also wraps the starting value.
void advance(long ticks) { st.now = static_cast<uint32_t>((st.now + ticks) % TICKS_PER_DAY); }

// About 18.2 ticks a second, rounded down: 1000 ms gives 18, 55 ms gives 1, and 54 ms or less
// gives 0, so such a short wait leaves the clock where it is.
long ms_to_ticks(long ms) { return ms * 1193180L / 65536000L; }

// With the script used up, a timed wait simply expires: the clock moves by its whole limit and no
// input comes. A negative timeout means no limit, and nothing could end that wait, so it throws at
// once.
void wait_empty(long timeout_ms) {
    if (timeout_ms < 0 || ++st.idle_waits > IDLE_WAIT_LIMIT) throw script_end();
    advance(ms_to_ticks(timeout_ms));
}

// A press or release without a scripted move happens wherever the pointer is.
void button_event(detail::mouse_kind kind, const event_t& e) {
    // The pointer is looked up at delivery, not when the event was scripted, so whatever moved it
    // in between counts.
    const pointer_t p = kit::pointer();
    detail::sink_mouse(kind, static_cast<int>(e.a), e.b < 0 ? p.row : static_cast<int>(e.b),
                e.b < 0 ? p.col : static_cast<int>(e.c));
}

void deliver(const event_t& e) {
    switch (e.kind) {
    case EV_KEY: detail::sink_key(static_cast<uint16_t>(e.a)); break;
    case EV_MOVE: detail::sink_mouse(detail::MOUSE_MOVE, -1, static_cast<int>(e.a), static_cast<int>(e.b)); break;
    case EV_PRESS: button_event(detail::MOUSE_PRESS, e); break;
    case EV_RELEASE: button_event(detail::MOUSE_RELEASE, e); break;
    case EV_WHEEL: detail::sink_mouse(detail::MOUSE_WHEEL, static_cast<int>(e.a), static_cast<int>(e.b), static_cast<int>(e.c)); break;
    case EV_RESIZE: detail::sink_resize(); break;
    case EV_SIGNAL: detail::set_signal(static_cast<int>(e.a)); break;
    // take_next uses up tick events itself before it gets to deliver.
    case EV_TICKS: break;
    }
}

// Ticks pass only as far as the wait's limit; the rest stays for the next wait.
void take_next(long timeout_ms) {
    if (st.script.empty()) return wait_empty(timeout_ms);
    // Only waits in a row without a script count towards IDLE_WAIT_LIMIT.
    st.idle_waits = 0;
    event_t& e = st.script.front();
    if (e.kind == EV_TICKS) {
        // With 10 ticks scripted, a 200 ms wait has a limit of 3: the clock moves by 3 and 7 stay
        // at the front. A wait without limit takes all 10, yet still returns with no input.
        const long limit = timeout_ms < 0 ? e.a : ms_to_ticks(timeout_ms);
        if (limit < e.a) {
            advance(limit);
            e.a -= limit;
            return;
        }
        advance(e.a);
        st.script.pop_front();
        return;
    }
    // Copied because e refers into the deque and dies with the pop; popping first means pending()
    // no longer counts the event while it is handled.
    const event_t now = e;
    st.script.pop_front();
    deliver(now);
}

void push(event_kind kind, long a = 0, long b = 0, long c = 0) {
    st.script.push_back({kind, a, b, c});
}

// The cell is fixed while scripting, from the last move queued, even if that move is not delivered
// yet. With none, -1 tells button_event to ask for the pointer.
void button(event_kind kind, int btn) {
    if (st.last_move) push(kind, btn, st.last_move->first, st.last_move->second);
    else push(kind, btn, -1, -1);
}

bool has_colors() { return st.opt.colors; }
bool has_mouse() { return st.opt.mouse; }
void mouse_reporting(bool on) { st.reporting = on; }
void present(const cell_t*, const cursor_t&, const pointer_t&) { ++st.flushes; }
void poll_nothing() {}
uint32_t ticks() { return st.now; }
void ring() {
    ++st.bells;
    st.bell_ticks.push_back(st.now);
}
void shutdown() {}

// Every kind of allocation other than the screen copy follows window_alloc_fails.
bool alloc_fails(detail::alloc_t what) {
    return what == detail::ALLOC_SCREEN_COPY ? st.opt.ssave_fails : st.opt.window_alloc_fails;
}

// A test sees the way out as an exception, and the test process goes on.
void throw_exit(int status) { throw program_exit(status); }
void throw_death(int signo) { throw interrupted_exit(signo); }

// Initialised by position, so the entries must keep the order of backend_t's fields.
const detail::backend_t ops = {"memory", has_colors, has_mouse, mouse_reporting, present,
                            take_next, poll_nothing, ticks, ring, shutdown,
                            alloc_fails, throw_exit, throw_death};

}  // namespace

void reset(const options_t& opt) {
    detail::install_backend(&ops);
    // Drops the script, the counters and the last move; the options have to be stored after this
    // or they would be lost.
    st = {};
    st.opt = opt;
    st.now = opt.start_ticks % TICKS_PER_DAY;
    detail::screen_reset();
    detail::window_reset();
    detail::keyboard_reset();
    detail::mouse_reset();
    detail::signals_reset();
}

void key(uint16_t code) { push(EV_KEY, code); }

void text(const std::string& bytes) {
    // Taken as unsigned char so that bytes from 80h up do not turn negative.
    for (unsigned char c : bytes) push(EV_KEY, ascii_key(c));
}

void move(int row, int col) {
    push(EV_MOVE, row, col);
    st.last_move = {row, col};
}

void press(int btn) { button(EV_PRESS, btn); }
void release(int btn) { button(EV_RELEASE, btn); }

void click(int row, int col, int btn) {
    move(row, col);
    press(btn);
    release(btn);
}

// One event per notch, so -2 takes two waits to deliver, and 0 queues nothing. Either way a later
// press without a move of its own lands on this cell.
void wheel(int row, int col, int notches) {
    for (int i = 0; i < notches; ++i) push(EV_WHEEL, 1, row, col);
    for (int i = 0; i > notches; --i) push(EV_WHEEL, 0, row, col);
    st.last_move = {row, col};
}

void ticks(unsigned n) { push(EV_TICKS, n); }
void resize() { push(EV_RESIZE); }
void signal(int signo) { push(EV_SIGNAL, signo); }
size_t pending() { return st.script.size(); }

void buffered_key(uint16_t code) { detail::key_arrived(code); }

uint8_t glyph(int row, int col) { return cell_glyph(screen_cell(row, col)); }
uint8_t attr(int row, int col) { return cell_attr(screen_cell(row, col)); }

// Both end columns are included; col1 below col0 gives an empty string.
std::string row_text(int row, int col0, int col1) {
    std::string s;
    for (int c = col0; c <= col1; ++c) s.push_back(static_cast<char>(glyph(row, c)));
    return s;
}

int bells() { return st.bells; }
std::vector<uint32_t> bell_ticks() { return st.bell_ticks; }
int flushes() { return st.flushes; }
uint32_t now() { return st.now; }

}  // namespace kit::mem
