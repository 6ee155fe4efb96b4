// WJ8711 and HF1000 text commands.
#include "radio/cat/wj8711.h"

#include <array>

#include "radio/cat/cat_text.h"
#include "radio/radio.h"

namespace {

constexpr char kLf = 0x0A;
constexpr int kHf1000 = 84;

struct ModeRow {
    int mode;
    const char* format;
};
constexpr std::array kModes = {
    ModeRow{0, "DET 5%c"},  // LSB
    ModeRow{1, "DET 4%c"},  // USB
    ModeRow{7, "DET 4%c"},  // RTTY
    ModeRow{2, "DET 3%c"},  // CW
    ModeRow{3, "DET 2%c"},  // FM
    ModeRow{4, "DET 2%c"},  // FMW
    ModeRow{5, "DET 1%c"},  // AM
};

}  // namespace

void cat_wj8711_set_freq(int hz) { cat_text_send("FRQ %8.6f%c", hz / 1000000.0, kLf); }

void cat_wj8711_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            cat_text_send(r.format, kLf);
            return;
        }
    }
}

void cat_wj8711_init() {}

void cat_wj8711_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_wj8711_setup(int model) {
    const char* name = model == kHf1000 ? "HF1000" : "WJ8711";
    cat_setup_line("%s being initialized", name);
    if (!radio_setup_open_cat("9600,N,8,1", kLf, kLf)) return false;
    cat_wj8711_init();
    cat_setup_line("%s has been initialized", name);
    return true;
}
