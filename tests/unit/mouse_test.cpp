// The emulated mouse driver: presence and support level, pointer place and bounds, the place
// as reported beyond them, press and release counters, clearing, the wheel, the double-click
// rule and the hide counter. What the pointer's masks make of the cell under it is seen on a
// real terminal (tests/e2e/platform_test.cpp).
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/memory_backend.h"

using namespace kit;

namespace {

// Plays scripted mouse events into the driver and checks what its calls then report. A test queues
// moves, clicks, notches and ticks through mem, lets deliver_all pump them in, and then reads the
// counters, pointer() or the raw places. SetUp resets the backend before msinit, so each fixture
// test starts with a fresh driver and a mouse present. Reading a button's counter or the wheel
// empties it, so the order of the checks matters: a second read of the same button gives 0.
class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        mem::reset();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // driver that found no mouse.
        ASSERT_NE(msinit(), 0);
    }
};

// Lets every scripted event arrive.
void deliver_all() {
    while (mem::pending()) waitevent(WAIT_FOREVER);
}

struct reading {
    int state, count, row, col;
};

reading releases(int button) {
    // The -1 in each field shows an output that msbreles left unwritten; a start at 0 could pass
    // for an empty counter.
    reading r{-1, -1, -1, -1};
    msbreles(button, &r.state, &r.count, &r.row, &r.col);
    return r;
}

reading presses(int button) {
    reading r{-1, -1, -1, -1};
    msbpress(button, &r.state, &r.count, &r.row, &r.col);
    return r;
}

// A plain TEST and not one on the fixture, because Mouse::SetUp insists on a mouse and the first
// half here runs without one.
TEST(MousePresence, InitAndSupportLevel) {
    mem::options_t none;
    none.mouse = false;
    mem::reset(none);
    EXPECT_EQ(msinit(), 0);
    EXPECT_EQ(_mouse.level, 0);
    mssupport(3);
    EXPECT_EQ(_mouse.level, 0) << "no level without a mouse";

    mem::reset();
    EXPECT_NE(msinit(), 0);
    EXPECT_EQ(_mouse.level, 1);
    // Pairs of level asked for and level set: 7 is cut to 3 and -4 is raised to 0.
    const int levels[][2] = {{3, 3}, {2, 2}, {7, 3}, {-4, 0}};
    for (const auto& l : levels) {
        // Starting over for each pair puts the level back to 1, so a level left by the pair before
        // cannot satisfy the check.
        mem::reset();
        msinit();
        mssupport(l[0]);
        EXPECT_EQ(_mouse.level, l[1]) << l[0];
    }
}

TEST_F(Mouse, CountsPressesAndReleasesPerButton) {
    // Two left clicks, then a move and a right press that stays down. The pointer ends at 9,9, yet
    // the left release must still report 7,8, where the last left release happened.
    mem::click(5, 6, 0);
    mem::click(7, 8, 0);
    mem::move(9, 9);
    mem::press(1);
    deliver_all();
    const reading left = releases(0);
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(left.row, 7);
    EXPECT_EQ(left.col, 8);
    // The state is the buttons held now, one bit each, and not the buttons at the time of the
    // release: bit 1, value 2, is the right button.
    EXPECT_EQ(left.state, 2) << "right held";
    EXPECT_EQ(releases(0).count, 0) << "reading resets the counter";
    EXPECT_EQ(releases(1).count, 0);
    const reading right = presses(1);
    EXPECT_EQ(right.count, 1);
    EXPECT_EQ(right.row, 9);
    EXPECT_EQ(right.col, 9);
    EXPECT_EQ(presses(1).count, 0);
    // Still 2 after two reads of releases(0): presses and releases have separate counters, and
    // reading one leaves the other alone.
    EXPECT_EQ(presses(0).count, 2);
    int state = -1, row = -1, col = -1;
    msstatus(&state, &row, &col);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(col, 9);
}

TEST_F(Mouse, MiddleButtonAndMotionCountNothing) {
    mem::move(3, 4);
    mem::press(2);
    mem::release(2);
    deliver_all();
    for (int b : {0, 1}) {
        EXPECT_EQ(presses(b).count, 0);
        EXPECT_EQ(releases(b).count, 0);
    }
    EXPECT_EQ(releases(2).count, 0);
    // Shows that the events did arrive, so the zero counts above are not those of a script that
    // was never played.
    EXPECT_EQ(pointer().row, 3);
}

TEST_F(Mouse, ClearDiscardsEarlierClicks) {
    mem::click(5, 5, 0);
    mem::click(5, 5, 1);
    deliver_all();
    msbclear();
    for (int b : {0, 1}) {
        EXPECT_EQ(presses(b).count, 0);
        EXPECT_EQ(releases(b).count, 0);
    }
    // One click after the clearing must read as 1; a total of 2 would mean the old click survived.
    mem::click(6, 6, 1);
    deliver_all();
    EXPECT_EQ(releases(1).count, 1);
}

TEST_F(Mouse, BoundsClampEveryPosition) {
    // Row 0 and column 0 lie outside both ranges set next, so each bounds call has to move the
    // pointer by itself, without an event.
    msgotoxy(0, 0);
    mshbounds(1, 79);
    msvbounds(4, 20);
    EXPECT_EQ(pointer().row, 4) << "placing the bounds moves the pointer into them";
    EXPECT_EQ(pointer().col, 1);
    // Each row holds the place moved to and the place expected. Rows and columns are clamped apart
    // from each other: -5,200 becomes 4,79.
    const int moves[][4] = {{0, 0, 4, 1}, {24, 79, 20, 79}, {12, 40, 12, 40}, {-5, 200, 4, 79}};
    for (const auto& m : moves) {
        mem::move(m[0], m[1]);
        deliver_all();
        EXPECT_EQ(pointer().row, m[2]) << m[0] << "," << m[1];
        EXPECT_EQ(pointer().col, m[3]) << m[0] << "," << m[1];
    }
    mem::click(2, 0, 0);
    deliver_all();
    const reading r = releases(0);
    EXPECT_EQ(r.row, 4);
    EXPECT_EQ(r.col, 1);
    // A place set by the program is clamped like a reported one: 22,0 lands on 20,1.
    msgotoxy(22, 0);
    EXPECT_EQ(pointer().row, 20);
    EXPECT_EQ(pointer().col, 1);
    // Taken as 10 to 30, so the pointer at column 1 is pulled to 10.
    mshbounds(30, 10);   // given the wrong way round
    EXPECT_EQ(pointer().col, 10);
}

// The pointer stops at the bounds, and so do the places the counters give; what the terminal
// reported is kept beside them.
TEST_F(Mouse, ReportedPlaceBeyondTheBoundsIsKept) {
    mshbounds(1, 79);
    msvbounds(4, 20);
    struct place_case {
        const char* what;
        int row, col;          // as reported
        int held_row, held_col;
        bool inside;
    };
    const place_case cases[] = {
        {"inside", 10, 40, 10, 40, true},
        {"on the edges", 4, 1, 4, 1, true},
        {"on the far edges", 20, 79, 20, 79, true},
        {"above", 1, 40, 4, 40, false},
        {"below", 23, 40, 20, 40, false},
        {"left", 10, 0, 10, 1, false},
        {"beyond a larger terminal's 25 rows", 27, 40, 20, 40, false},
        {"beyond its 80 columns", 10, 95, 10, 79, false},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this detour a place left over from the case before could pass for the one
        // expected here.
        mem::move(0, 0);   // somewhere else first
        mem::move(c.row, c.col);
        mem::press(0);
        // Releases the right button while the left is down, so the press place and the release
        // place are checked on different buttons.
        mem::release(1);
        deliver_all();
        for (const msplace_t& at : {msrawpos(), msrawpress(0), msrawreles(1)}) {
            EXPECT_EQ(at.row, c.row);
            EXPECT_EQ(at.col, c.col);
            EXPECT_EQ(at.inside, c.inside);
        }
        EXPECT_EQ(pointer().row, c.held_row);
        EXPECT_EQ(pointer().col, c.held_col);
        const reading r = releases(1);
        EXPECT_EQ(r.row, c.held_row);
        EXPECT_EQ(r.col, c.held_col);
        // Lets the left button go, so that the next case's press(0) is a new press.
        mem::release(0);
        deliver_all();
    }
    // A place the program gives is where the pointer really is.
    msgotoxy(12, 40);
    // The last case left the reported place at 10,95, outside the bounds; msgotoxy has to replace
    // that as well as move the pointer.
    EXPECT_TRUE(msrawpos().inside);
    EXPECT_EQ(msrawpos().row, 12);
}

TEST_F(Mouse, WheelNotchesAddUpAndAreReadOnce) {
    msplace_t at{};
    EXPECT_EQ(mswheel(&at), 0);
    // Three notches one way and one back sum to 2, and the place given is that of the later event.
    mem::wheel(6, 7, 3);
    mem::wheel(8, 9, -1);
    deliver_all();
    EXPECT_EQ(mswheel(&at), 2);
    EXPECT_EQ(at.row, 8);
    EXPECT_EQ(at.col, 9);
    EXPECT_TRUE(at.inside);
    EXPECT_EQ(pointer().row, 8) << "a notch moves the pointer to its place";
    // A null place is accepted, and the sum is 0 because the call before took it.
    EXPECT_EQ(mswheel(nullptr), 0);
    mem::wheel(10, 10, -2);
    deliver_all();
    msbclear();   // the buttons' counters only
    EXPECT_EQ(mswheel(&at), -2);
    for (int b : {0, 1}) EXPECT_EQ(presses(b).count, 0) << "a notch is no button";

    msvbounds(4, 20);
    // Row 2 is above the bounds, yet the notch counts and its place comes back unclamped; inside
    // tells the caller to ignore it if it wants.
    mem::wheel(2, 10, 1);
    deliver_all();
    EXPECT_EQ(mswheel(&at), 1);
    EXPECT_FALSE(at.inside);
    EXPECT_EQ(at.row, 2);
}

// Ticks between the first release and the second, and whether the second counts.
TEST_F(Mouse, DoubleClickRule) {
    struct rule_case {
        const char* what;
        unsigned rule;
        unsigned gap;
        int button;
        int row, col;   // of the second; the first is at 5,5
        int counted;    // releases of the two
    };
    const rule_case cases[] = {
        {"no rule: both count", 0, 0, 0, 5, 5, 2},
        {"second at once", 8, 0, 0, 5, 5, 1},
        {"second after 7 ticks", 8, 7, 0, 5, 5, 1},
        {"second after 8 ticks", 8, 8, 0, 5, 5, 2},
        {"right button too", 8, 3, 1, 5, 5, 1},
        {"a cell away is the same place", 8, 0, 0, 6, 4, 1},
        {"two cells away is another click", 8, 0, 0, 5, 7, 2},
        {"far away, beyond the screen", 8, 0, 1, 30, 5, 2},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        mem::reset();
        msinit();
        msdblclick(c.rule);
        mem::click(5, 5, c.button);
        // The ticks are scripted between the clicks, so the gap is exact. With rule 8 a gap of 7
        // merges the two and a gap of 8 does not.
        mem::ticks(c.gap);
        mem::click(c.row, c.col, c.button);
        deliver_all();
        EXPECT_EQ(releases(c.button).count, c.counted);
        EXPECT_EQ(presses(c.button).count, 2) << "presses always count";
    }

    // Each button has its own clicks; a run of quick clicks is one gesture; msinit ends the rule.
    mem::reset();
    msinit();
    msdblclick(8);
    // The left releases come at ticks 0, 7, 14 and 22. Each gap is measured from the release
    // before, counted or not, so those at 7 and 14 are dropped and the one at 22, 8 ticks later,
    // counts: 2 in all. Measured from the first release, the one at 14 would count too.
    mem::click(5, 5, 0);
    mem::ticks(2);
    mem::click(5, 5, 1);
    mem::ticks(5);
    mem::click(5, 5, 0);   // 7 ticks after the first left
    mem::ticks(7);
    mem::click(5, 5, 0);   // 7 after the second, 14 after the first
    mem::ticks(8);
    // One cell from 5,5, so still the same place: this release counts for its time and not for its
    // distance.
    mem::click(6, 6, 0);
    deliver_all();
    const reading left = releases(0);
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(left.row, 6) << "the counted release's place";
    EXPECT_EQ(msrawreles(0).row, 6);
    EXPECT_EQ(releases(1).count, 1);
    msinit();
    mem::click(5, 5, 0);
    mem::click(5, 5, 0);
    deliver_all();
    EXPECT_EQ(releases(0).count, 2);
}

TEST_F(Mouse, GotoxyHoldsUntilTheNextMovement) {
    mem::move(3, 5);
    deliver_all();
    // The terminal's last word was 3,5. The new place has to hold until another movement is
    // reported, here to 3,6.
    msgotoxy(12, 40);
    int state, row, col;
    msstatus(&state, &row, &col);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(col, 40);
    mem::move(3, 6);
    deliver_all();
    msstatus(&state, &row, &col);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 6);
}

TEST_F(Mouse, ClickWithoutAScriptedMoveHappensWhereThePointerIs) {
    msgotoxy(12, 40);
    mem::press(0);
    mem::release(0);
    deliver_all();
    const reading r = releases(0);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.row, 12);
    EXPECT_EQ(r.col, 40);
}

TEST_F(Mouse, ShowAndHideSetTheStateWithoutCounting) {
    EXPECT_FALSE(pointer().shown) << "hidden after a reset";
    // Two shows and one hide: a driver that kept a count would still show the pointer after the
    // hide.
    msshowcur();
    msshowcur();
    EXPECT_TRUE(pointer().shown);
    mshidecur();
    EXPECT_FALSE(pointer().shown) << "one hide hides, however many shows came before";
    mshidecur();
    mshidecur();
    msshowcur();
    EXPECT_TRUE(pointer().shown) << "one show shows again: a list opened a second time has its pointer";
}

TEST_F(Mouse, InitResetsTheDriver) {
    mem::click(5, 5, 0);
    deliver_all();
    msshowcur();
    mshbounds(10, 20);
    msinit();
    EXPECT_EQ(releases(0).count, 0);
    EXPECT_FALSE(pointer().shown);
    // Column 0 is outside the earlier 10 to 20, so reaching it shows that msinit dropped those
    // bounds.
    msgotoxy(0, 0);
    EXPECT_EQ(pointer().col, 0) << "bounds back to the whole screen";
}

}  // namespace
