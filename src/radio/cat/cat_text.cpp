#include "radio/cat/cat_text.h"

#include <cstdarg>
#include <cstdio>

#include "platform/plat_time.h"
#include "radio/radio.h"

namespace {

constexpr int kCommandMax = kCatSlotSize - 1;  // 49 bytes
constexpr int kSetupPauseMs = 200;

// Formats into a scratch slot; -1 when the text does not fit.
int format_command(std::uint8_t* slot, const char* format, va_list args) {
    char text[kCommandMax + 1];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0 || n > kCommandMax) return -1;
    for (int i = 0; i < n; ++i) slot[i] = static_cast<std::uint8_t>(text[i]);
    return n;
}

}  // namespace

void cat_text_send(const char* format, ...) {
    std::uint8_t* slot = radio_next_slot();
    va_list args;
    va_start(args, format);
    int n = format_command(slot, format, args);
    va_end(args);
    if (n >= 0) radio_send(slot, n);
}

void cat_text_send_now(const char* format, ...) {
    std::uint8_t* slot = radio_next_slot();
    va_list args;
    va_start(args, format);
    int n = format_command(slot, format, args);
    va_end(args);
    if (n >= 0) radio_send_now(slot, n);
}

void cat_text_send_in(std::uint8_t* slot, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_command(slot, format, args);
    va_end(args);
    if (n >= 0) radio_send(slot, n);
}

void cat_setup_line(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char body[180];
    std::snprintf(body, sizeof body, "Radio Setup: %s]", text);
    radio_log(body);
}

void cat_setup_pause() { plat_sleep_ms(kSetupPauseMs); }

void cat_send_byte(std::uint8_t b) { radio_send(&b, 1); }
