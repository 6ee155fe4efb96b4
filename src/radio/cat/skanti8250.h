// SKANTI-8250 transceiver (RadioModel 114): single characters at a slow
// pace, 40 ms between the bytes of a command and 200 ms after its last.
// Builders append whole commands to the family's own byte queue; the
// EV_SKANTI_TIMER hands it to radio_send one byte at a time. ACK (06) and
// NAK (15) end the replies; a NAK flushes and resynchronises. Keyed by the
// CAT port's RTS line (radio control does that).
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kSkantiQueueSize = 1000;

// Appends one command; one that would fill the queue to 1,000 bytes or
// more is dropped whole.
void cat_skanti8250_queue_bytes(const std::uint8_t* bytes, int n);
void cat_skanti8250_send_next_byte();
int cat_skanti8250_queued();    // bytes in the queue (0 when empty)
int cat_skanti8250_position();  // next byte to send

void cat_skanti8250_init();                             // 01 02, l, K, X, B
void cat_skanti8250_release();                          // 10
void cat_skanti8250_mute();                             // l
void cat_skanti8250_unmute();                           // k
void cat_skanti8250_set_freq(const ChannelRecord& ch);  // ':' six digits CR
void cat_skanti8250_sync_tx_freq();                     // ';' six digits CR
void cat_skanti8250_set_xy(int on);                     // X (1) or Y (0)
void cat_skanti8250_poll();                             // '@', then EV_SKANTI_TX_POLL_TIMER 4 s
void cat_skanti8250_poll_start();                       // '"', then the poll timer
void cat_skanti8250_poll_stop();                        // '#', poll timer cancelled
void cat_skanti8250_on_timer(int id);
void cat_skanti8250_parse_reply(const char* line, int length);
int cat_skanti8250_last_rx_hz();
void cat_skanti8250_reset_for_test();

bool cat_skanti8250_setup();
