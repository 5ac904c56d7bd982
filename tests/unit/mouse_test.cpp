// The emulated mouse driver: presence and support level, pointer place and bounds,
// press and release counters, clearing, the hide counter and the pointer's masks.
#include <gtest/gtest.h>

#include "tests/support/memory_backend.h"
#include "platform/platform.h"

using namespace kit;

namespace {

class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        mem::reset();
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
    reading r{-1, -1, -1, -1};
    msbreles(button, &r.state, &r.count, &r.row, &r.col);
    return r;
}

reading presses(int button) {
    reading r{-1, -1, -1, -1};
    msbpress(button, &r.state, &r.count, &r.row, &r.col);
    return r;
}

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
    const int levels[][2] = {{3, 3}, {2, 2}, {7, 3}, {-4, 0}};
    for (const auto& l : levels) {
        mem::reset();
        msinit();
        mssupport(l[0]);
        EXPECT_EQ(_mouse.level, l[1]) << l[0];
    }
}

TEST_F(Mouse, CountsPressesAndReleasesPerButton) {
    mem::click(5, 6, 0);
    mem::click(7, 8, 0);
    mem::move(9, 9);
    mem::press(1);
    deliver_all();
    const reading left = releases(0);
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(left.row, 7);
    EXPECT_EQ(left.col, 8);
    EXPECT_EQ(left.state, 2) << "right held";
    EXPECT_EQ(releases(0).count, 0) << "reading resets the counter";
    EXPECT_EQ(releases(1).count, 0);
    const reading right = presses(1);
    EXPECT_EQ(right.count, 1);
    EXPECT_EQ(right.row, 9);
    EXPECT_EQ(right.col, 9);
    EXPECT_EQ(presses(1).count, 0);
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
    mem::click(6, 6, 1);
    deliver_all();
    EXPECT_EQ(releases(1).count, 1);
}

TEST_F(Mouse, BoundsClampEveryPosition) {
    msgotoxy(0, 0);
    mshbounds(1, 79);
    msvbounds(4, 20);
    EXPECT_EQ(pointer().row, 4) << "placing the bounds moves the pointer into them";
    EXPECT_EQ(pointer().col, 1);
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
    msgotoxy(22, 0);
    EXPECT_EQ(pointer().row, 20);
    EXPECT_EQ(pointer().col, 1);
    mshbounds(30, 10);   // given the wrong way round
    EXPECT_EQ(pointer().col, 10);
}

TEST_F(Mouse, GotoxyHoldsUntilTheNextMovement) {
    mem::move(3, 5);
    deliver_all();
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

TEST_F(Mouse, TextPointerMasks) {
    mscursor(0, 0xFFFF, 0x7700);
    EXPECT_EQ(pointer().smask, 0xFFFF);
    EXPECT_EQ(pointer().cmask, 0x7700);
}

TEST_F(Mouse, InitResetsTheDriver) {
    mem::click(5, 5, 0);
    deliver_all();
    msshowcur();
    mshbounds(10, 20);
    msinit();
    EXPECT_EQ(releases(0).count, 0);
    EXPECT_FALSE(pointer().shown);
    msgotoxy(0, 0);
    EXPECT_EQ(pointer().col, 0) << "bounds back to the whole screen";
}

}  // namespace
