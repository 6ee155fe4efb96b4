// Writes the serial-tone modem's transmission of a text to a WAV file.
//
//   m110_tx_wav MODE TEXT OUT.wav [CARRIER_HZ [RATE]]
//
// MODE is a mode name ("75NS" ... "4800S"); CARRIER_HZ and RATE are the
// modem carrier and rate settings (default 1800 and 9600, so the carrier on
// the air is 1800 Hz). The file is 16-bit mono PCM at the modem's 9,600
// samples/s, at the level the sound card plays it (the modem's samples
// × 0.75, the gain of the sound card's ×5 interpolator).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "platform/plat_time.h"

namespace {

constexpr float kPlayGain = 0.75f;

// The sound subsystem's float-to-sample rule: trunc(x × 32767) for x ≥ 0,
// the complement of trunc(−x × 32767) below; clipped to −1..1 first.
int16_t to_pcm16(float x) {
    if (x > 1.0f) x = 1.0f;
    if (x < -1.0f) x = -1.0f;
    if (x >= 0.0f) return static_cast<int16_t>(static_cast<int32_t>(x * 32767.0f));
    return static_cast<int16_t>(~static_cast<int32_t>(-x * 32767.0f));
}

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool write_wav(const char* path, const std::vector<int16_t>& samples, uint32_t rate) {
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_le(out, 36 + data_bytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);        // fmt chunk size
    put_le(out, 1, 2);         // PCM
    put_le(out, 1, 2);         // mono
    put_le(out, rate, 4);      // samples/s
    put_le(out, rate * 2, 4);  // bytes/s
    put_le(out, 2, 2);         // block align
    put_le(out, 16, 2);        // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, data_bytes, 4);
    for (int16_t s : samples) put_le(out, static_cast<uint16_t>(s), 2);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

bool parse_int(const char* text, int32_t& value) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s MODE TEXT OUT.wav [CARRIER_HZ [RATE]]\n", argv[0]);
        return 2;
    }
    int32_t carrier = 1800, rate = 9600;
    if ((argc > 4 && !parse_int(argv[4], carrier)) || (argc > 5 && !parse_int(argv[5], rate))) {
        std::fprintf(stderr, "carrier and rate must be whole numbers\n");
        return 2;
    }
    m110_carrier_hz = carrier;
    m110_sample_rate = rate;

    SerialToneModem& modem = m110_modem();
    if (!modem.set_mode_by_name(argv[1])) {
        std::fprintf(
            stderr,
            "unknown mode \"%s\" (75NS 75NL 150S 150L 300S 300L 600S 600L 1200S 1200L 2400S 2400L 2400V 4800S)\n",
            argv[1]);
        return 2;
    }
    std::string error;
    modem.set_event_callback([&error](int32_t code, const void* arg) {
        if (code == MODEM_EV_ERROR_TEXT) error = static_cast<const char*>(arg);
    });
    modem.set_tx_enable(true);

    // The modem's pauses stand in for the audio thread: each takes every
    // finished block, so the transmission runs as fast as it is computed.
    std::vector<int16_t> samples;
    plat_set_sleeper([&](int) {
        while (M110TxBlock* b = modem.pop_tx_block()) {
            for (float x : b->samples) samples.push_back(to_pcm16(x * kPlayGain));
            SerialToneModem::free_tx_block(b);
        }
    });
    const std::string text = argv[2];
    modem.transmit(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    plat_set_sleeper(nullptr);

    if (!error.empty()) {
        std::fprintf(stderr, "%s", error.c_str());
        return 1;
    }
    if (samples.empty()) {
        std::fprintf(stderr, "nothing was transmitted\n");
        return 1;
    }
    if (!write_wav(argv[3], samples, kM110OutputRate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s: %s, %zu samples at %d/s (%.2f s), carrier %d Hz on the air\n", argv[3], modem.tx_mode_name(),
                samples.size(), kM110OutputRate, static_cast<double>(samples.size()) / kM110OutputRate,
                m110_nominal_rate(rate) ? carrier * kM110OutputRate / m110_nominal_rate(rate) : 0);
    return 0;
}
