// Sealix 1.3: start-up, the title, file-choice, password and crypting stages, and the exit
// with the information window left on the screen.
#include "app/sealix13.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cipher/fcrypt.h"
#include "input/input.h"
#include "picker/picker.h"

kit::cell_t* sbuf = nullptr;
char* fname = nullptr;
char pword[77] = {};

namespace {

// 0 for a run that ciphered its file or chose none, 1 when the cipher failed.
int run_status = 0;

// Where every file choice of the run begins (the command line's DIR, or FILE's directory with
// the bar on FILE); empty for the current directory. Escape in the password window starts over
// from here, as it starts over from the current directory without one.
std::string startdir, startname;

const char* const HELP_LINE =
    "  <PgUp>/<PgDn> to scroll window up down   <| | | |> to move through files  ";
const char* const WARNING =
    " If you lose or forget your password, your data will be lost forever!!! ";

// The crypting box and its two texts of 13 cells, the full interior width.
constexpr int BOX_SROW = 11, BOX_SCOL = 33, BOX_EROW = 13, BOX_ECOL = 47;
constexpr int BOX_BATTR = 7;
const char* const CRYPTING = "* CRYPTING! *";
const char* const FINISHED = "* FINISHED! *";
const char* const FAILED = "*  FAILED!  *";

// A second click this soon after the one that chose a file belongs to a double click: it
// must not end the password that the first one opened. About 0.44 s, a common setting.
constexpr unsigned DOUBLE_CLICK_TICKS = 8;
// Two bells sent together sound as one on most terminals; this far apart both are heard.
constexpr unsigned BEEP_GAP_TICKS = 4;   // about a fifth of a second

// Progress on the box's bottom border. A pass shorter than FIRST_SHOW never shows any,
// so a small file does not flicker; after that at most one redraw every REDRAW ticks.
constexpr uint32_t FIRST_SHOW = 9;   // about half a second
constexpr uint32_t REDRAW = 4;       // about four redraws a second

struct progress_t {
    uint32_t start = 0;
    uint32_t last = 0;
    int shown = -1;   // the percentage on the border, -1 while none is
};
progress_t progress;

// Puts the plain bottom border back, then the percentage centred on it.
void draw_percent(int percent) {
    const int width = BOX_ECOL - BOX_SCOL + 1;
    std::string border(static_cast<size_t>(width - 2),
                       static_cast<char>(kit::border_glyphs[0][6]));
    kit::wmessage(border.c_str(), 1, 1, BOX_BATTR);
    std::string text = " " + std::to_string(percent) + "% ";
    kit::wmessage(text.c_str(), 1, (width - static_cast<int>(text.size())) / 2, BOX_BATTR);
    kit::flush();
    progress.shown = percent;
}

// Takes in no input: a signal must reach the cipher's own check, which cleans up.
void on_progress(uint64_t done, uint64_t total) {
    uint32_t now = kit::timer();
    if (kit::ticks_since(progress.start) < FIRST_SHOW) return;
    if (progress.shown >= 0 && kit::ticks_since(progress.last) < REDRAW) return;
    int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (percent == progress.shown) return;
    progress.last = now;
    draw_percent(percent);
}

// Whether the path now holds the ciphered bytes (a warning may still come with them).
bool ciphered(int code) { return code == FC_OK || fcrypt_ciphered(code); }

// The interrupted pass ends the run at once, the file as it was; every other failure is
// told to the user afterwards.
int cipher_file() {
    progress = progress_t{};
    progress.start = kit::timer();
    int code = fcrypt(fname, pword, on_progress, kit::interrupted);
    // A signal that came once the file was replaced ends the run at the next wait instead,
    // after the box has said so.
    if (code == FC_INTERRUPTED) kit::die_interrupted();
    if (ciphered(code) && progress.shown >= 0) draw_percent(100);
    return code;
}

}  // namespace

void setsnow() {
    if (kit::_vinfo.adapter == kit::ADP_CGA) {
        kit::_vinfo.cgasnow = 1;
        kit::_vinfo.usebios = 0;
    }
}

void initialize() {
    run_status = 0;
    kit::lock_secret(pword, sizeof pword);
    kit::videoinit();
    sbuf = kit::ssave();
    if (!sbuf) {
        kit::wperror("Memory allocation error - Could not buffer the screen");
        kit::exit_(0);
    }
    kit::clrscr();
    setsnow();
    kit::hidecur();
    if (kit::msinit()) {
        kit::mssupport(3);
        kit::msgotoxy(0, 0);
        kit::mshbounds(1, 79);
        kit::msvbounds(4, 20);
        kit::msdblclick(DOUBLE_CLICK_TICKS);
    }
}

void titlescr() {
    kit::wopen(0, 0, 2, 79, 0, 7, 14);
    kit::wtitle("[Sealix v.1.3]", 2, 9);
    kit::wcenters(0, 14, "A program for crypting your important files!!!");

    kit::wopen(22, 0, 24, 79, 0, 7, 14);
    kit::wtitle("[Help]", 2, 12);
    kit::wcenters(0, 14, HELP_LINE);
    // The arrows go over the bars of "<| | | |>": up, down, right, left.
    const int arrows[][2] = {{45, 24}, {47, 25}, {49, 26}, {51, 27}};
    for (const auto& a : arrows) {
        kit::wgotoxy(0, a[0]);
        kit::wputc(a[1]);
    }
}

void filepick_from(const char* dir, const char* name) {
    startdir = dir ? dir : "";
    startname = name ? name : "";
}

void filepick() {
    if (!startdir.empty()) wpickfile_start(startdir.c_str(), startname.empty() ? nullptr : startname.c_str());
    fname = wpickfile(3, 0, 21, 79, 1, 7, 3, 112, 1, "*.*", nullptr);
    if (!fname) {
        // A directory that cannot be listed is no choice of the user's: say why, and end
        // the run as failed.
        if (kit::_winfo.error == kit::W_BADDIR) {
            kit::wperror(wpickfile_reason());
            run_status = 1;
        }
        kit::wclose();   // help
        kit::wclose();   // title
        normal_exit();
    }
}

void password() {
    for (;;) {
        kit::whide();   // the help window gives its rows to the warning

        kit::wopen(22, 0, 24, 79, 0, 7, 12);
        kit::wcenters(0, 140, WARNING);

        kit::wopen(10, 0, 14, 79, 1, 7, 14);
        kit::whline(0, 0, 78, 0, 8);
        kit::whline(2, 0, 78, 0, 8);
        kit::wtitle("[Password]", 2, 9);
        kit::wmessage("[ESC] = Select new file", 1, 29, 12);
        kit::wgotoxy(1, 1);
        kit::showcur();

        int escaped = getns(pword, 76);
        kit::hidecur();
        kit::wclose();   // password
        kit::wclose();   // warning
        if (!escaped) return;   // the help window stays hidden from here on

        kit::wunhide(0);
        filepick();
    }
}

void cryption() {
    kit::wopen(BOX_SROW, BOX_SCOL, BOX_EROW, BOX_ECOL, 0, BOX_BATTR, 14);
    kit::wprints(0, 0, 140, CRYPTING);
    kit::flush();   // seen before a long pass begins

    int code = cipher_file();
    explicit_bzero(pword, sizeof pword);   // the key's last state: no use to anyone now
    kit::wprints(0, 0, 142, ciphered(code) ? FINISHED : FAILED);
    kit::delay_(18);
    kit::_stdoutch(7);
    kit::delay_(BEEP_GAP_TICKS);
    kit::_stdoutch(7);
    kit::wclose();

    if (code != FC_OK) {
        kit::wperror(fcrypt_last_reason(code));
        run_status = 1;
    }
}

void info_show() {
    kit::wopen(0, 0, 17, 79, 4, 9, 7);
    kit::wtitle("[Program Information]", 2, 14);
    kit::wcenters(1, 3, "<This is my first program to be made and released for public use>");
    kit::wcenters(3, 3, "If you find this program to be useful in any way shape or form,");
    kit::wcenters(4, 3, "please leave any (ideas/comments/criticisms) you may have, at: ");
    kit::whline(5, 0, 78, 0, 13);
    kit::wcenters(6, 11, "The Lantern Hollow BBS");
    kit::wcenters(8, 11, "Node 1: (555) 555-0142 <Public>");
    kit::wcenters(9, 11, "Node 2: (555) 555-0187 <Private>");
    kit::wcenters(11, 11, "Leave your mail to Ned Quillfeather, the Sysop");
    kit::whline(12, 0, 78, 0, 13);
    kit::wcenters(14, 140, "<<There is no charge for use of this program!!!>>");
}

void normal_exit() {
    info_show();
    kit::gotoxy_(18, 0);
    kit::showcur();
    kit::release_rows(18);   // below the information window the shell's colours come back
    kit::flush();
    fcrypt_release_last();   // the old file's blocks are freed after the run, the prompt back at once
    kit::exit_(run_status);
}

void sealix_main() {
    initialize();
    titlescr();
    filepick();
    password();
    cryption();
    normal_exit();
}
