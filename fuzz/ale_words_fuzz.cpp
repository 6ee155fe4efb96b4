// Received ALE words as the word receiver hands them on: 2G frames, AQC-ALE
// frames, with linking protection on, and DBM capture (whose blocks are the
// words' raw bit windows). The first byte chooses the station's modes; then
// each record is a 24-bit word and a byte of flags (frame begin, poor,
// Golay errors, a raw window from the input, a lost frame).
#include <cstring>

#include "ale/link/ale_call.h"
#include "ale/aqc/aqc.h"
#include "ale/frames/ale_frame.h"
#include "ale/coding/ale_frame_mode.h"
#include "fuzz_station.h"

namespace {

void set_up_station() {
    db_default_all();
    db_clear_channels();
    for (int ch = 1; ch <= 3; ++ch) {
        ChannelRecord r{};
        r.in_use = 1;
        r.groups = 1;
        r.permission = kPermTxRx;
        r.rx_freq = r.tx_freq = 7000000 + ch * 1000;
        db_put_channel(&r, ch);
        db_set_channel_self(ch, 0);
        db_set_channel_key(ch, 1);
    }
    db_put_own("KLM", 0);
    db_put_own("ABCDEFGHIJKLMNO", 1);
    OtherAddressRecord o{};
    std::strcpy(o.name, "XYZ");
    db_add_other(&o);
    LpKeySlot* k = db_key(1);
    k->key_high = 0x123456;
    k->key_low = 0x789ABCDE;
    k->levels = 0x1F;
    k->valid = 1;
    db_select_channel(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 1) return 0;
    static bool laid_out = false;
    if (!laid_out) {
        set_up_station();
        laid_out = true;
    }
    const std::uint8_t modes = data[0];
    StationConfig* c = db_config();
    c->aqc_mode = modes & 1;
    c->lp = (modes >> 1) & 1;
    c->allcalls = c->anycalls = (modes >> 2) & 1;
    c->wildcards = (modes >> 3) & 1;
    c->rx_auto_fill = (modes >> 4) & 1;
    ale_rx_set_frame_mode((modes & 0x20) ? FRAME_ALTERNATE : FRAME_NORMAL);
    ale_parser_reset();

    for (std::size_t i = 1; i + 4 <= size; i += 4) {
        RxWordRecord r{};
        r.word = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        const std::uint8_t f = data[i + 3];
        r.poor = (f >> 1) & 1;
        r.golay_errors = (f >> 2) & 3;
        r.vote_errors = (f >> 4) & 3;
        r.signal_quality = (f >> 6) * 10.0;
        r.lost = (f & 0x81) == 0x81;
        // The raw window: the word's bits repeated, or bytes that follow.
        for (int b = 0; b < kCodedBitsPerWord; ++b) {
            const std::size_t at = i + 4 + static_cast<std::size_t>(b / 8);
            r.raw_bits[b] = (f & 0x80) && at < size ? (data[at] >> (b % 8)) & 1 : (r.word >> (b % 24)) & 1;
        }
        if (f & 1) ale_rx_frame_event(EV_RX_FRAME_BEGIN);
        if (c->aqc_mode) aqc_on_word(r);
        else ale_on_word(r);
        if ((i & 0x3F) == 1) fuzz_engine_step(8);
    }
    ale_rx_frame_event(EV_RX_FRAME_END);
    fuzz_engine_step(256);
    ale_kill();
    fuzz_engine_step(256);
    return 0;
}
