// The file picker alone on the real terminal, for the end-to-end tests: it lists the current
// directory in the file-choice window and reports what was chosen, on row 23 and in a file.
// Usage: pickdemo RESULTFILE [FILESPEC]
#include <cstdio>
#include <string>

#include "picker/picker.h"
#include "platform/platform.h"
#include "platform/term.h"

namespace {

constexpr int RESULT_ROW = 23;

// "chose PATH" or "none error=N".
std::string describe(const char* path) {
    if (path) return std::string("chose ") + path;
    return "none error=" + std::to_string(kit::_winfo.error);
}

void show(const std::string& s) {
    for (int col = 0; col < kit::SCREEN_COLS && col < static_cast<int>(s.size()); ++col)
        kit::printc(RESULT_ROW, col, 0x07, static_cast<unsigned char>(s[col]));
}

void save(const char* file, const std::string& s) {
    if (FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%s\n", s.c_str());
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pickdemo RESULTFILE [FILESPEC]\n");
        return 2;
    }
    std::string why;
    if (!kit::term_open(&why)) {
        std::fprintf(stderr, "pickdemo: %s\n", why.c_str());
        return 2;
    }
    // The start-up the program makes before its file choice.
    kit::videoinit();
    kit::clrscr();
    kit::hidecur();
    if (kit::msinit()) {
        kit::mssupport(3);
        kit::msgotoxy(0, 0);
        kit::mshbounds(1, 79);
        kit::msvbounds(4, 20);
    }
    const char* path = wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, argc > 2 ? argv[2] : "*.*",
                                 nullptr);
    const std::string s = describe(path);
    save(argv[1], s);
    show(s);
    kit::flush();
    kit::exit_(0);
}
