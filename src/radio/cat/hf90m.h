// HF-90M channel radio (RadioModel 85): the station's channel table is
// loaded into the radio's memory at set-up as Intel HEX records, and a
// tune only selects a memory channel ("C" and its number in hexadecimal).
// ASCII lines ended by CR LF, queued with radio_send; any reply line
// releases the command in flight.
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kHf90mRecordBytes = 13;

bool cat_hf90m_setup();
// n bytes as 2n upper-case hexadecimal characters (no NUL written).
void cat_hf90m_hex(const std::uint8_t* bytes, char* out, int n);
// Stores after the n bytes the two's complement of their sum.
void cat_hf90m_checksum(std::uint8_t* bytes, int n);
// Bytes 4..11 of a channel's memory record.
void cat_hf90m_channel_data(const ChannelRecord& ch, int number, std::uint8_t* record);
// The 13-byte Intel HEX data record of a channel (number 1..256).
void cat_hf90m_record(const ChannelRecord& ch, int number, std::uint8_t out[kHf90mRecordBytes]);
void cat_hf90m_write_record(const ChannelRecord& ch, int number);
// L1808, a record per channel in use (1..256), the end-of-file record,
// V05. Waits for room in the CAT queue rather than dropping a record.
void cat_hf90m_program_all();
void cat_hf90m_init();
void cat_hf90m_tune(const ChannelRecord& ch, int number);
void cat_hf90m_send_v(int n);
void cat_hf90m_release();
void cat_hf90m_parse_reply(const char* line, int length);
void cat_hf90m_stub_a();
void cat_hf90m_stub_b();
void cat_hf90m_stub_c();
