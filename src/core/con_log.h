// The station's fixed event-log lines, operator messages and warnings.
//
// Event lines begin "[time][channel][" (con_time_text and the channel tag
// of the current channel) unless said otherwise; address fields are padded
// to 15 characters (6 for AQC-ALE addresses). A null text prints as empty.
#pragma once

struct AmdRecord;

// Link events.
void con_log_linked(const char* address);      // and "\a\a\a" when bells are on
void con_log_aqc_linked(const char* address);  // and "\a\a\a" when bells are on
void con_log_failed(const char* address);
void con_log_unknown_address(const char* address);  // time field only
void con_log_cleared(const char* address);
void con_log_time_out(const char* address);
void con_log_polled(const char* address);
void con_log_respond(const char* address);
void con_log_msg_sent(const char* address);
void con_log_dbm_fail();
void con_log_dtm_fail();
void con_handshake_failed();  // time field only

// Received soundings and calls. ber and sinad are LqaValue fields (ber
// shown by ale_ber_text, sinad as two digits); lp_level is the linking
// protection level in force on receive (0..4, shown as "AL0".."AL4").
// amd: the AMD text the call carried, null or empty for none.
void con_log_sound_tws(const char* address, int ber, int sinad, int lp_level);
void con_log_sound_tis(const char* address, int ber, int sinad, int lp_level);
void con_log_aqc_sound_tws(const char* address, int ber, int sinad, int noise, int lp_level);
void con_log_aqc_sound_tis(const char* address, int ber, int sinad, int noise, int lp_level);
void con_log_call_tis(const char* to, const char* from, int ber, int sinad, const char* amd, int lp_level);
void con_log_call_tws(const char* to, const char* from, int ber, int sinad, const char* amd, int lp_level);

// A received AMD: the log line (time of printing, the tag of the record's
// channel, sender, text), then the text in the message pane.
void con_log_amd(const AmdRecord* record);
// The same for AQC-ALE, with the CRC state after the text: 1 "[CRC OK]",
// 2 "[CRC BAD]", anything else "[NO CRC]". A text whose first byte is 0x80
// is dictionary-coded and printed decoded.
void con_log_aqc_amd(const AmdRecord* record, int crc);

// AQC-ALE orderwire.
void con_log_nak(const char* address);
void con_log_ack(const char* address);
void con_log_operator_nak(const char* address);
void con_log_operator_ack(const char* address);
void con_log_send_operator_ack_now(const char* address);

// Operator messages of the commands; each ends with a line end.
void con_not_in_use();
void con_channel_not_in_use();
void con_syntax_error(const char* text);
void con_ambiguous_command(const char* text);
void con_unknown_other(const char* name);
void con_not_enough_parameters();
void con_file_not_found(const char* name);
void con_unknown_own(const char* name);
void con_unknown_net(const char* name);
void con_invalid_net(const char* name);
void con_my_address_not_set();
void con_my_address(const char* name);

// Warnings for the operator (written to the log and shown by the window;
// the caller never waits). Raise them with no database lock held.
void con_box_one_own_only(const char* name);
void con_box_missing_own();
void con_box_missing_net();
void con_box_other_in_use();
void con_box_own_in_use();
