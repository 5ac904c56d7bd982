// `sealix --list-kinds`: the table of file kinds that the recovery and --identify go by.
#pragma once

#include <string>

// The table as --list-kinds prints it.
std::string kind_listing();
// Prints it; returns the exit status.
int list_kinds_main();
