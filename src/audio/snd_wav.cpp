#include "audio/snd_wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/snd.h"
#include "core/con.h"

namespace {

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool fail(const char* path, const char* why) {
    con_print("Sound file %s: %s\n", path, why);
    return false;
}

constexpr long kMaxWavBytes = 64L * 1024 * 1024;

}  // namespace

bool snd_load_wav_48k(const char* path, std::vector<std::int16_t>* out) {
    out->clear();
    if (!path) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return fail(path, "not found");
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.insert(data.end(), buf, buf + n);
        if (static_cast<long>(data.size()) > kMaxWavBytes) {
            std::fclose(f);
            return fail(path, "too large");
        }
    }
    std::fclose(f);
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        return fail(path, "not a WAVE file");
    }
    int channels = 0;
    long rate = 0;
    int bits = 0;
    const unsigned char* pcm = nullptr;
    std::size_t pcm_bytes = 0;
    std::size_t at = 12;
    while (at + 8 <= data.size()) {
        const std::uint32_t size = le32(&data[at + 4]);
        const std::size_t body = at + 8;
        const std::size_t avail = data.size() - body;
        if (std::memcmp(&data[at], "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) return fail(path, "damaged format chunk");
            if (le16(&data[body]) != 1) return fail(path, "not PCM");
            channels = le16(&data[body + 2]);
            rate = static_cast<long>(le32(&data[body + 4]));
            bits = le16(&data[body + 14]);
        } else if (std::memcmp(&data[at], "data", 4) == 0) {
            pcm = &data[body];
            pcm_bytes = size < avail ? size : avail;  // a cut file plays what it holds
        }
        if (size > avail) break;
        at = body + size + (size & 1);
    }
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < 1000 || rate > 192000) {
        return fail(path, "unsupported format (8- or 16-bit PCM, mono or stereo)");
    }
    if (!pcm) return fail(path, "no data chunk");
    const std::size_t frame_bytes = static_cast<std::size_t>(channels * bits / 8);
    const std::size_t frames = pcm_bytes / frame_bytes;
    std::vector<double> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) {
            const unsigned char* p = pcm + i * frame_bytes + static_cast<std::size_t>(c * bits / 8);
            sum += bits == 16 ? static_cast<double>(static_cast<std::int16_t>(le16(p))) : (p[0] - 128) * 256.0;
        }
        mono[i] = sum / channels;
    }
    if (frames == 0) return true;
    const std::size_t out_n =
        rate == 48000 ? frames : static_cast<std::size_t>(static_cast<double>(frames) * 48000.0 / rate);
    out->resize(out_n);
    for (std::size_t j = 0; j < out_n; ++j) {
        const double pos = static_cast<double>(j) * rate / 48000.0;
        const std::size_t i = static_cast<std::size_t>(pos);
        const double t = pos - static_cast<double>(i);
        const double a = mono[i < frames ? i : frames - 1];
        const double b = mono[i + 1 < frames ? i + 1 : frames - 1];
        const long v = std::lround(a + (b - a) * t);
        (*out)[j] = static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    return true;
}

bool snd_play_wav(const char* path) {
    if (!snd_output_open()) return false;
    std::vector<std::int16_t> samples;
    if (!snd_load_wav_48k(path, &samples)) return false;
    return snd_play_samples(std::move(samples));
}
