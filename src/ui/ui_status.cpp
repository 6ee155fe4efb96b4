#include "ui/ui_status.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "core/con.h"

namespace {

std::mutex g_lock;
std::array<std::string, kStatusTextPanes> g_texts;

constexpr std::array<const char*, 14> kBroadcastRates = {
    " BRD75S ",  " BRD75L ",   " BRD150S ",  " BRD150L ",  " BRD300S ",  " BRD300L ",  " BRD600S ",
    " BRD600L ", " BRD1200S ", " BRD1200L ", " BRD2400S ", " BRD2400L ", " BRD2400V ", " BRD4800S ",
};

std::string number_text(const char* prefix, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, value);
    return buf;
}

}  // namespace

void ui_set_status_text(int pane, const std::string& text) {
    if (pane < PANE_MODEM_USE || pane >= kStatusTextPanes) return;
    std::lock_guard<std::mutex> lock(g_lock);
    g_texts[static_cast<std::size_t>(pane)] = text;
}

std::string ui_status_text(int pane) {
    if (pane < PANE_MODEM_USE || pane >= kStatusTextPanes) return "";
    std::lock_guard<std::mutex> lock(g_lock);
    return g_texts[static_cast<std::size_t>(pane)];
}

std::array<std::string, kStatusTextPanes> ui_status_texts() {
    std::array<std::string, kStatusTextPanes> out;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        out = g_texts;
    }
    ConsoleStatus status = con_status();
    out[PANE_CHANNEL] = status.channel_field;
    out[PANE_LINK_STATE] = status.link_state_word;
    out[PANE_TX_RX] = status.tx_rx;
    return out;
}

const char* ui_broadcast_rate_text(int index) {
    if (index < 0 || index >= static_cast<int>(kBroadcastRates.size())) return "";
    return kBroadcastRates[static_cast<std::size_t>(index)];
}

std::array<std::string, kStatusTextPanes> ui_setting_pane_texts(const SettingPaneInput& in, bool* fix_modem_use,
                                                                bool* fix_protocol) {
    std::array<std::string, kStatusTextPanes> t;
    static constexpr std::array<const char*, 3> kModemUse = {" OFF      ", " LINKED   ", " ALWAYS   "};
    static constexpr std::array<const char*, 3> kProtocol = {" ASYNC    ", " FS1052   ", " 5066     "};

    bool bad_use = in.modem_use < 0 || in.modem_use > 2;
    bool bad_protocol = in.data_link_protocol < 0 || in.data_link_protocol > 2;
    if (fix_modem_use) *fix_modem_use = bad_use;
    if (fix_protocol) *fix_protocol = bad_protocol;
    t[PANE_MODEM_USE] = kModemUse[bad_use ? 0 : static_cast<std::size_t>(in.modem_use)];
    t[PANE_DATA_LINK] = kProtocol[bad_protocol ? 0 : static_cast<std::size_t>(in.data_link_protocol)];

    switch (in.carrier_hz) {
        case 1200: t[PANE_CARRIER] = "1200hz"; break;
        case 1500: t[PANE_CARRIER] = "1500hz"; break;
        case 1800: t[PANE_CARRIER] = "1800hz"; break;
        default: break;
    }
    switch (in.modem_rate) {
        case 6400: t[PANE_SYMBOL_RATE] = "2.0Khz "; break;
        case 7200: t[PANE_SYMBOL_RATE] = "2.25Khz"; break;
        case 8000: t[PANE_SYMBOL_RATE] = "2.5Khz "; break;
        case 9600: t[PANE_SYMBOL_RATE] = "3.0Khz "; break;
        default: break;
    }
    t[PANE_DESIGNATOR] = kStationDesignator;
    // The same stored value the FS-1052 options dialog shows afterwards.
    t[PANE_BROADCAST_COUNT] = number_text("BRDT=", in.broadcast_count);
    t[PANE_BROADCAST_RATE] = ui_broadcast_rate_text(in.broadcast_rate);
    t[PANE_IMMEDIATE] = in.immediate_mode == 1 ? "I" : " ";
    t[PANE_NEGOTIATE] = in.negotiate_mode == 1 ? "N" : " ";
    switch (in.arq_mode) {
        case 0: t[PANE_ARQ_MODE] = "V"; break;
        case 2: t[PANE_ARQ_MODE] = "C"; break;
        case 3: t[PANE_ARQ_MODE] = "F"; break;
        default: break;
    }
    switch (in.start_mode) {
        case 6: t[PANE_START_MODE] = "S"; break;
        case 7: t[PANE_START_MODE] = "L"; break;
        default: break;
    }
    t[PANE_MIN_RATE] = number_text("MIN=", in.min_arq_rate);
    t[PANE_FRAME_SIZE] = number_text("FS=", in.bytes_per_frame);
    t[PANE_RETRIES] = number_text("RC=", in.retries);
    t[PANE_DATA_RATE] = "ARQ" + in.data_rate;
    return t;
}
