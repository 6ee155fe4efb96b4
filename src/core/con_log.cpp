#include "core/con_log.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_report.h"
#include "core/db.h"
#include "platform/plat_notice.h"

namespace {

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// A name field of a record, cut at its size even when its NUL is missing.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// "[time][channel][" of the current channel, the start of every event line.
struct LineHead {
    std::string time = con_time_text();
    std::string channel = con_channel_text(db_current_channel());
};

// "[time][channel][<event>][%-15s]\n".
void event_line(const char* event, const char* address) {
    const LineHead h;
    con_print("[%s][%s][%s][%-15s]\n", h.time.c_str(), h.channel.c_str(), event, text_or_empty(address));
}

// "[time][channel][<event>][%-6s]\n" of the AQC-ALE orderwire.
void aqc_line(const char* event, const char* address) {
    const LineHead h;
    con_print("[%s][%s][%s][%-6s]\n", h.time.c_str(), h.channel.c_str(), event, text_or_empty(address));
}

void bells() {
    if (db_bells_enabled() == 1) con_print("\a\a\a");
}

void sound_line(const char* end, const char* address, int ber, int sinad, int lp_level) {
    const LineHead h;
    con_print("[%s][%s][SND][               ][%s][%-15s][%s] BER %s SN %.2d\n", h.time.c_str(), h.channel.c_str(), end,
              text_or_empty(address), con_lp_level_name(lp_level), ale_ber_text(ber), sinad);
}

void aqc_sound_line(const char* end, const char* address, int ber, int sinad, int noise, int lp_level) {
    const LineHead h;
    con_print("[%s][%s][AQC SND][               ][%s][%-15s][%s] BER %s SN %.2d NOISE %.2d\n", h.time.c_str(),
              h.channel.c_str(), end, text_or_empty(address), con_lp_level_name(lp_level), ale_ber_text(ber), sinad,
              noise);
}

void call_line(const char* end, const char* to, const char* from, int ber, int sinad, const char* amd, int lp_level) {
    const LineHead h;
    const std::string amd_field = amd != nullptr && amd[0] != '\0' ? std::string("[AMD]") + amd : std::string();
    con_print("[%s][%s][TO ][%-15s][%s][%-15s][%s] BER %s SN %.2d %s\n", h.time.c_str(), h.channel.c_str(),
              text_or_empty(to), end, text_or_empty(from), con_lp_level_name(lp_level), ale_ber_text(ber), sinad,
              amd_field.c_str());
}

}  // namespace

// ---- Link events --------------------------------------------------------------

void con_log_linked(const char* address) {
    event_line("LINKED  ", address);
    bells();
}

void con_log_aqc_linked(const char* address) {
    const LineHead h;
    con_print("[%s][%s][AQC LINKED  ][%-6s]\n", h.time.c_str(), h.channel.c_str(), text_or_empty(address));
    bells();
}

void con_log_failed(const char* address) { event_line("FAILED  ", address); }

void con_log_unknown_address(const char* address) {
    con_print("[%s][FAILED  ] - UNKNOWN ADDRESS %s\n", con_time_text().c_str(), text_or_empty(address));
}

void con_log_cleared(const char* address) { event_line("CLEARED ", address); }
void con_log_time_out(const char* address) { event_line("TIME OUT", address); }
void con_log_polled(const char* address) { event_line("POLLED  ", address); }
void con_log_respond(const char* address) { event_line("RESPOND ", address); }
void con_log_msg_sent(const char* address) { event_line("MSG SENT", address); }

void con_log_dbm_fail() {
    const LineHead h;
    con_print("[%s][%s][DBM FAIL]\n", h.time.c_str(), h.channel.c_str());
}

void con_log_dtm_fail() {
    const LineHead h;
    con_print("[%s][%s][DTM FAIL]\n", h.time.c_str(), h.channel.c_str());
}

void con_handshake_failed() { con_print("[%s] * HANDSHAKE FAILED\n", con_time_text().c_str()); }

// ---- Received soundings and calls --------------------------------------------------

void con_log_sound_tws(const char* address, int ber, int sinad, int lp_level) {
    sound_line("TWS", address, ber, sinad, lp_level);
}

void con_log_sound_tis(const char* address, int ber, int sinad, int lp_level) {
    sound_line("TIS", address, ber, sinad, lp_level);
}

void con_log_aqc_sound_tws(const char* address, int ber, int sinad, int noise, int lp_level) {
    aqc_sound_line("TWS", address, ber, sinad, noise, lp_level);
}

void con_log_aqc_sound_tis(const char* address, int ber, int sinad, int noise, int lp_level) {
    aqc_sound_line("TIS", address, ber, sinad, noise, lp_level);
}

void con_log_call_tis(const char* to, const char* from, int ber, int sinad, const char* amd, int lp_level) {
    call_line("TIS", to, from, ber, sinad, amd, lp_level);
}

void con_log_call_tws(const char* to, const char* from, int ber, int sinad, const char* amd, int lp_level) {
    call_line("TWS", to, from, ber, sinad, amd, lp_level);
}

// ---- Received AMD -------------------------------------------------------------------

void con_log_amd(const AmdRecord* record) {
    if (record == nullptr) return;
    const std::string sender = field_text(record->sender);
    const std::string text = field_text(record->text);
    con_print("[%s][%s][AMD][%-15s][%s]\n", con_time_text().c_str(), con_channel_text(record->channel).c_str(),
              sender.c_str(), text.c_str());
    con_message("%s\n", text.c_str());
}

void con_log_aqc_amd(const AmdRecord* record, int crc) {
    if (record == nullptr) return;
    const char* crc_text = crc == 1 ? "[CRC OK]" : (crc == 2 ? "[CRC BAD]" : "[NO CRC]");
    const std::string sender = field_text(record->sender);
    std::string text = field_text(record->text);
    // A first byte of 0x80 marks a dictionary-coded text: the codes follow.
    const ConsoleLinkHooks& hooks = con_link_hooks();
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0x80 && hooks.decode_amd_text)
        text = hooks.decode_amd_text(reinterpret_cast<const std::uint8_t*>(text.data()) + 1,
                                     static_cast<int>(text.size()) - 1);
    const LineHead h;
    con_print("[%s][%s][AMD][%-6s][%s]%s\n", h.time.c_str(), h.channel.c_str(), sender.c_str(), text.c_str(), crc_text);
    con_message("%s\n", text.c_str());
}

// ---- AQC-ALE orderwire ----------------------------------------------------------------

void con_log_nak(const char* address) { aqc_line("NAK", address); }
void con_log_ack(const char* address) { aqc_line("ACK", address); }
void con_log_operator_nak(const char* address) { aqc_line("OPERATOR NAK", address); }
void con_log_operator_ack(const char* address) { aqc_line("OPERATOR ACK", address); }
void con_log_send_operator_ack_now(const char* address) { aqc_line("SEND OPERATOR ACK NOW", address); }

// ---- Operator messages -------------------------------------------------------------

void con_not_in_use() { con_print("* NOT IN USE\n"); }
void con_channel_not_in_use() { con_print("* CHANNEL NOT IN USE\n"); }
void con_syntax_error(const char* text) { con_print("SYNTAX ERROR -%s-\n", text_or_empty(text)); }
void con_ambiguous_command(const char* text) { con_print("AMBIGUOUS COMMAND -%s-\n", text_or_empty(text)); }
void con_unknown_other(const char* name) { con_print("UNKNOWN OTHER ADDRESS -%s-\n", text_or_empty(name)); }
void con_not_enough_parameters() { con_print("NOT ENOUGH PARAMETERS\n"); }
void con_file_not_found(const char* name) { con_print(" FILE NOT FOUND %s\n", text_or_empty(name)); }
void con_unknown_own(const char* name) { con_print("* UNKNOWN OWN ADDRESS %s\n", text_or_empty(name)); }
void con_unknown_net(const char* name) { con_print("* UNKNOWN NET ADDRESS %s\n", text_or_empty(name)); }
void con_invalid_net(const char* name) { con_print("* INVALID NET ADDRESS %s\n", text_or_empty(name)); }
void con_my_address_not_set() { con_print("* MY ADDRESS NOT SET\n"); }
void con_my_address(const char* name) { con_print("* MY ADDRESS %s\n", text_or_empty(name)); }

// ---- Warnings --------------------------------------------------------------------------

void con_box_one_own_only(const char* name) {
    plat_notice(std::string("Only One OWN Address Allowed ") + text_or_empty(name));
}
void con_box_missing_own() { plat_notice("Missing OWN Address"); }
void con_box_missing_net() { plat_notice("Missing NET Address"); }
void con_box_other_in_use() { plat_notice("OTHER Address In Use"); }
void con_box_own_in_use() { plat_notice("OWN Address In Use"); }
