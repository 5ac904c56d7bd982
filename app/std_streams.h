// The standard streams at both ends of a run: none left closed at the start, and standard
// output's failures told at the end, as GNU programs tell them.
#pragma once

// Gives each closed standard descriptor /dev/null, opened so that using it fails as the closed
// one would: otherwise the first file the program opens would take its number, and lines
// meant for the terminal would go into it.
void std_streams_open();

// fflush(stdout), remembering why the first one that failed did, for the message at the end.
void stdout_flush();

// Closes standard output. When a write to it failed, on the way or now, says
// "sealix: write error: REASON" on standard error and returns 1 for a status of 0;
// otherwise returns status unchanged.
int stdout_close(int status);
