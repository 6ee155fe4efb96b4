// Reading sound files for playback: formats the loader takes, the rate
// change to 48 kHz, and files it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/snd_wav.h"

namespace {

class WavFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("snd_wav_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A RIFF/WAVE file with the given format fields and raw data bytes.
    std::string write(const std::string& name, int format, int channels, int rate, int bits,
                      const std::vector<unsigned char>& data, long data_size_field = -1) {
        std::string path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4);
        u32(static_cast<std::uint32_t>(36 + data.size()));
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(static_cast<std::uint16_t>(format));
        u16(static_cast<std::uint16_t>(channels));
        u32(static_cast<std::uint32_t>(rate));
        u32(static_cast<std::uint32_t>(rate * channels * bits / 8));
        u16(static_cast<std::uint16_t>(channels * bits / 8));
        u16(static_cast<std::uint16_t>(bits));
        f.write("data", 4);
        u32(static_cast<std::uint32_t>(data_size_field < 0 ? static_cast<long>(data.size()) : data_size_field));
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return path;
    }
    static std::vector<unsigned char> pcm16(const std::vector<std::int16_t>& s) {
        std::vector<unsigned char> b(s.size() * 2);
        for (std::size_t i = 0; i < s.size(); ++i) {
            b[2 * i] = static_cast<unsigned char>(s[i] & 0xFF);
            b[2 * i + 1] = static_cast<unsigned char>((s[i] >> 8) & 0xFF);
        }
        return b;
    }
    std::filesystem::path dir_;
};

TEST_F(WavFiles, Mono48kIsTakenAsItIs) {
    std::vector<std::int16_t> s(1000);
    for (int i = 0; i < 1000; ++i) s[i] = static_cast<std::int16_t>(i * 30 - 15000);
    std::vector<std::int16_t> out;
    ASSERT_TRUE(snd_load_wav_48k(write("a.wav", 1, 1, 48000, 16, pcm16(s)).c_str(), &out));
    EXPECT_EQ(out, s);
}

TEST_F(WavFiles, OtherRatesAndLayoutsBecome48kMono) {
    // 0.5 s of 1 kHz at 8 kHz, stereo with the right channel silent: mono
    // is the average (half amplitude), six times as many samples.
    std::vector<std::int16_t> st;
    for (int i = 0; i < 4000; ++i) {
        st.push_back(static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * M_PI * 1000 * i / 8000.0))));
        st.push_back(0);
    }
    std::vector<std::int16_t> out;
    ASSERT_TRUE(snd_load_wav_48k(write("b.wav", 1, 2, 8000, 16, pcm16(st)).c_str(), &out));
    ASSERT_EQ(out.size(), 24000u);
    double re = 0.0;
    double im = 0.0;
    for (std::size_t j = 0; j < out.size(); ++j) {
        re += out[j] * std::cos(2 * M_PI * 1000 * j / 48000.0);
        im += out[j] * std::sin(2 * M_PI * 1000 * j / 48000.0);
    }
    // Linear interpolation passes 1 kHz of an 8 kHz file at sinc^2(1/8) = 0.9497.
    EXPECT_NEAR(2 * std::hypot(re, im) / out.size(), 10000.0 * 0.9497, 60.0) << "1 kHz at half amplitude";

    // 8-bit samples are offset binary.
    std::vector<std::int16_t> out8;
    ASSERT_TRUE(snd_load_wav_48k(write("c.wav", 1, 1, 48000, 8, {128, 255, 0}).c_str(), &out8));
    EXPECT_EQ(out8, (std::vector<std::int16_t>{0, 127 * 256, -128 * 256}));
}

TEST_F(WavFiles, RefusesWhatItCannotPlay) {
    std::vector<std::int16_t> out{1, 2, 3};
    EXPECT_FALSE(snd_load_wav_48k((dir_ / "missing.wav").string().c_str(), &out));
    EXPECT_TRUE(out.empty());
    {
        std::ofstream f(dir_ / "text.wav");
        f << "this is not a sound file at all";
    }
    EXPECT_FALSE(snd_load_wav_48k((dir_ / "text.wav").string().c_str(), &out));
    EXPECT_FALSE(snd_load_wav_48k(write("float.wav", 3, 1, 48000, 32, {0, 0, 0, 0}).c_str(), &out));
    EXPECT_FALSE(snd_load_wav_48k(write("24bit.wav", 1, 1, 48000, 24, {0, 0, 0}).c_str(), &out));
    EXPECT_FALSE(snd_load_wav_48k(write("6ch.wav", 1, 6, 48000, 16, {}).c_str(), &out));
    // A data chunk cut short plays what it holds.
    ASSERT_TRUE(snd_load_wav_48k(write("cut.wav", 1, 1, 48000, 16, pcm16({5, 6, 7}), 1000).c_str(), &out));
    EXPECT_EQ(out, (std::vector<std::int16_t>{5, 6, 7}));
}

}  // namespace
