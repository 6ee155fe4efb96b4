// The configuration section of the station database: defaults and the
// accessors of its fields.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/ale_chars.h"
#include "core/db.h"

namespace {

StationConfig& cfg() { return db_image().config; }

void copy_text(char* dst, std::size_t size, const char* src) {
    std::size_t n = 0;
    if (src != nullptr)
        while (n + 1 < size && src[n] != '\0') ++n;
    if (n > 0) std::memmove(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

// Each setting is read on whichever thread needs it (the sound threads, the
// engine, the window) and set on another (a command line, a dialog), with
// no lock the readers would wait for: the accessors read and write every
// single field whole, as an atomic. Text fields and the data link's block
// go under the database lock instead.
template <typename T>
T get(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}
template <typename T, typename V>
void put(T& field, V value) {
    std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

// Audio levels are 0..31; the value is read unsigned, so negative ones
// are above 31 too.
int audio_level(int v) { return static_cast<unsigned>(v) > 31u ? 31 : v; }

}  // namespace

StationConfig* db_config() { return &cfg(); }

void db_store_config(std::int32_t StationConfig::*field, std::int32_t value) { put(cfg().*field, value); }
std::int32_t db_load_config(std::int32_t StationConfig::*field) { return get(cfg().*field); }

void db_default_config() {
    CriticalLock guard(db_lock());
    StationConfig& c = cfg();
    c.scan_group = 0;
    for (int g = 0; g < kDbScanGroups; ++g) {
        std::memset(c.groups[g].label, 0, sizeof c.groups[g].label);
        std::snprintf(c.groups[g].label, sizeof c.groups[g].label, "NO LABEL %d", g);
    }
    c.twa_s = 180;
    c.radio_model = 118;  // NONE
    c.pttd_ms = 30;
    c.sync_votes = 20;
    c.sync_errors = 0;
    c.frame_votes = 20;
    c.frame_errors = 3;
    c.sclc = 4;
    c.dbm_retries = 3;
    c.dbm_max_frame_s = 30;
    c.dtm_retries = 3;
    c.dtm_max_frame_s = 30;
    c.dbm_mode = 1;  // ARQ
    c.dtm_mode = 1;
    c.lqa_timeout_min = 180;
    c.sound_every_min = 60;
    c.resound_after_min = 30;
    c.dcd_threshold = 4;
    c.txal = 10;
    c.rxal = 5;
    c.mxal = 15;
    c.radio_port = 1;
    c.call_attempts = 1;
    c.listen_time_s = 60;
    c.wave_in_device = -1;
    c.wave_out_device = -1;
    c.input_select = 0;
    c.mail_counter = 0;
    c.tcp_address = 0;
    c.tcp_port = 0;
    c.tcp_enabled = 0;
    c.scanning = 0;
    c.sounding = 0;
    c.aqc_mode = 0;
    c.aqc_burst = 0;
    c.voice_detect = 0;
    c.polling = 0;
    c.gps = 0;
    c.lqa = 1;
    c.echo = 0;
    c.bells = 0;
    c.allcalls = 0;
    c.anycalls = 0;
    c.tis_sounding = 1;
    c.motd_on = 0;
    c.lp = 0;
    c.linked_twx = 1;
    c.display_sounds = 1;
    c.listen_calls = 1;
    c.display_bad_data = 0;
    c.freq_display = 1;
    for (auto& t : c.trace) t = 0;
    c.rx_auto_fill = 1;
    c.log_to_disk = 1;
    c.rts_ptt = 1;
    c.dtr_ptt = 0;
    c.rts_mute = 0;
    c.dtr_mute = 0;
    c.fs1052 = Fs1052Parameters{};
    c.fs1052.immediate_mode = 1;
    c.fs1052.negotiate_mode = 1;
    c.fs1052.arq_mode = 0;
    c.fs1052.start_mode = 6;
    c.fs1052.bytes_per_frame = 100;
    c.fs1052.retries = 10;
    c.fs1052.trace = 0;
    c.fs1052.broadcast_rate = 4;
    c.fs1052.broadcast_count = 0;
    c.fs1052.min_arq_rate = 150;
    c.data_link_protocol = 1;  // FS1052
    c.modem_use = 0;           // OFF
    copy_text(c.data_rate, sizeof c.data_rate, "600S");
    c.modem_carrier_hz = 1200;
    c.modem_rate = 6400;
    c.atu_tune_words = 0;
    c.group_tx_audio = 0;
    c.alt_ptt_port = 0;
    c.atu_port = 0;
    c.tuner_type = 0;
    c.atu_tune_level = 0;
    c.tuner_choice = 0;
    c.antsw_choice = 0;
    c.antsw_port = 0;
    c.antsw_type = 0;
}

// ---- Switches --------------------------------------------------------------

void db_enable_sounding() { put(cfg().sounding, 1); }
void db_disable_sounding() { put(cfg().sounding, 0); }
// The engine sets the scanning flag and the window reads it for its
// menus and buttons, without the engine's lock.
void db_set_scanning_on() { put(cfg().scanning, 1); }
void db_set_scanning_off() { put(cfg().scanning, 0); }
int db_get_scanning() { return get(cfg().scanning); }
void db_enable_voice_detect() { put(cfg().voice_detect, 1); }
void db_disable_voice_detect() { put(cfg().voice_detect, 0); }
int db_voice_detect_enabled() { return get(cfg().voice_detect); }
void db_enable_polling() { put(cfg().polling, 1); }
void db_disable_polling() { put(cfg().polling, 0); }
void db_enable_lqa() { put(cfg().lqa, 1); }
void db_disable_lqa() { put(cfg().lqa, 0); }
int db_lqa_enabled() { return get(cfg().lqa); }
void db_enable_gps() { put(cfg().gps, 1); }
void db_disable_gps() { put(cfg().gps, 0); }
void db_enable_echo() { put(cfg().echo, 1); }
void db_disable_echo() { put(cfg().echo, 0); }
void db_enable_bells() { put(cfg().bells, 1); }
void db_disable_bells() { put(cfg().bells, 0); }
int db_bells_enabled() { return get(cfg().bells); }
void db_enable_allcalls() { put(cfg().allcalls, 1); }
void db_disable_allcalls() { put(cfg().allcalls, 0); }
int db_allcalls_enabled() { return get(cfg().allcalls); }
void db_enable_anycalls() { put(cfg().anycalls, 1); }
void db_disable_anycalls() { put(cfg().anycalls, 0); }
int db_anycalls_enabled() { return get(cfg().anycalls); }
int db_wildcards_enabled() { return get(cfg().wildcards); }
void db_enable_this_is_sound() { put(cfg().tis_sounding, 1); }
void db_disable_this_is_sound() { put(cfg().tis_sounding, 0); }
void db_enable_motd() { put(cfg().motd_on, 1); }
void db_disable_motd() { put(cfg().motd_on, 0); }
int db_motd_enabled() { return get(cfg().motd_on); }
void db_enable_lp() { put(cfg().lp, 1); }
void db_disable_lp() { put(cfg().lp, 0); }
int db_lp_enabled() { return get(cfg().lp); }
void db_enable_recorder() { put(cfg().recorder_enabled, 1); }
void db_disable_recorder() { put(cfg().recorder_enabled, 0); }
int db_recorder_enabled() { return get(cfg().recorder_enabled); }
void db_set_trace(int which, int on) {
    if (which >= 0 && which < static_cast<int>(std::size(cfg().trace))) put(cfg().trace[which], on ? 1 : 0);
}
int db_trace_commands() { return get(cfg().trace[TRACE_CMD]); }
int db_trace_rx_words() { return get(cfg().trace[TRACE_RX_WORDS]); }
int db_trace_tx_words() { return get(cfg().trace[TRACE_TX_WORDS]); }
int db_trace_states() { return get(cfg().trace[TRACE_STATES]); }
int db_trace_events() { return get(cfg().trace[TRACE_EVENTS]); }
int db_trace_timers() { return get(cfg().trace[TRACE_TIMERS]); }

// ---- Plain values ------------------------------------------------------------

void db_set_radio_model(int m) { put(cfg().radio_model, m); }
int db_get_radio_model() { return get(cfg().radio_model); }

void db_set_scan_rate(int i) { put(cfg().scan_rate, i); }

int db_scan_dwell_ms() {
    if (get(cfg().aqc_mode) != 0) return 200;
    switch (get(cfg().scan_rate)) {
        case 0: return 1000;
        case 1: return 500;
        case 2: return 200;
        case 3: return 100;
        default: return 500;
    }
}

void db_set_pttd(int ms) { put(cfg().pttd_ms, ms); }
int db_get_pttd() { return get(cfg().pttd_ms); }
void db_set_dcd_threshold(int v) { put(cfg().dcd_threshold, v); }

void db_set_txal(int v) { put(cfg().txal, audio_level(v)); }
void db_set_rxal(int v) { put(cfg().rxal, audio_level(v)); }
void db_set_mxal(int v) { put(cfg().mxal, audio_level(v)); }
int db_get_txal() { return get(cfg().txal); }
int db_get_rxal() { return get(cfg().rxal); }

void db_set_sclc(int n) { put(cfg().sclc, n > 256 ? 256 : (n < 0 ? 0 : n)); }
int db_get_sclc() { return get(cfg().sclc); }

void db_set_sound_every(int m) {
    CriticalLock guard(db_lock());
    put(cfg().sound_every_min, m);
    for (int n = 1; n < kDbChannels; ++n) {
        ChannelRecord& ch = db_image().channels[n];
        if (ch.sound_countdown >= m) ch.sound_countdown = m - 1;
    }
}
int db_get_sound_every() { return get(cfg().sound_every_min); }

void db_set_twa(int s) { put(cfg().twa_s, s); }
int db_get_twa() { return get(cfg().twa_s); }

// Error limits are 0..3 and vote limits 0..48; others change nothing.
void db_set_sync_errors(int n) {
    if (n >= 0 && n < 4) put(cfg().sync_errors, n);
}
void db_set_frame_errors(int n) {
    if (n >= 0 && n < 4) put(cfg().frame_errors, n);
}
int db_get_sync_errors() { return get(cfg().sync_errors); }
int db_get_frame_errors() { return get(cfg().frame_errors); }
void db_set_sync_votes(int n) {
    if (n >= 0 && n < 49) put(cfg().sync_votes, n);
}
void db_set_frame_votes(int n) {
    if (n >= 0 && n < 49) put(cfg().frame_votes, n);
}
int db_get_sync_votes() { return get(cfg().sync_votes); }
int db_get_frame_votes() { return get(cfg().frame_votes); }

int db_listen_time_ms() {
    const long long ms = static_cast<long long>(get(cfg().listen_time_s)) * 1000;
    return ms > INT_MAX ? INT_MAX : (ms < INT_MIN ? INT_MIN : static_cast<int>(ms));
}

void db_set_motd(const char* text) {
    constexpr std::size_t kMaxMotd = 90;
    char motd[sizeof cfg().motd] = {};
    std::size_t n = 0;
    if (text != nullptr) {
        for (; n < kMaxMotd && text[n] != '\0'; ++n) {
            const int c = std::toupper(static_cast<unsigned char>(text[n]));
            motd[n] = ale_char_is_expanded(c) ? static_cast<char>(c) : '?';
        }
    }
    CriticalLock guard(db_lock());
    std::memcpy(cfg().motd, motd, sizeof motd);
}
const char* db_motd() { return cfg().motd; }

void db_set_dbm_retries(int n) { put(cfg().dbm_retries, n == 0 ? 7 : n); }
void db_set_dtm_retries(int n) { put(cfg().dtm_retries, n == 0 ? 7 : n); }
int db_get_dbm_retries() { return get(cfg().dbm_retries); }
int db_get_dtm_retries() { return get(cfg().dtm_retries); }
void db_set_dbm_arq() { put(cfg().dbm_mode, 1); }
void db_set_dbm_broadcast() { put(cfg().dbm_mode, 2); }
void db_set_dtm_arq() { put(cfg().dtm_mode, 1); }
void db_set_dtm_broadcast() { put(cfg().dtm_mode, 2); }
int db_get_dbm_mode() { return get(cfg().dbm_mode); }
int db_get_dtm_mode() { return get(cfg().dtm_mode); }
int db_get_dbm_max_frame() { return get(cfg().dbm_max_frame_s); }
int db_get_dtm_max_frame() { return get(cfg().dtm_max_frame_s); }

int db_get_radio_port() { return get(cfg().radio_port); }
void db_set_cat_port_in_use(int n) {
    if (n >= 1 && n <= 9) put(cfg().cat_port_in_use, n);
}
int db_get_cat_port_in_use() { return get(cfg().cat_port_in_use); }
void db_set_alt_ptt_port(int n) {
    if (n >= 1 && n <= 9) put(cfg().alt_ptt_port, n);
}
int db_get_alt_ptt_port() { return get(cfg().alt_ptt_port); }
int db_get_atu_port() { return get(cfg().atu_port); }
int db_get_antsw_port() { return get(cfg().antsw_port); }
int db_get_call_attempts() { return get(cfg().call_attempts); }

void db_set_lqa_timeout(int m) { put(cfg().lqa_timeout_min, m == 0 ? 180 : m); }
int db_get_lqa_timeout() { return get(cfg().lqa_timeout_min); }
void db_set_resound_after(int m) { put(cfg().resound_after_min, m == 0 ? 4 : m); }

int db_display_sounds() { return get(cfg().display_sounds); }
int db_listen_calls() { return get(cfg().listen_calls); }
int db_linked_twx() { return get(cfg().linked_twx); }
int db_freq_display() { return get(cfg().freq_display); }
int db_atu_tone_tune() { return get(cfg().atu_tone_tune); }
int db_group_tx_audio() { return get(cfg().group_tx_audio); }
int db_aqc_mode() { return get(cfg().aqc_mode); }
int db_aqc_burst() { return get(cfg().aqc_burst); }
int db_log_to_disk() { return get(cfg().log_to_disk); }
int db_atu_tune_words() { return get(cfg().atu_tune_words); }
int db_rts_ptt() { return get(cfg().rts_ptt); }
int db_dtr_ptt() { return get(cfg().dtr_ptt); }
int db_rts_mute() { return get(cfg().rts_mute); }
int db_dtr_mute() { return get(cfg().dtr_mute); }

void db_set_recorder_path(const char* text) {
    CriticalLock guard(db_lock());
    copy_text(cfg().recorder_path, sizeof cfg().recorder_path, text);
}
const char* db_recorder_path() { return cfg().recorder_path; }
void db_set_recorder_max(int s) { put(cfg().recorder_max_s, s); }
int db_get_recorder_max() { return get(cfg().recorder_max_s); }

void db_set_tcp_port(std::uint32_t p) { put(cfg().tcp_port, p); }
void db_set_tcp_enabled(int v) { put(cfg().tcp_enabled, v); }
// An address never set (0, the default) is the loopback address: the
// services are open to other machines only once an address is chosen.
std::uint32_t db_get_tcp_address() {
    const std::uint32_t address = get(cfg().tcp_address);
    return address != 0 ? address : htonl(INADDR_LOOPBACK);
}
std::uint32_t db_get_tcp_port() { return get(cfg().tcp_port); }
int db_get_tcp_enabled() { return get(cfg().tcp_enabled); }

void db_set_rx_auto_fill(int v) { put(cfg().rx_auto_fill, v); }
void db_set_email_enabled(int v) { put(cfg().email_enabled, v); }
int db_get_email_enabled() { return get(cfg().email_enabled); }
// The SMTP thread takes numbers while the engine thread may save the image
// and the operator may set the counter: every access is under the database
// lock, and the read and the increment are one step.
void db_set_mail_counter(int n) {
    CriticalLock guard(db_lock());
    cfg().mail_counter = n;
}
int db_get_mail_counter() {
    CriticalLock guard(db_lock());
    return cfg().mail_counter;
}
int db_take_mail_counter() {
    CriticalLock guard(db_lock());
    const auto counter = static_cast<std::uint32_t>(cfg().mail_counter);
    cfg().mail_counter = static_cast<std::int32_t>(counter + 1u);
    return static_cast<int>(counter);
}

void db_get_fs1052_params(Fs1052Parameters* dst) {
    if (dst == nullptr) return;
    CriticalLock guard(db_lock());
    std::memcpy(dst, &cfg().fs1052, sizeof *dst);
}

void db_set_data_rate_text(const char* text) {
    CriticalLock guard(db_lock());
    copy_text(cfg().data_rate, sizeof cfg().data_rate, text);
}
const char* db_data_rate_text() { return cfg().data_rate; }

void db_set_data_link_protocol(int v) { put(cfg().data_link_protocol, v); }
int db_get_data_link_protocol() { return get(cfg().data_link_protocol); }
// The audio thread reads the modem's use for every block; commands set it.
void db_set_modem_use(int v) { put(cfg().modem_use, v); }
int db_get_modem_use() { return get(cfg().modem_use); }
int db_get_tuner_type() { return get(cfg().tuner_type); }
int db_get_antenna_switch_type() { return get(cfg().antsw_type); }
