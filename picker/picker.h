// The file picker: a directory listing shown as a pick list, walked into subdirectories.
#pragma once

// Returns the full path of the chosen file (picker storage, valid until the next call),
// or null with the reason in _winfo.error.
char* wpickfile(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
                int sattr, int showpath, const char* filespec, void (*onopen)());

// Why the last wpickfile could not list its first directory (the error code is then
// W_BADDIR): "Cannot read the directory: " and the system's reason; empty otherwise.
const char* wpickfile_reason();

// The next wpickfile lists `dir` first (relative to the current directory, or absolute)
// with the bar on the entry `name`; null or empty: the current directory, the first entry.
// The directory put back when that call returns is still the one current at the call.
void wpickfile_start(const char* dir, const char* name);

// Shows the null-terminated table in columns under a bar; returns the chosen index or -1.
int wpickstr(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             int sattr, const char* const* strs, void (*onopen)());
