// Writer of the recorder's RIFF/WAVE files: 16-bit PCM samples after a
// 44-byte header whose two lengths are patched when the file is finished,
// then, when the file has a name text, a LIST/INFO chunk with the name
// (INAM) and the software (ISFT). A file that is never finished keeps zero
// lengths in its header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The PCM format record of the fmt chunk.
struct WavFormat {
    std::uint16_t tag = 1;  // 1 PCM
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 8000;  // samples/s
    std::uint32_t byte_rate = 16000;   // bytes/s
    std::uint16_t block_align = 2;     // bytes per sample frame
    std::uint16_t bits = 16;           // bits per sample
    std::uint16_t extra_size = 0;      // not written (the fmt chunk is 16 bytes)
};

constexpr std::size_t kWavNameTextMax = 1026;  // characters of the INAM text kept
constexpr long kWavDataPosition = 36;          // file position of the "data" chunk
// The ISFT text.
constexpr const char* kWavSoftwareText = "hfstation HF radio station controller";

struct WavFileWriter {
    std::FILE* file = nullptr;
    WavFormat format;
    long data_position = 0;  // just after the fmt chunk
    long data_end = 0;       // end of the samples, taken when finishing
    bool header_written = false;
    std::string name_text;  // the INAM entry; none when empty
};

// Creates (truncating) the file, writes the header and keeps the name text.
// False, with nothing written, when the file cannot be created.
bool wav_open_write(WavFileWriter& w, const std::string& file_name, const std::string& name_text,
                    const WavFormat& format);
void wav_write_header(WavFileWriter& w);
// Appends n samples (nothing when no file is open); write errors are ignored.
void wav_write_samples(WavFileWriter& w, const std::int16_t* samples, int n);
// Hands what was written to the operating system.
void wav_flush(WavFileWriter& w);
// A 32-bit little-endian value at a file position (nothing when no file).
void wav_patch_size(WavFileWriter& w, long position, std::uint32_t value);
// Patches the data length, appends the LIST chunk, patches the RIFF length.
void wav_finish(WavFileWriter& w);
// Finishes a file whose header was written, then closes it.
void wav_close(WavFileWriter& w);
