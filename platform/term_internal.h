// What the terminal backend's three files (opening and shutdown, drawing, input) share.
// No curses here: its macros would rename ordinary names in every file that includes this.
#pragma once

#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace kit::detail {

// The terminal in use; `open` from a successful open until shutdown.
struct tty_t {
    bool open = false;
    int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
};
extern tty_t tty;

// term_draw.cpp
void draw_open();                 // picks the palette; the next frame is drawn whole
bool draw_has_colors();
bool draw_notice_shown();         // the screen cannot be read: the "enlarge" note is up
void draw_present(const cell_t* cells, const cursor_t& cur, const pointer_t& ptr);
void draw_resized();              // takes the new size, redraws, and tells the sink
uint8_t draw_stand_in(uint8_t glyph);   // the ASCII stand-in a glyph is drawn as, or itself
void draw_close();                // the cursor where the program left it, output flushed

// term_input.cpp
// Probes the mouse; nothing pending. The next typed_cr bytes read were typed while the line
// discipline turned CR into LF: a LF among them is taken as the CR it was.
void input_open(size_t typed_cr);
bool input_has_mouse();
void input_mouse_reporting(bool on);
std::string input_restore_bytes();   // what turns mouse reporting off again, if it is on
void input_wait(long timeout_ms);
void input_poll();

}  // namespace kit::detail
