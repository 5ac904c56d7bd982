// The program's stages: title, file choice, password, crypting, information and exit.
#pragma once

#include "platform/platform.h"

extern kit::cell_t* sbuf;   // the screen copied at start-up
extern char* fname;         // the chosen file, in the picker's storage
extern char pword[77];      // the password, at most 76 characters

void initialize();
// Start-up's retrace rule: a CGA (adapter 8) gets the retrace wait and no BIOS drawing.
void setsnow();
void titlescr();
// Every file choice of the run begins in dir (null: the current one) with the bar on name.
void filepick_from(const char* dir, const char* name);
void filepick();
void password();
void cryption();
[[noreturn]] void normal_exit();
void info_show();

// The whole run; never returns. Its exit status is 0, or 1 when the cipher failed.
[[noreturn]] void sealix_main();
