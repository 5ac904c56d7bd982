// The batch mode's password: read from a pipe or asked at the terminal, turned into the
// code-page-437 bytes the full-screen program would have stored, and held in one locked
// buffer that is wiped when it is no longer needed.
#pragma once

#include <cstddef>

enum class pw_result {
    OK,
    NONE,          // standard input cannot be read, or the terminal closed before Enter
    TOOLONG,       // more than PASSWORD_MAX characters (or bytes under --password-bytes)
    ZERO,          // a zero byte
    UNTYPABLE,     // a character the full-screen program cannot store, or bytes not UTF-8
    EMPTY,         // empty, and the empty password was not allowed
    MISMATCH,      // the two typed passwords differ
    INTERRUPTED,   // a signal came while waiting
    UNREADABLE,    // the password file or descriptor cannot be read (errno tells why)
    NOTTY,         // standard input holds data, and there is no terminal to ask at
};

struct password_rules {
    bool bytes = false;      // the line's bytes as they are, not UTF-8 text
    bool once = false;       // at a terminal, ask once instead of twice
    bool empty_ok = false;   // accept an empty password
    const char* file = nullptr;   // the first line of this file,
    int fd = -1;                  // or of this descriptor, instead of standard input
    bool stdin_data = false;      // standard input holds data: only the terminal is asked
};

constexpr size_t PASSWORD_MAX = 76;   // what the full-screen program lets anyone type

// Reads the password: from the file or descriptor of the rules, else from standard input
// when it is not a terminal, else at the terminal with echo off. Nothing of a refused password stays in memory.
pw_result read_password(const password_rules& rules);

// One line of text (without its newline) turned into the key as read_password turns it:
// key has room for PASSWORD_MAX + 1 bytes and gets them zero-terminated.
pw_result password_decode(const unsigned char* s, size_t n, bool bytes, char* key, size_t* key_len);

// The message for a refusal, for "sealix: ... - no file was touched".
const char* password_refusal(pw_result r);

// A fresh copy of the password as the key buffer of one pass (the pass changes it), and the
// wiping of that copy once the pass is over.
char* password_key();
void password_key_done();

// Wipes every buffer that held the password. Also run at exit.
void password_forget();
