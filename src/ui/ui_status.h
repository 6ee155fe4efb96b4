// The setting texts of status-bar panes 3 to 17.
//
// Panes 0 to 2 (channel, link state, TX/RX) belong to the console
// (con_status); panes 3 to 17 show settings and are written by the start-up
// and by the modem and data-link option dialogs, from the GUI thread or any
// other. The frame copies all 18 on WM_ALE_STATUS.
#pragma once

#include <array>
#include <string>

constexpr int kStatusTextPanes = 18;  // panes 0..17 carry status texts
constexpr int kStatusPanes = 21;      // and 18..20 the CAP, NUM, SCRL indicators

// Pane numbers of the setting texts.
enum StatusPane : int {
    PANE_CHANNEL = 0,
    PANE_LINK_STATE = 1,
    PANE_TX_RX = 2,
    PANE_MODEM_USE = 3,
    PANE_DATA_LINK = 4,
    PANE_CARRIER = 5,
    PANE_SYMBOL_RATE = 6,
    PANE_DESIGNATOR = 7,
    PANE_BROADCAST_COUNT = 8,
    PANE_BROADCAST_RATE = 9,
    PANE_IMMEDIATE = 10,
    PANE_NEGOTIATE = 11,
    PANE_ARQ_MODE = 12,
    PANE_START_MODE = 13,
    PANE_MIN_RATE = 14,
    PANE_FRAME_SIZE = 15,
    PANE_RETRIES = 16,
    PANE_DATA_RATE = 17,
};

// The station's fixed designator shown in pane 7 (ten characters).
inline constexpr const char* kStationDesignator = "HFS-STN-01";

// Stores the text of pane 3..17 (other panes are ignored). Thread-safe.
void ui_set_status_text(int pane, const std::string& text);
// The text of pane 3..17 ("" for other panes).
std::string ui_status_text(int pane);
// All 18 pane texts: 0..2 from the console, 3..17 from here, each copied
// whole under its lock.
std::array<std::string, kStatusTextPanes> ui_status_texts();

// Settings from which the start-up writes panes 3 to 6 and 8 to 17.
struct SettingPaneInput {
    int modem_use;           // ModemUse 0 OFF, 1 LINKED, 2 ALWAYS
    int data_link_protocol;  // DataLinkProtocol 0 ASYNC, 1 FS1052, 2 S5066
    int carrier_hz;          // PSK carrier 1200, 1500 or 1800
    int modem_rate;          // symbol rate 6400, 7200, 8000 or 9600
    int immediate_mode;      // the ten data-link settings but the trace switch
    int negotiate_mode;
    int arq_mode;    // 0 V, 2 C, 3 F
    int start_mode;  // modem mode index 6 (600S) or 7 (600L)
    int bytes_per_frame;
    int retries;
    int broadcast_rate;   // 0..13
    int broadcast_count;  // stored broadcast transmissions
    int min_arq_rate;
    std::string data_rate;  // serial-tone data-rate text ("600S")
};

// The texts of panes 3 to 17 for the settings; pane 7 is the designator.
// A stored ModemUse or DataLinkProtocol outside 0..2 shows as 0: the caller
// rewrites the stored value (*fix_modem_use / *fix_protocol set to true).
std::array<std::string, kStatusTextPanes> ui_setting_pane_texts(const SettingPaneInput& in, bool* fix_modem_use,
                                                                bool* fix_protocol);
// The pane 9 text of a broadcast rate index ("" outside 0..13).
const char* ui_broadcast_rate_text(int index);
