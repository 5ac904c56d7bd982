// The file picker: a directory listing shown as a pick list, walked into subdirectories.
#pragma once

// Returns the full path of the chosen file (picker storage, valid until the next call),
// or null with the reason in _winfo.error.
char* wpickfile(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
                int sattr, int showpath, const char* filespec, void (*onopen)());

// Shows the null-terminated table in columns under a bar; returns the chosen index or -1.
int wpickstr(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             int sattr, const char* const* strs, void (*onopen)());
