// Keys and mouse as key codes, and the masked line input.
#pragma once

#include <cstdint>

// One key code; mouse clicks and pushes arrive as Enter, Escape and the arrows.
uint16_t getxch();
// Reads a line into buf (max characters at most, buf holds max + 1), echoing one mask glyph
// per character. 0 on Enter, 1 on Escape (buf then empty).
int getns(char* buf, int max);

constexpr int MASK_GLYPH = 0xFE;   // the small square
