// HF-90M channel radio.
#include "radio/cat/hf90m.h"

#include <cstdio>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kHandshakeXonXoff = 1;
constexpr int kBreakMs = 1000;
constexpr int kAfterBreakMs = 100;
// The upload waits for a free queue slot in steps of 10 ms, at most 5 s
// per line (the queue frees one slot per reply or per 50 ms).
constexpr int kRoomStepMs = 10;
constexpr int kRoomLimitMs = 5000;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Queues a line once the CAT queue has room; false when none came. While
// it waits it releases a command whose pacing time is up, as the engine
// thread does on the expiry: at start-up the set-up runs before the engine
// thread, and nothing else would drain the queue.
bool send_waiting(const char* text, int n) {
    for (int waited = 0; radio_queue_count() >= kPacedSlots; waited += kRoomStepMs) {
        if (waited >= kRoomLimitMs) return false;
        plat_sleep_ms(kRoomStepMs);
        radio_queue_release_if_due();
    }
    radio_send(text, n);
    return true;
}

bool send_record_line(const std::uint8_t* bytes, int n) {
    char line[64];
    line[0] = ':';
    cat_hf90m_hex(bytes, line + 1, n);
    line[1 + 2 * n] = '\r';
    line[2 + 2 * n] = '\n';
    return send_waiting(line, 3 + 2 * n);
}

}  // namespace

bool cat_hf90m_setup() {
    CommPort& cat = radio_cat_port();
    if (!cat.set_comm_port(db_get_radio_port()) || !cat.set_input_mode(kSerialInputBinary) ||
        !cat.set_settings("4800,N,8,1") || !cat.set_handshaking(kHandshakeXonXoff) || !cat.set_input_len(0) ||
        !cat.set_port_open(true)) {
        return false;
    }
    cat.set_rts_enable(true);
    cat.set_dtr_enable(true);
    cat.set_break(true);
    plat_sleep_ms(kBreakMs);
    cat.set_break(false);
    plat_sleep_ms(kAfterBreakMs);
    radio_set_reply_terminators('\n', '\0');
    cat_hf90m_init();
    return true;
}

void cat_hf90m_hex(const std::uint8_t* bytes, char* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
}

void cat_hf90m_checksum(std::uint8_t* bytes, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) sum += bytes[i];
    bytes[n] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

void cat_hf90m_channel_data(const ChannelRecord& ch, int number, std::uint8_t* record) {
    // Frequencies in 100 Hz steps, 20 bits each.
    auto r = static_cast<std::uint32_t>(ch.rx_freq / 100);
    auto t = static_cast<std::uint32_t>(ch.tx_freq / 100);
    std::uint8_t flags = 0;
    if (ch.rx_freq == ch.tx_freq) flags |= 0x10;  // simplex
    if (ch.rx_mode == 1) flags |= 0x08;           // USB
    record[4] = flags;
    record[5] = static_cast<std::uint8_t>(r & 0xFF);
    record[6] = static_cast<std::uint8_t>((r >> 8) & 0xFF);
    record[7] = static_cast<std::uint8_t>(((r >> 16) & 0x0F) | ((t & 0x0F) << 4));
    record[8] = static_cast<std::uint8_t>((t >> 4) & 0xFF);
    record[9] = static_cast<std::uint8_t>((t >> 12) & 0xFF);
    record[10] = static_cast<std::uint8_t>((number + 1) & 0xFF);
    record[11] = 0x00;
}

void cat_hf90m_record(const ChannelRecord& ch, int number, std::uint8_t out[kHf90mRecordBytes]) {
    out[0] = 0x08;  // eight data bytes
    out[1] = 0x00;  // address, high byte
    out[2] = static_cast<std::uint8_t>((number * 8) & 0xFF);
    out[3] = 0x00;  // data record
    cat_hf90m_channel_data(ch, number, out);
    cat_hf90m_checksum(out, 12);
}

void cat_hf90m_write_record(const ChannelRecord& ch, int number) {
    std::uint8_t rec[kHf90mRecordBytes];
    cat_hf90m_record(ch, number, rec);
    send_record_line(rec, kHf90mRecordBytes);
}

void cat_hf90m_program_all() {
    if (!send_waiting("L1808\r\n", 7)) return;
    for (int n = 1; n <= kDbChannels - 1; ++n) {
        const ChannelRecord* ch = db_channel(n);
        if (ch == nullptr || ch->in_use != 1) continue;
        std::uint8_t rec[kHf90mRecordBytes];
        cat_hf90m_record(*ch, n, rec);
        if (!send_record_line(rec, kHf90mRecordBytes)) {
            con_print("[%s][%s][Radio Setup: HF90M channel upload stopped at channel %d, the radio does not answer]\n",
                      con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(), n);
            return;
        }
    }
    if (!send_waiting(":00000001FF\r\n", 13)) return;
    cat_hf90m_send_v(5);
    // A full table fills the queue: what follows the set-up waits for it.
    radio_queue_wait_drained(kPacedSlots * 100);
}

void cat_hf90m_init() { cat_hf90m_program_all(); }

void cat_hf90m_tune(const ChannelRecord& ch, int number) {
    if (ch.in_use != 1) return;
    const std::uint8_t memory = static_cast<std::uint8_t>((number + 1) & 0xFF);
    char line[5] = {'C', 0, 0, '\r', '\n'};
    cat_hf90m_hex(&memory, line + 1, 1);
    radio_send(line, 5);
}

void cat_hf90m_send_v(int n) {
    const std::uint8_t v = static_cast<std::uint8_t>(n);
    char line[5] = {'V', 0, 0, '\r', '\n'};
    cat_hf90m_hex(&v, line + 1, 1);
    send_waiting(line, 5);
}

void cat_hf90m_release() {
    const std::uint8_t esc[3] = {0x1B, 0x1B, 0x1B};
    radio_send(esc, 3);
}

void cat_hf90m_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

void cat_hf90m_stub_a() {}
void cat_hf90m_stub_b() {}
void cat_hf90m_stub_c() {}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_hf90m_setup(); }

void op_tune(int, const ChannelRecord& ch) { cat_hf90m_tune(ch, db_current_channel()); }

void op_dispatch_reply(int, const char* line, int length) { cat_hf90m_parse_reply(line, length); }

void op_release(int) { cat_hf90m_release(); }

}  // namespace

constexpr RadioOps cat_hf90m_ops = {
    .family = "HF90M",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = RADIO_NO_OP,
    .ptt_off = RADIO_NO_OP,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_hf90m_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
