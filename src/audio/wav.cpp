#include "audio/wav.h"

namespace {

void put_u32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put_u16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put_tag(std::FILE* f, const char* tag) { std::fwrite(tag, 1, 4, f); }

// An INFO entry: tag, length of the text with its zero byte, the text, the
// zero byte, and a pad byte that keeps the next entry on an even offset.
void put_info_entry(std::FILE* f, const char* tag, const std::string& text) {
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    put_tag(f, tag);
    put_u32(f, size);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc(0, f);
    if (size % 2 != 0) std::fputc(0, f);
}

}  // namespace

bool wav_open_write(WavFileWriter& w, const std::string& file_name, const std::string& name_text,
                    const WavFormat& format) {
    w.file = std::fopen(file_name.c_str(), "w+b");
    if (!w.file) return false;
    w.format = format;
    wav_write_header(w);
    w.name_text = name_text.substr(0, kWavNameTextMax);
    w.header_written = true;
    return true;
}

void wav_write_header(WavFileWriter& w) {
    if (!w.file) return;
    std::FILE* f = w.file;
    std::fseek(f, 0, SEEK_SET);
    put_tag(f, "RIFF");
    put_u32(f, 0);
    put_tag(f, "WAVE");
    put_tag(f, "fmt ");
    put_u32(f, 16);
    put_u16(f, w.format.tag);
    put_u16(f, w.format.channels);
    put_u32(f, w.format.sample_rate);
    put_u32(f, w.format.byte_rate);
    put_u16(f, w.format.block_align);
    put_u16(f, w.format.bits);
    w.data_position = std::ftell(f);
    put_tag(f, "data");
    put_u32(f, 0);
}

void wav_write_samples(WavFileWriter& w, const std::int16_t* samples, int n) {
    if (!w.file || n <= 0) return;
    unsigned char bytes[2 * 512];
    while (n > 0) {
        const int k = n < 512 ? n : 512;
        for (int i = 0; i < k; ++i) {
            const auto v = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<unsigned char>(v);
            bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
        std::fwrite(bytes, 2, static_cast<std::size_t>(k), w.file);
        samples += k;
        n -= k;
    }
}

void wav_flush(WavFileWriter& w) {
    if (w.file) std::fflush(w.file);
}

void wav_patch_size(WavFileWriter& w, long position, std::uint32_t value) {
    if (!w.file) return;
    std::fseek(w.file, position, SEEK_SET);
    put_u32(w.file, value);
}

void wav_finish(WavFileWriter& w) {
    if (!w.file) return;
    std::FILE* f = w.file;
    std::fseek(f, 0, SEEK_END);
    w.data_end = std::ftell(f);
    wav_patch_size(w, w.data_position + 4, static_cast<std::uint32_t>(w.data_end - w.data_position - 8));
    std::fseek(f, w.data_end, SEEK_SET);
    if (!w.name_text.empty()) {
        put_tag(f, "LIST");
        put_u32(f, 0);
        put_tag(f, "INFO");
        put_info_entry(f, "INAM", w.name_text);
        put_info_entry(f, "ISFT", kWavSoftwareText);
        const long end = std::ftell(f);
        wav_patch_size(w, w.data_end + 4, static_cast<std::uint32_t>(end - (w.data_end + 8)));
    }
    std::fseek(f, 0, SEEK_END);
    wav_patch_size(w, 4, static_cast<std::uint32_t>(std::ftell(f) - 8));
}

void wav_close(WavFileWriter& w) {
    if (w.header_written) {
        wav_finish(w);
        w.header_written = false;
    }
    if (w.file) std::fclose(w.file);
    w.file = nullptr;
}
