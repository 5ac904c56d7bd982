// A one-line masked input on the real terminal, for the end-to-end tests: it reads a line
// with getns and shows the bytes it got in hex, on the screen and in the file named by argv[1].
#include <cstdio>
#include <string>

#include "input/input.h"
#include "platform/platform.h"
#include "platform/term.h"

namespace {

constexpr int FIELD_ROW = 12, FIELD_COL = 2, FIELD_LEN = 76;
constexpr int FIELD_ATTR = 0x1E;    // yellow on blue: the echo must take this colour
constexpr int RESULT_ROW = 20;

void draw_field() {
    kit::clrscr();
    const char* label = "Type a line:";
    for (int i = 0; label[i]; ++i) kit::printc(FIELD_ROW - 2, FIELD_COL + i, 0x07, label[i]);
    for (int c = 0; c < FIELD_LEN; ++c) kit::printc(FIELD_ROW, FIELD_COL + c, FIELD_ATTR, ' ');
    kit::gotoxy_(FIELD_ROW, FIELD_COL);
    kit::showcur();
}

// "result=R len=N hex=41 42 ..." for the bytes before the terminating zero.
std::string describe(int result, const char* buf) {
    std::string s = "result=" + std::to_string(result);
    std::string bytes = std::string(buf);
    s += " len=" + std::to_string(bytes.size()) + " hex=";
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[i]));
        if (i) s += ' ';
        s += hex;
    }
    return s;
}

// Wraps the description over the rows from RESULT_ROW down.
void show(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const int row = RESULT_ROW + static_cast<int>(i / kit::SCREEN_COLS);
        if (row >= kit::SCREEN_ROWS) break;
        kit::printc(row, static_cast<int>(i % kit::SCREEN_COLS), 0x07, s[i]);
    }
}

void save(const char* path, const std::string& s) {
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%s\n", s.c_str());
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    if (!kit::term_open(&why)) {
        std::fprintf(stderr, "linedemo: %s\n", why.c_str());
        return 2;
    }
    kit::videoinit();
    if (kit::msinit()) kit::mssupport(3);
    draw_field();

    char line[FIELD_LEN + 1];
    const int result = getns(line, FIELD_LEN);

    const std::string s = describe(result, line);
    if (argc > 1) save(argv[1], s);
    kit::hidecur();
    show(s);
    kit::flush();
    kit::exit_(result);
}
