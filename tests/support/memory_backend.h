// The in-memory backend for tests and fuzz targets: a scripted stream of keys, mouse reports
// and clock ticks, the screen read back cell by cell, and the ways out turned into exceptions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/observe.h"   // what the tests read back
#include "platform/platform.h"

namespace kit::mem {

// Thrown when the program waits with no time limit and the script has nothing left,
// so that a test fails instead of hanging.
struct script_end : std::runtime_error {
    script_end() : std::runtime_error("script exhausted while waiting for input") {}
};

struct options_t {
    bool colors = true;      // false: videoinit reports a monochrome adapter
    bool mouse = true;       // false: msinit finds no mouse
    bool ssave_fails = false;
    bool window_alloc_fails = false;   // wopen finds no memory for the cells beneath
    uint32_t start_ticks = 1000;
};

// Installs the memory backend and resets every piece of kit state: screen (blanks in 07h),
// windows, cursor, keyboard buffer, mouse driver, clock, signal flag and the script.
void reset(const options_t& opt = {});

// Script: each event is delivered, in order, by the wait that comes next.
void key(uint16_t code);                      // a key arrives
void text(const std::string& bytes);          // each byte as its key, through the key map
void move(int row, int col);                  // the pointer reports this cell
void press(int button);                       // at the last reported cell; 0 left, 1 right
void release(int button);
void click(int row, int col, int button);     // move, press, release
void wheel(int row, int col, int notches);    // notches of the wheel there: > 0 down, < 0 up
void ticks(unsigned n);                       // n clock ticks pass
void resize();
void signal(int signo);                       // a signal arrives (the wait then ends the process
                                              // unless the test catches die_interrupted's throw)
size_t pending();                             // script events not yet delivered

// Immediate: a key already waiting in the keyboard buffer.
void buffered_key(uint16_t code);

// Reading back.
uint8_t glyph(int row, int col);
uint8_t attr(int row, int col);
std::string row_text(int row, int col0 = 0, int col1 = SCREEN_COLS - 1);   // cp437 bytes
int bells();                                  // how often the bell rang
std::vector<uint32_t> bell_ticks();           // the tick count at each ring
int flushes();                                // how often the screen was presented
uint32_t now();                               // the fake tick count

// Thrown by die_interrupted() under the memory backend instead of ending the process.
struct interrupted_exit : std::runtime_error {
    int signo;
    explicit interrupted_exit(int s) : std::runtime_error("interrupted"), signo(s) {}
};

// Thrown by exit_() under the memory backend.
struct program_exit : std::runtime_error {
    int status;
    explicit program_exit(int s) : std::runtime_error("program exit"), status(s) {}
};

}  // namespace kit::mem
