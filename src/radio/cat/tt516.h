// Ten-Tec TT516 transceiver (RadioModel 91), driven as a memory radio:
// the set-up writes every channel in use into the radio's memory (channel
// n is memory n + 1), a tune recalls a memory, and an edited channel
// rewrites its memory. Commands "*" or "#" plus a letter or digit and
// binary data, ended by CR; queries "?" plus a letter. Everything goes
// through radio_send. Like a plug-in library, the family is handed the
// reply-done callback and the send function at set-up.
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kTt516RecordBytes = 23;
constexpr int kTt516PollMs = 60000;

using Tt516ReplyFn = void (*)(int ok);
using Tt516SendFn = void (*)(const void* data, int len);

bool cat_tt516_setup();
// Remembers the reply-done callback; returns "1200,N,8,1".
const char* cat_tt516_get_port_settings(Tt516ReplyFn callback);
std::uint8_t cat_tt516_get_terminator();
void cat_tt516_put_be32(std::uint32_t v, std::uint8_t* out);
// The memory record of a channel; false (nothing written) when its RX or
// TX mode has no TT516 mode.
bool cat_tt516_memory_record(const ChannelRecord& ch, int number, std::uint8_t out[kTt516RecordBytes]);
// Remembers the send function and writes the record of every channel
// 0..256 in use, waiting for room in the CAT queue rather than dropping one.
void cat_tt516_program_all(Tt516SendFn send);
// The channel's record, only for a channel in use.
void cat_tt516_write_memory(const ChannelRecord& ch, int number);
void cat_tt516_program_channel(const ChannelRecord& ch, int number);
void cat_tt516_tune(const ChannelRecord& ch, int number);
void cat_tt516_set_att_on();
void cat_tt516_set_att_off();
void cat_tt516_ptt_on();
void cat_tt516_ptt_off();
// ?C, then EV_RADIO_TX_POLL_TIMER again for 60 s.
void cat_tt516_poll();
void cat_tt516_set_split_off();
void cat_tt516_set_split_on();
void cat_tt516_set_filter(int hz);
void cat_tt516_set_pbt(int offset);
void cat_tt516_set_freq(long long hz);
void cat_tt516_set_freq_b(long long hz);
void cat_tt516_set_mode(int mode);
void cat_tt516_cmd_eva();
void cat_tt516_cmd_ema();
void cat_tt516_cmd_evb();
void cat_tt516_cmd_emb();
void cat_tt516_cmd_s(int n);
void cat_tt516_cmd_k();
void cat_tt516_cmd_hash4();
void cat_tt516_cmd_hash5();
void cat_tt516_cmd_hash6();
void cat_tt516_cmd_hash7(int n);
// "?" and the letter (A B E F H J K M O P R S V W X Y), CR.
void cat_tt516_query(char letter);
// One builder per query letter.
void cat_tt516_query_a();
void cat_tt516_query_b();
void cat_tt516_query_e();
void cat_tt516_query_f();
void cat_tt516_query_h();
void cat_tt516_query_j();
void cat_tt516_query_k();
void cat_tt516_query_m();
void cat_tt516_query_o();
void cat_tt516_query_p();
void cat_tt516_query_r();
void cat_tt516_query_s();
void cat_tt516_query_v();
void cat_tt516_query_w();
void cat_tt516_query_x();
void cat_tt516_query_y();
void cat_tt516_reply_done();
void cat_tt516_parse_reply(const char* line, int length);
