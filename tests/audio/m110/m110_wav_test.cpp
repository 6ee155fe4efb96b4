// The m110_tx_wav tool (built beside the tests in the build folder, the
// tests' working folder): a text in a mode becomes a WAV file that sox
// reads, holding the modem's transmission.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/m110/m110_tx_support.h"
#include "support/scratch.h"

namespace {

class M110Wav : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = test_scratch_path("m110_wav_XXXXXX");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    // Runs a command; returns its exit status and output.
    int run(const std::string& cmd, std::string* out = nullptr) {
        std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
        if (!p) return -1;
        std::string text;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        const int status = pclose(p);
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string path(const char* name) {
        files.push_back(dir + "/" + name);
        return files.back();
    }
    std::string dir;
    std::vector<std::string> files;
};

uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

int16_t reference_pcm(float x) {
    x *= 0.75f;
    if (x >= 0) return static_cast<int16_t>(static_cast<int>(x * 32767.0f));
    return static_cast<int16_t>(-static_cast<int>(-x * 32767.0f) - 1);
}

TEST_F(M110Wav, WritesTheTransmissionOfATextAsAWavFile) {
    ASSERT_EQ(access("./m110_tx_wav", X_OK), 0) << "the tool is built into the build folder";
    const std::string wav = path("hello.wav");
    std::string out;
    ASSERT_EQ(run("./m110_tx_wav 1200S 'HELLO WORLD' " + wav, &out), 0) << out;

    std::ifstream f(wav, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(b, 16, 4), 16u);     // fmt size
    EXPECT_EQ(le(b, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(b, 22, 2), 1u);      // mono
    EXPECT_EQ(le(b, 24, 4), 9600u);   // samples/s
    EXPECT_EQ(le(b, 28, 4), 19200u);  // bytes/s
    EXPECT_EQ(le(b, 32, 2), 2u);      // block align
    EXPECT_EQ(le(b, 34, 2), 16u);     // bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    const uint32_t data_bytes = le(b, 40, 4);
    ASSERT_EQ(data_bytes, b.size() - 44);

    // The same transmission run here, converted as the tool says.
    auto modem = std::make_unique<SerialToneModem>();
    const std::string text = "HELLO WORLD";
    const M110TxCapture cap =
        m110_capture_transmission(*modem, M110_MODE_1200S, std::vector<uint8_t>(text.begin(), text.end()), 1800, 9600);
    ASSERT_EQ(data_bytes, cap.samples.size() * 2);
    for (std::size_t i = 0; i < cap.samples.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(le(b, 44 + 2 * i, 2)), reference_pcm(cap.samples[i])) << "sample " << i;

    if (run("command -v sox") != 0) GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ(run("sox --i " + wav, &out), 0) << out;
    EXPECT_NE(out.find("Sample Rate    : 9600"), std::string::npos) << out;
    EXPECT_NE(out.find("Channels       : 1"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(cap.samples.size()) + " samples"), std::string::npos) << out;
}

TEST_F(M110Wav, RefusesBadArguments) {
    ASSERT_EQ(access("./m110_tx_wav", X_OK), 0);
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "usage"},
        {"2400l TEXT " + path("a.wav"), 2, "unknown mode"},
        {"2400L TEXT " + path("b.wav") + " 1800 5000", 1, "not supported"},
        {"2400L TEXT " + path("c.wav") + " 18x0", 2, "whole numbers"},
        {"2400L '' " + path("d.wav"), 1, "nothing was transmitted"},
        {"600S TEXT " + dir + "/missing/e.wav", 1, "cannot write"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(run("./m110_tx_wav " + c.args, &out), c.status) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
    for (const char* name : {"/a.wav", "/b.wav", "/c.wav", "/d.wav"})
        EXPECT_NE(access((dir + name).c_str(), F_OK), 0) << name;
}

}  // namespace
