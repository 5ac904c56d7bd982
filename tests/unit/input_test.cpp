// Key and mouse input (getxch) and the masked line input (getns) against the in-memory
// platform: scripted keys, pointer reports and clicks, and the echoed cells read back.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "tests/support/memory_backend.h"

namespace {

namespace mem = kit::mem;

constexpr uint16_t KEY_K = 0x256B;   // 'k'
constexpr uint16_t KEY_F1 = 0x3B00, KEY_F12 = 0x8600, KEY_ALT_A = 0x1E00;
constexpr uint16_t KEY_CTRL_A = 0x1E01, KEY_CTRL_H = 0x2308, KEY_CTRL_M = 0x320D;
constexpr uint16_t KEY_CTRL_LBRACKET = 0x1A1B;   // character 27 without the Escape key
constexpr uint16_t KEY_E_ACUTE = 0x0082;         // é typed: its cp437 byte, no scan code

// Lets the platform take in every scripted event now, as if they came while the caller
// was busy elsewhere: the memory backend hands out one event per wait.
void take_in_all() {
    while (mem::pending() > 0) kit::waitevent(kit::WAIT_FOREVER);
}

void start_mouse(int level = 3) {
    mem::reset();
    kit::videoinit();
    ASSERT_NE(kit::msinit(), 0);
    kit::mssupport(level);
}

// ---------------------------------------------------------------- getxch

class GetxchTest : public ::testing::Test {
 protected:
    void SetUp() override { start_mouse(); }
};

struct zone_case {
    int row, col;
    uint16_t want;   // 0: the cell is inside the neutral zone
};

TEST_F(GetxchTest, PointerCellAgainstTheNeutralZone) {
    const zone_case cases[] = {
        {10, 40, kit::KEY_UP},   {10, 0, kit::KEY_UP},      {10, 79, kit::KEY_UP},
        {0, 40, kit::KEY_UP},    {10, 30, kit::KEY_UP},     {10, 50, kit::KEY_UP},
        {14, 40, kit::KEY_DOWN}, {24, 40, kit::KEY_DOWN},   {14, 30, kit::KEY_DOWN},
        {14, 50, kit::KEY_DOWN}, {12, 36, kit::KEY_LEFT},   {12, 0, kit::KEY_LEFT},
        {11, 36, kit::KEY_LEFT}, {13, 36, kit::KEY_LEFT},   {12, 44, kit::KEY_RIGHT},
        {12, 79, kit::KEY_RIGHT}, {11, 44, kit::KEY_RIGHT}, {13, 44, kit::KEY_RIGHT},
        {11, 37, 0}, {11, 43, 0}, {13, 37, 0}, {13, 43, 0}, {12, 40, 0}, {12, 37, 0},
        {12, 43, 0}, {11, 40, 0}, {13, 40, 0},
    };
    for (const zone_case& c : cases) {
        SCOPED_TRACE("pointer at row " + std::to_string(c.row) + ", column " + std::to_string(c.col));
        start_mouse();
        mem::move(c.row, c.col);
        mem::key(KEY_K);   // ends the call when the cell gives nothing
        EXPECT_EQ(getxch(), c.want ? c.want : KEY_K);
        EXPECT_EQ(mem::pending(), c.want ? 1u : 0u);
    }
}

TEST_F(GetxchTest, ClicksDuringTheCallGiveEnterAndEscape) {
    struct {
        int button;
        uint16_t want;
    } const cases[] = {{0, kit::KEY_ENTER}, {1, kit::KEY_ESC}};
    for (const auto& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        start_mouse();
        mem::click(12, 40, c.button);
        EXPECT_EQ(getxch(), c.want);
        EXPECT_EQ(mem::pending(), 0u);
    }
}

TEST_F(GetxchTest, APressAloneGivesNothingUntilTheRelease) {
    mem::move(11, 38);
    mem::press(0);
    mem::ticks(5);
    mem::key(KEY_K);
    EXPECT_EQ(getxch(), KEY_K);

    // Held down before the call and let go during it: the release counts.
    mem::press(1);
    take_in_all();
    mem::release(1);
    EXPECT_EQ(getxch(), kit::KEY_ESC);
}

TEST_F(GetxchTest, ClicksAndPushesBeforeTheCallAreDiscarded) {
    struct {
        const char* what;
        int row, col, button;
    } const cases[] = {
        {"left click in the zone", 12, 40, 0},
        {"right click in the zone", 12, 40, 1},
        {"left click above the zone", 3, 40, 0},
        {"right click left of the zone", 12, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_mouse();
        mem::click(c.row, c.col, c.button);
        take_in_all();
        mem::key(KEY_K);
        EXPECT_EQ(getxch(), KEY_K);
    }
}

bool is_push(uint16_t code) {
    return code == kit::KEY_UP || code == kit::KEY_DOWN || code == kit::KEY_LEFT ||
           code == kit::KEY_RIGHT;
}

// Held at the edge of the bounds a click beyond them would land on what lies there; it is
// no click at all. Within the bounds the clicks are what they always were.
TEST_F(GetxchTest, ClicksBeyondThePointerBoundsGiveNothing) {
    struct bound_case {
        const char* what;
        int row, col, button;
        uint16_t want;   // KEY_K: the click gave nothing and the key came through
    };
    const bound_case cases[] = {
        {"left above the bounds", 1, 40, 0, KEY_K},
        {"right above the bounds", 2, 79, 1, KEY_K},
        {"left below the bounds", 23, 40, 0, KEY_K},
        {"right below a larger terminal's 25 rows", 27, 10, 1, KEY_K},
        {"left right of its 80 columns", 12, 95, 0, KEY_K},
        {"left on column 0", 12, 0, 0, KEY_K},
        {"left inside", 12, 40, 0, kit::KEY_ENTER},
        {"right on the far corner", 20, 79, 1, kit::KEY_ESC},
        {"left on the near corner", 4, 1, 0, kit::KEY_ENTER},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        start_mouse();
        kit::mshbounds(1, 79);
        kit::msvbounds(4, 20);
        mem::click(c.row, c.col, c.button);
        mem::key(KEY_K);
        // Away from home the pointer gives arrows as well, which a line input ignores.
        uint16_t code = getxch();
        for (int i = 0; i < 4 && is_push(code); ++i) code = getxch();
        EXPECT_EQ(code, c.want);
    }
}

TEST_F(GetxchTest, AWaitingKeyReturnsAtOnceAndLeavesTheMouseAlone) {
    mem::click(3, 5, 0);
    take_in_all();
    mem::buffered_key(KEY_K);
    mem::move(20, 40);   // would give Down if the call polled the mouse

    EXPECT_EQ(getxch(), KEY_K);
    EXPECT_EQ(mem::pending(), 1u);
    EXPECT_EQ(kit::pointer().row, 3);
    EXPECT_EQ(kit::pointer().col, 5);
    int bstat = 0, count = 0, row = 0, col = 0;
    kit::msbreles(0, &bstat, &count, &row, &col);
    EXPECT_EQ(count, 1);
}

TEST_F(GetxchTest, WithoutBitZeroOnlyTheKeyboardIsRead) {
    struct {
        const char* what;
        bool mouse;
        int level;
    } const cases[] = {
        {"no mouse driver", false, 3},
        {"level 0", true, 0},
        {"level 2: pick-list pointer only", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mem::options_t opt;
        opt.mouse = c.mouse;
        mem::reset(opt);
        kit::videoinit();
        kit::msinit();
        kit::mssupport(c.level);
        ASSERT_EQ(kit::_mouse.level & 1, 0);

        mem::move(5, 60);
        mem::release(0);
        mem::release(1);
        mem::key(KEY_K);
        EXPECT_EQ(getxch(), KEY_K);
        // The pointer stays where it was reported: the call never placed it home.
        EXPECT_EQ(kit::pointer().row, 5);
        EXPECT_EQ(kit::pointer().col, 60);
        int bstat = 0, count = 0, row = 0, col = 0;
        kit::msbreles(0, &bstat, &count, &row, &col);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(GetxchTest, LevelOneAloneTurnsTheMouseIntoKeys) {
    start_mouse(1);
    mem::move(12, 70);
    EXPECT_EQ(getxch(), kit::KEY_RIGHT);
}

TEST_F(GetxchTest, ASteadyPushGivesOneArrowPerCall) {
    const int rows[] = {9, 8, 7, 6, 5};
    for (int r : rows) mem::move(r, 40);
    for (int r : rows) {
        EXPECT_EQ(getxch(), kit::KEY_UP);
        EXPECT_EQ(kit::pointer().row, r);
    }
    // No further report: the pointer is back home and the call waits.
    EXPECT_THROW(getxch(), mem::script_end);
    EXPECT_EQ(kit::pointer().row, 12);
    EXPECT_EQ(kit::pointer().col, 40);
}

TEST_F(GetxchTest, AtHomeNothingComesWithoutAKeyAClickOrAPush) {
    mem::move(12, 40);
    mem::move(13, 43);
    mem::ticks(100);
    mem::resize();
    EXPECT_THROW(getxch(), mem::script_end);
}

TEST_F(GetxchTest, LeavesTheTextCursorAndThePointerVisibilityAlone) {
    kit::gotoxy_(7, 9);
    kit::showcur();
    kit::msshowcur();
    mem::click(12, 40, 0);
    mem::move(2, 2);
    EXPECT_EQ(getxch(), kit::KEY_ENTER);
    EXPECT_EQ(getxch(), kit::KEY_UP);
    EXPECT_EQ(kit::cursor().row, 7);
    EXPECT_EQ(kit::cursor().col, 9);
    EXPECT_TRUE(kit::cursor().visible);
    EXPECT_TRUE(kit::pointer().shown);
}

TEST_F(GetxchTest, ClicksAndKeysGiveTheSameCodes) {
    mem::key(kit::KEY_ENTER);
    mem::click(12, 40, 0);
    mem::key(kit::KEY_ESC);
    mem::click(12, 40, 1);
    const uint16_t got[] = {getxch(), getxch(), getxch(), getxch()};
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[2], got[3]);
    EXPECT_EQ(got[1], 0x1C0D);
    EXPECT_EQ(got[3], 0x011B);
}

// ---------------------------------------------------------------- one pass, several sources
// A terminal often hands over several reports in one read, and input may come in while a
// pass is under way (every driver call takes in what has arrived). This backend does both:
// each wait delivers a whole batch, and the n-th poll may deliver one too.

struct report {
    enum { KEY, MOVE, PRESS, RELEASE } kind;
    int a, b = 0, c = 0;   // key code, or button/row/col
};

std::deque<std::vector<report>> batches;   // one per wait
std::vector<report> late;                  // delivered by poll number late_at
int polls = 0, late_at = -1;

void deliver(const report& r) {
    switch (r.kind) {
    case report::KEY: kit::detail::sink_key(static_cast<uint16_t>(r.a)); break;
    case report::MOVE: kit::detail::sink_mouse(kit::detail::MOUSE_MOVE, -1, r.b, r.c); break;
    case report::PRESS: kit::detail::sink_mouse(kit::detail::MOUSE_PRESS, r.a, r.b, r.c); break;
    case report::RELEASE: kit::detail::sink_mouse(kit::detail::MOUSE_RELEASE, r.a, r.b, r.c); break;
    }
}

void batch_wait(long) {
    if (batches.empty()) throw mem::script_end();
    const std::vector<report> next = batches.front();
    batches.pop_front();
    for (const report& r : next) deliver(r);
}

void batch_poll() {
    if (polls++ == late_at)
        for (const report& r : late) deliver(r);
}

bool yes() { return true; }
void quiet(bool) {}
void no_present(const kit::cell_t*, const kit::cursor_t&, const kit::pointer_t&) {}
void nothing() {}
uint32_t no_ticks() { return 0; }

const kit::detail::backend_t batch_ops = {"batches", yes, yes, quiet, no_present,
                                       batch_wait, batch_poll, no_ticks, nothing, nothing,
                                       kit::detail::never_fails, kit::detail::exit_process,
                                       kit::detail::die_by_signal};

class GetxchPassTest : public ::testing::Test {
 protected:
    void SetUp() override {
        mem::reset();
        kit::detail::install_backend(&batch_ops);
        batches.clear();
        late.clear();
        polls = 0, late_at = -1;
        kit::videoinit();
        ASSERT_NE(kit::msinit(), 0);
        kit::mssupport(3);
    }
    void TearDown() override { mem::reset(); }
};

TEST_F(GetxchPassTest, OrderWithinOnePass) {
    struct {
        const char* what;
        std::vector<report> batch;
        uint16_t want;
    } const cases[] = {
        {"both buttons released: left wins",
         {{report::RELEASE, 1, 12, 40}, {report::RELEASE, 0, 12, 40}}, kit::KEY_ENTER},
        {"key beats a left release", {{report::RELEASE, 0, 12, 40}, {report::KEY, KEY_K}}, KEY_K},
        {"key beats a push", {{report::MOVE, 0, 2, 40}, {report::KEY, KEY_K}}, KEY_K},
        {"right release beats a push",
         {{report::MOVE, 0, 20, 40}, {report::RELEASE, 1, 20, 40}}, kit::KEY_ESC},
        {"left release outside the zone", {{report::RELEASE, 0, 3, 3}}, kit::KEY_ENTER},
        {"up beats left on a diagonal", {{report::MOVE, 0, 10, 36}}, kit::KEY_UP},
        {"down beats right on a diagonal", {{report::MOVE, 0, 14, 44}}, kit::KEY_DOWN},
        {"press and move back home", {{report::PRESS, 0, 3, 3}, {report::MOVE, 0, 12, 41},
                                      {report::KEY, KEY_K}}, KEY_K},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        batches = {{}, c.batch};   // the first wait brings nothing, the second all of it
        EXPECT_EQ(getxch(), c.want);
        EXPECT_TRUE(batches.empty());
    }
}

TEST_F(GetxchPassTest, TheUnreportedReleaseDoesNotCarryOver) {
    batches = {{{report::RELEASE, 0, 12, 40}, {report::RELEASE, 1, 12, 40}},
               {{report::KEY, KEY_K}}};
    EXPECT_EQ(getxch(), kit::KEY_ENTER);
    EXPECT_EQ(getxch(), KEY_K);
}

// Input taken in by a later call of a pass, after its own test went by, must still be
// seen: the wait may not sleep on it.
TEST_F(GetxchPassTest, InputTakenInDuringAPassIsNotSleptOn) {
    // How many polls a call makes before its first wait; the last of them belong to the pass.
    int before_wait = 0;
    EXPECT_THROW(getxch(), mem::script_end);
    before_wait = polls;
    ASSERT_GE(before_wait, 3);

    struct {
        const char* what;
        report r;
        uint16_t want;
        int first_poll;   // from the end: 1 is the last poll before the wait
    } const cases[] = {
        {"key", {report::KEY, KEY_K}, KEY_K, before_wait},
        {"left release", {report::RELEASE, 0, 12, 40}, kit::KEY_ENTER, 2},
        {"right release", {report::RELEASE, 1, 12, 40}, kit::KEY_ESC, 1},
    };
    for (const auto& c : cases) {
        for (int back = 1; back <= c.first_poll; ++back) {
            SCOPED_TRACE(std::string(c.what) + " at poll " + std::to_string(before_wait - back));
            SetUp();
            late = {c.r};
            late_at = before_wait - back;
            try {
                EXPECT_EQ(getxch(), c.want);
            } catch (const mem::script_end&) {
                ADD_FAILURE() << "the call slept on input it had already taken in";
            }
        }
    }
}

// ---------------------------------------------------------------- getns

constexpr int FIELD_ROW = 12, FIELD_COL = 2, FIELD_ATTR = 0x1E, MARK_ATTR = 0x4F;
constexpr uint8_t SMALL_SQUARE = 0xFE;   // the mask glyph, the PC's small square: ■

class GetnsTest : public ::testing::Test {
 protected:
    // A coloured field with a marker on each side, the cursor on its first cell.
    void SetUp() override {
        start_mouse();
        for (int c = FIELD_COL; c < kit::SCREEN_COLS - 1; ++c)
            kit::printc(FIELD_ROW, c, FIELD_ATTR, ' ');
        kit::printc(FIELD_ROW, FIELD_COL - 1, MARK_ATTR, '[');
        kit::printc(FIELD_ROW, kit::SCREEN_COLS - 1, MARK_ATTR, ']');
        kit::gotoxy_(FIELD_ROW, FIELD_COL);
        kit::showcur();
        std::fill(std::begin(buf), std::end(buf), 'Q');
    }

    // The field shows `masks` small squares, then blanks, all in the field's colours.
    void expect_field(int masks) {
        for (int c = FIELD_COL; c < kit::SCREEN_COLS - 1; ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            EXPECT_EQ(mem::glyph(FIELD_ROW, c), c - FIELD_COL < masks ? SMALL_SQUARE : ' ');
            EXPECT_EQ(mem::attr(FIELD_ROW, c), FIELD_ATTR);
        }
        EXPECT_EQ(mem::glyph(FIELD_ROW, FIELD_COL - 1), '[');
        EXPECT_EQ(mem::glyph(FIELD_ROW, kit::SCREEN_COLS - 1), ']');
        EXPECT_EQ(mem::attr(FIELD_ROW, kit::SCREEN_COLS - 1), MARK_ATTR);
    }

    char buf[78];
};

struct line_case {
    const char* what;
    void (*script)();
    int max;
    int want_result;
    std::string want_line;
    int want_masks;    // glyphs left in the field
    int want_cursor;   // cells right of the field's start
};

void keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t k : codes) mem::key(k);
}

TEST_F(GetnsTest, EditingAndEnding) {
    const line_case cases[] = {
        {"Enter first", [] { keys({kit::KEY_ENTER}); }, 76, 0, "", 0, 0},
        {"typed then Enter", [] { mem::text("Se cret9"); keys({kit::KEY_ENTER}); },
         76, 0, "Se cret9", 8, 8},
        {"Escape after typing", [] { mem::text("abc"); keys({kit::KEY_ESC}); }, 76, 1, "", 3, 3},
        {"Backspace on an empty line",
         [] { keys({kit::KEY_BKSP, kit::KEY_BKSP, kit::KEY_ENTER}); }, 76, 0, "", 0, 0},
        {"erased characters are not kept",
         [] { mem::text("abc"); keys({kit::KEY_BKSP, kit::KEY_BKSP}); mem::text("d");
              keys({kit::KEY_ENTER}); }, 76, 0, "ad", 2, 2},
        {"erase everything, more Backspace",
         [] { mem::text("xy"); keys({kit::KEY_BKSP, kit::KEY_BKSP, kit::KEY_BKSP});
              mem::text("z\r"); }, 76, 0, "z", 1, 1},
        {"Ctrl+M ends", [] { mem::text("ab"); keys({KEY_CTRL_M}); },
         76, 0, "ab", 2, 2},
        {"Ctrl+H erases", [] { mem::text("ab"); keys({KEY_CTRL_H, kit::KEY_ENTER}); },
         76, 0, "a", 1, 1},
        {"character 27 abandons", [] { mem::text("ab"); keys({KEY_CTRL_LBRACKET}); },
         76, 1, "", 2, 2},
        {"scan code plays no part", [] { keys({0x0061, 0xFF62, 0x1C0D}); }, 76, 0, "ab", 2, 2},
        {"left click ends with what was typed",
         [] { mem::text("pw"); mem::click(12, 40, 0); }, 76, 0, "pw", 2, 2},
        {"left click away from the middle",
         [] { mem::text("pw"); mem::click(22, 70, 0); }, 76, 0, "pw", 2, 2},
        {"right click abandons", [] { mem::text("pw"); mem::click(12, 40, 1); }, 76, 1, "", 2, 2},
        {"max 0 accepts nothing", [] { mem::text("abc\r"); }, 0, 0, "", 0, 0},
        {"negative max accepts nothing", [] { mem::text("abc\r"); }, -5, 0, "", 0, 0},
        {"max 3", [] { mem::text("abcd"); keys({kit::KEY_BKSP}); mem::text("ef\r"); },
         3, 0, "abe", 3, 3},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.script();
        EXPECT_EQ(getns(buf, c.max), c.want_result);
        EXPECT_EQ(std::string(buf), c.want_line);
        expect_field(c.want_masks);
        EXPECT_EQ(kit::cursor().row, FIELD_ROW);
        EXPECT_EQ(kit::cursor().col, FIELD_COL + c.want_cursor);
        EXPECT_EQ(mem::pending(), 0u);
    }
}

TEST_F(GetnsTest, KeysWithoutACharacterChangeNothing) {
    keys({kit::KEY_UP, kit::KEY_DOWN, kit::KEY_LEFT, kit::KEY_RIGHT, kit::KEY_HOME, kit::KEY_END,
          kit::KEY_PGUP, kit::KEY_PGDN, kit::KEY_INS, kit::KEY_DEL, KEY_F1, KEY_F12, KEY_ALT_A,
          0x0300});
    mem::move(2, 40);    // pushes arrive as arrows
    mem::move(20, 2);
    mem::move(12, 75);
    mem::text("x");
    keys({kit::KEY_LEFT, kit::KEY_ENTER});
    EXPECT_EQ(getns(buf, 76), 0);
    EXPECT_EQ(std::string(buf), "x");
    expect_field(1);
    EXPECT_EQ(kit::cursor().col, FIELD_COL + 1);
}

TEST_F(GetnsTest, ControlAndHighBytesAreStoredAndMasked) {
    keys({kit::KEY_TAB, KEY_CTRL_A, KEY_E_ACUTE, 0x00FF, 0x0080, 0x0E7F, 0x0C1F, 0x2B1C, 0x0007,
          0x000A, kit::KEY_ENTER});
    EXPECT_EQ(getns(buf, 76), 0);
    const std::string want = "\x09\x01\x82\xFF\x80\x7F\x1F\x1C\x07\x0A";
    EXPECT_EQ(std::string(buf), want);
    expect_field(static_cast<int>(want.size()));
    EXPECT_EQ(kit::cursor().col, FIELD_COL + static_cast<int>(want.size()));
    EXPECT_EQ(mem::bells(), 0);   // 7 is a stored character, never sent to the console
}

// A key whose character the PC lacks rings once and leaves the line as it was; past the
// limit it is as silent as any other key.
TEST_F(GetnsTest, CharacterWithoutAGlyphRingsAndIsNotStored) {
    const uint16_t none = kit::KEY_NOGLYPH;
    struct {
        const char* what;
        std::vector<uint16_t> keys;
        int max;
        std::string want;
        int bells;
    } const cases[] = {
        {"between characters", {0x1E61, none, 0x3062}, 76, "ab", 1},
        {"each one rings", {none, none, 0x1E61, none}, 76, "a", 3},
        {"at the limit: silent", {0x1E61, 0x3062, none}, 2, "ab", 0},
        {"room again after Backspace", {0x1E61, 0x3062, none, kit::KEY_BKSP, none}, 2, "a", 1},
        {"no room at all", {none}, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (uint16_t k : c.keys) mem::key(k);
        mem::key(kit::KEY_ENTER);
        EXPECT_EQ(getns(buf, c.max), 0);
        EXPECT_EQ(std::string(buf), c.want);
        expect_field(static_cast<int>(c.want.size()));
        EXPECT_EQ(kit::cursor().col, FIELD_COL + static_cast<int>(c.want.size()));
        EXPECT_EQ(mem::bells(), c.bells);
    }
}

TEST_F(GetnsTest, SeventySixAtMostThenRoomAfterBackspace) {
    std::string typed;
    for (int i = 0; i < 77; ++i) typed.push_back(static_cast<char>('!' + i));
    struct {
        const char* what;
        std::string after;   // keys following the 77 characters
        std::string want;
    } const cases[] = {
        {"the 77th is dropped", "\r", typed.substr(0, 76)},
        {"one more after Backspace", "\b~\r", typed.substr(0, 75) + "~"},
        {"only one more after Backspace", "\b~|\r", typed.substr(0, 75) + "~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        mem::text(typed + c.after);
        EXPECT_EQ(getns(buf, 76), 0);
        EXPECT_EQ(std::string(buf), c.want);
        expect_field(76);
        EXPECT_EQ(kit::cursor().col, FIELD_COL + 76);
        EXPECT_EQ(mem::bells(), 0);
    }
}

}  // namespace
