// What a backend (the terminal, the headless one, or a test double) supplies to the platform
// core, and the sink through which it hands over keys, mouse reports and resizes.
#pragma once

#include <cstdint>

#include "platform/mouse.h"
#include "platform/screen.h"

namespace kit::detail {

// What may be refused for want of memory; a test backend refuses it to show the way the
// program copes.
enum alloc_t { ALLOC_SCREEN_COPY, ALLOC_WINDOW };

struct backend_t {
    const char* name;
    bool (*has_colors)();
    bool (*has_mouse)();                   // the terminal takes mouse reporting
    void (*mouse_reporting)(bool on);
    // Shows the screen: cells, hardware cursor, and the software pointer when shown.
    void (*present)(const cell_t* cells, const cursor_t& cur, const pointer_t& ptr);
    // Blocks until input arrives or timeout_ms passes (-1: no limit); feeds the sink.
    // Returns at once after a signal (the core then checks interrupted()).
    void (*wait)(long timeout_ms);
    // Takes in whatever input is ready without blocking.
    void (*poll)();
    uint32_t (*ticks)();                   // the tick count since midnight
    void (*bell)();
    void (*shutdown)();                    // restore the terminal; safe to call twice
    // Whether an allocation of this kind fails on purpose; false on a real backend.
    bool (*alloc_fails)(alloc_t what);
    // End the program with an exit status, or as the signal does; neither returns.
    void (*exit)(int status);
    void (*die)(int signo);
    // The character shown for a glyph that the display can only show by a stand-in it has
    // (é as e); the glyph itself otherwise. Null: every glyph is shown as itself.
    uint8_t (*stand_in)(uint8_t glyph) = nullptr;
};

// The backend in use; the headless one while none is installed (before a terminal opens).
void install_backend(const backend_t* ops);
const backend_t& backend();
// No screen, no input, the real clock: a program before (or without) its terminal.
const backend_t& headless_backend();

// What a backend on a real process does for the operations above: the system clock as the
// BIOS counts it (ticks since local midnight); no refused allocation; the display restored
// through the backend's shutdown, then the process ended by exit(3), or by the signal's
// default action (128 + signal should that fail).
uint32_t wall_ticks();
bool never_fails(alloc_t what);
[[noreturn]] void exit_process(int status);
[[noreturn]] void die_by_signal(int signo);

// The sink. A key code as the BIOS would put it in its buffer.
void sink_key(uint16_t code);
// A mouse report at a screen cell (0-based; outside the screen is clamped by the driver).
// button: 0 left, 1 right, 2 middle (ignored by the driver's counters), -1 for plain motion;
// for a wheel notch 0 away from the user (up), 1 towards the user (down).
enum mouse_kind { MOUSE_MOVE, MOUSE_PRESS, MOUSE_RELEASE, MOUSE_WHEEL };
void sink_mouse(mouse_kind kind, int button, int row, int col);
// A button let go while input cannot act (the screen is hidden): it is up again, and the
// release counts for nothing.
void sink_let_go(int button);
// The display changed size; the backend redraws by itself.
void sink_resize();

}  // namespace kit::detail
