// The sound card through the stream backend, unpaced, over socket pairs:
// the test plays the radio, reading what the station transmits and writing
// what it receives. Covers idle silence, words as tones with their marks
// and end-of-transmission reports, the PSK burst's length, back-to-back
// transmissions, a station without devices, and the loop from words to
// audio through a noisy channel back to the same words.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_word.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/words/ale_rx.h"
#include "audio/channel_model.h"
#include "audio/m110/m110_modem.h"
#include "audio/mixer.h"
#include "audio/snd.h"
#include "audio/snd_stream_support.h"
#include "audio/snd_tones.h"
#include "audio/snd_wav.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "platform/plat_audio.h"
#include "platform/plat_notice.h"
#include "platform/plat_time.h"
#include "support/test_console.h"

namespace {

using namespace std::chrono_literals;

class LogSink : public ConsoleSink {
public:
    void invalidate() override {}
    void post(int, std::intptr_t, std::intptr_t) override {}
};

class SoundCard : public SndStreamTest {
protected:
    void SetUp() override {
        con_attach(&sink_);
        db_default_all();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        // The small send buffer keeps the station from running far ahead
        // of the reader, so production follows playback closely.
        use_sockets(false);
        // What earlier tests of this process left: the received-word ring
        // lives as long as the process, and the count of transmissions
        // ended goes on.
        drain_events(nullptr, nullptr);
        ended_before_ = snd_transmissions_ended();
    }
    void TearDown() override {
        close_stream();
        plat_audio_use_environment();
        con_attach(nullptr);
    }

    // Reads up to n samples now, in the calling thread (no reader running),
    // into the captured audio.
    std::size_t read_some(std::size_t n) {
        std::vector<std::int16_t> buf(n);
        pollfd p{tx_[1], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return 0;
        const ssize_t got = read(tx_[1], buf.data(), n * 2 & ~std::size_t{1});
        if (got <= 0) return 0;
        std::lock_guard<std::mutex> hold(lock_);
        captured_.insert(captured_.end(), buf.begin(), buf.begin() + got / 2);
        return static_cast<std::size_t>(got) / 2;
    }
    // With no reader, waits until the station's output is stuck on the full
    // socket: its queue stays put and it can take no word until a reader
    // runs. Words queued then go out in one transmission however slowly this
    // thread queues them (the unpaced stream would otherwise close the
    // transmission between two of them on a loaded machine).
    void wait_output_blocked() {
        int last = -1;
        for (int i = 0; i < 1000; ++i) {
            int queued = 0;
            ASSERT_EQ(ioctl(tx_[0], SIOCOUTQ, &queued), 0);
            pollfd p{tx_[0], POLLOUT, 0};
            const bool writable = poll(&p, 1, 0) > 0;
            if (!writable && queued > 0 && queued == last) return;
            last = queued;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the station's output never filled the socket";
    }
    // Queues words while the output is held, then lets it play.
    void send_words_at_once(const AleWord* words, std::size_t n) {
        ASSERT_FALSE(reader_.joinable()) << "the output is held only with no reader";
        ASSERT_GT(read_some(kSndWordPeriodSamples), 0u) << "idle audio plays first";
        wait_output_blocked();
        for (std::size_t i = 0; i < n; ++i) ale_send_word(words[i]);
        start_reader();
    }
    // Drains the received-word ring: words and end-of-transmission reports.
    void drain_events(std::vector<AleWord>* words, int* underruns) {
        AleModemEvent ev{};
        while (ale_pop_modem_event(&ev)) {
            if (ev.id == EV_ALE_WORD && words) words->push_back(ev.record.word);
            if (ev.id == EV_ALE_TX_UNDERUN && underruns) ++*underruns;
        }
    }

    // Transmissions ended in this test.
    long ended() const { return snd_transmissions_ended() - ended_before_; }

    LogSink sink_;
    long ended_before_ = 0;
};

std::size_t first_nonzero(const std::vector<std::int16_t>& v, std::size_t from = 0) {
    for (std::size_t i = from; i < v.size(); ++i) {
        if (v[i] != 0) return i;
    }
    return v.size();
}

// A transmission's audio starts after whole buffers: idle word periods,
// then the keyed silence blocks played while the radio keys.
bool on_buffer_boundary(std::size_t at) {
    for (std::size_t idle = 0; idle <= at; idle += kSndWordPeriodSamples) {
        if ((at - idle) % kSndKeyingSilenceSamples == 0) return true;
    }
    return false;
}

TEST_F(SoundCard, IdleOutputIsSilenceMarkedLast) {
    snd_open();
    ASSERT_TRUE(snd_output_open());
    ASSERT_TRUE(snd_input_open());
    start_reader();
    ASSERT_TRUE(wait_for([&] { return captured_size() >= 5 * kSndWordPeriodSamples; }));
    const auto audio = captured();
    EXPECT_EQ(first_nonzero(audio), audio.size());
    EXPECT_EQ(snd_last_produced_mark(), TX_MARK_LAST);
    EXPECT_EQ(snd_last_played_mark(), TX_MARK_LAST);
    EXPECT_FALSE(snd_keyed());
    EXPECT_EQ(snd_receive_state(), SND_RX_ON);
    EXPECT_EQ(ended(), 0);
}

TEST_F(SoundCard, WordsPlayAsTonesThenOneSilenceClosesTheTransmission) {
    snd_open();
    const long keys_before = snd_key_count();
    send_words_at_once(kFrame, std::size(kFrame));
    ASSERT_TRUE(wait_for([&] { return ended() == 1; }));
    ASSERT_TRUE(wait_for([&] { return !snd_keyed() && snd_receive_state() == SND_RX_ON; }));
    const std::size_t end_of_tx = captured_size();
    ASSERT_TRUE(wait_for([&] { return captured_size() >= end_of_tx + 2 * kSndWordPeriodSamples; }));
    const auto audio = captured();

    const std::size_t start = first_nonzero(audio);
    ASSERT_LT(start, audio.size());
    EXPECT_TRUE(on_buffer_boundary(start)) << "tones start on a buffer boundary: " << start;
    std::size_t at = start;
    for (AleWord w : kFrame) {
        const auto want = word_audio(w);
        ASSERT_LE(at + want.size(), audio.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), audio.begin() + static_cast<long>(at)))
            << "word " << std::hex << w;
        at += want.size();
    }
    EXPECT_EQ(first_nonzero(audio, at), audio.size()) << "silence after the last word";
    EXPECT_EQ(snd_key_count() - keys_before, 1);
    int underruns = 0;
    drain_events(nullptr, &underruns);
    EXPECT_EQ(underruns, 1);
}

TEST_F(SoundCard, PskBurstTakesA56msBuffer) {
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    snd_open();
    ASSERT_GT(read_some(kSndWordPeriodSamples), 0u);
    wait_output_blocked();
    ale_queue_psk_burst();
    ale_send_word(kFrame[0]);
    start_reader();
    ASSERT_TRUE(wait_for([&] { return ended() == 1; }));
    const auto audio = captured();
    // The burst's symbols start 384 samples into its buffer.
    const std::size_t symbols = first_nonzero(audio);
    ASSERT_LT(symbols, audio.size());
    ASSERT_GE(symbols, static_cast<std::size_t>(kPskBurstLead));
    const std::size_t start = symbols - kPskBurstLead;
    ASSERT_TRUE(on_buffer_boundary(start)) << start;
    std::vector<std::int16_t> burst(kPskBurstSamples);
    ASSERT_TRUE(snd_build_psk_burst(burst.data(), 1200, 6400));
    EXPECT_TRUE(std::equal(burst.begin(), burst.end(), audio.begin() + static_cast<long>(start)));
    // The next record's first symbol starts the buffer after the 2,688 samples.
    const auto want = word_audio(kFrame[0]);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), audio.begin() + static_cast<long>(start + kPskBurstSamples)));
    m110_carrier_hz = 0;
    m110_sample_rate = 0;
}

TEST_F(SoundCard, BackToBackTransmissionsStayKeyed) {
    snd_open();
    // No reader: the station can play only as fast as this test reads.
    ASSERT_GT(read_some(kSndWordPeriodSamples), 0u);
    const long keys_before = snd_key_count();
    ale_send_word(kFrame[0]);
    ASSERT_TRUE(wait_for([&] {
        read_some(512);
        return snd_last_produced_mark() == TX_MARK_MORE;
    }));
    ASSERT_TRUE(wait_for([&] {
        read_some(512);
        return snd_last_produced_mark() == TX_MARK_LAST;
    }));
    // The first transmission's closing silence is produced but has not
    // played: the second one follows before it does.
    ASSERT_EQ(ended(), 0);
    ale_send_word(kFrame[1]);
    start_reader();
    ASSERT_TRUE(wait_for([&] { return ended() == 2 && !snd_keyed(); }));
    EXPECT_EQ(snd_key_count() - keys_before, 1) << "keyed once for both";
    int underruns = 0;
    drain_events(nullptr, &underruns);
    EXPECT_EQ(underruns, 2) << "each transmission still reports its end";
}

TEST(SoundCardNoDevice, StationRunsOnWithoutSoundDevices) {
    LogSink sink;
    con_attach(&sink);
    db_default_all();
    db_config()->wave_in_device = 3;
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    plat_audio_use_stream(-1, -1, false);
    std::vector<std::string> notices;
    plat_set_notice_handler([&](const std::string& t) { notices.push_back(t); });
    testing::internal::CaptureStderr();
    snd_open();
    const std::string err = testing::internal::GetCapturedStderr();
    plat_set_notice_handler(nullptr);
    // Each notice once: in the log (standard output of a station without a
    // window) and to the notice handler, not on standard error besides.
    EXPECT_EQ(err.find("Unable to Open Soundcard"), std::string::npos) << err;
    EXPECT_EQ(notices, (std::vector<std::string>{"Unable to Open Soundcard Input NODRIVER",
                                                 "Unable to Open Soundcard Output NODRIVER"}));
    EXPECT_FALSE(snd_input_open());
    EXPECT_FALSE(snd_output_open());
    EXPECT_EQ(db_config()->wave_in_device, -1) << "the default device stays configured after a failed open";
    const std::string log = con_log_text();
    for (const char* notice : {"Unable to Open Soundcard Input NODRIVER", "Unable to Open Soundcard Output NODRIVER"}) {
        const std::size_t at = log.find(notice);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(notice, at + 1), std::string::npos) << "twice in the log:\n" << log;
    }
    // Without an output device a transmission plays into nothing at the
    // device's pace: it ends, and reports its end, as on the air (a word
    // period of 392 ms at least), never at once and never not at all.
    const long ended_before = snd_transmissions_ended();
    const auto asked = std::chrono::steady_clock::now();
    ale_send_word(kFrame[0]);
    while (snd_transmissions_ended() == ended_before && std::chrono::steady_clock::now() - asked < 20s)
        std::this_thread::sleep_for(5ms);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(snd_transmissions_ended(), ended_before + 1);
    EXPECT_EQ(ale_tx_symbols_pending(), kTxStateIdle);
    EXPECT_GE(took, 392ms) << "the word period played faster than real time";
    for (int i = 0; i < 400 && snd_receive_state() != SND_RX_ON; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(snd_receive_state(), SND_RX_ON);
    snd_close();
    EXPECT_EQ(snd_receive_state(), SND_RX_CLOSED);
    ale_flush_tx_symbols();
    plat_audio_use_environment();
    con_attach(nullptr);
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& s, int rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(s.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(s.data()), bytes);
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Words queued for transmission come out as audio; that audio, written to a
// WAV file that sox reads, and fed back through a noisy channel into the
// receive side, comes back as the same words.
TEST_F(SoundCard, TransmittedFrameDecodesBackThroughNoisyChannel) {
    const char* seed_text = std::getenv("SND_TEST_SEED");
    const std::uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : 1052;
    snd_open();
    send_words_at_once(kFrame, std::size(kFrame));
    ASSERT_TRUE(wait_for([&] { return ended() == 1 && snd_receive_state() == SND_RX_ON; }));
    const auto audio = captured();
    const std::size_t start = first_nonzero(audio);
    ASSERT_LT(start + 4 * kSndWordPeriodSamples, audio.size() + 1);
    std::vector<std::int16_t> frame(audio.begin() + static_cast<long>(start),
                                    audio.begin() + static_cast<long>(start + 4 * kSndWordPeriodSamples));

    const auto dir = std::filesystem::temp_directory_path() / ("snd_card_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "frame.wav").string();
    write_wav(wav, frame, kSndRate);
    if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
        const std::string info = run("soxi '" + wav + "'");
        EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
        EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
        EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    }
    std::filesystem::remove_all(dir);

    // Half a second of channel noise, the frame, and a second more.
    std::vector<std::int16_t> rx(24000, 0);
    rx.insert(rx.end(), frame.begin(), frame.end());
    rx.insert(rx.end(), 48000, 0);
    AudioChannel channel(seed, 6.0);
    channel.apply(rx.data(), static_cast<int>(rx.size()));
    write_rx(rx);

    std::vector<AleWord> words;
    ASSERT_TRUE(wait_for([&] {
        drain_events(&words, nullptr);
        return words.size() >= 4;
    })) << "decoded "
        << words.size() << " words, seed " << seed;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], kFrame[i]) << "word " << i << ", seed " << seed;
}

// A sound file plays through the same output, between transmissions and
// unkeyed, and the call returns once it has played; a second file asked
// for meanwhile is refused at once.
TEST_F(SoundCard, SoundFilePlaysThroughTheSameOutput) {
    snd_open();
    ASSERT_GT(read_some(kSndWordPeriodSamples), 0u);
    std::vector<std::int16_t> pattern(30000);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::int16_t>(1 + i % 1000);
    const auto dir = std::filesystem::temp_directory_path() / ("snd_play_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "voice_id.wav").string();
    write_wav(wav, pattern, kSndRate);
    const long keys = snd_key_count();
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        EXPECT_TRUE(snd_play_wav(wav.c_str()));
        returned = true;
    });
    // Reading slowly, until the file's first samples come out: its second
    // buffer cannot have played yet.
    ASSERT_TRUE(wait_for([&] {
        read_some(256);
        return first_nonzero(captured()) < captured_size();
    }));
    EXPECT_FALSE(returned);
    EXPECT_FALSE(snd_play_wav(wav.c_str())) << "busy";
    start_reader();
    caller.join();
    ASSERT_TRUE(returned);
    // The station is done with a buffer once the stream has taken it; the
    // reader may still be a socket buffer behind.
    wait_for(
        [&] {
            const auto a = captured();
            return a.size() >= first_nonzero(a) + 2 * kSndWordPeriodSamples;
        },
        2s);
    const auto audio = captured();
    const std::size_t start = first_nonzero(audio);
    EXPECT_EQ(start % kSndWordPeriodSamples, 0u);
    ASSERT_GE(audio.size(), start + 2 * kSndWordPeriodSamples) << "both buffers had played on return";
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), audio.begin() + static_cast<long>(start)));
    EXPECT_EQ(first_nonzero(audio, start + pattern.size()), audio.size()) << "padded with silence";
    EXPECT_EQ(snd_key_count(), keys);
    EXPECT_EQ(ended(), 0);
    EXPECT_FALSE(snd_play_wav((dir / "missing.wav").string().c_str()));
    std::filesystem::remove_all(dir);
}

// Serial-tone modem blocks are played (interpolated to 48 kHz, marked MORE,
// closed by one silence buffer) only while the modem is in use: ALWAYS, or
// LINKED while the ALE link is up with no frame being received; otherwise
// they are taken and released unplayed and the output stays silent.
TEST_F(SoundCard, ModemBlocksPlayOnlyWhileTheModemIsInUse) {
    struct Case {
        int modem_use;
        int link_state;
        bool frame_in_progress;
        bool played;
    };
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    ASSERT_TRUE(m110_set_mode_by_name("2400S"));
    m110_set_tx_enable(true);
    // The modem paces itself against a card playing in real time (about
    // 1.5 s of audio for this message).
    plat_audio_use_stream(rx_[0], tx_[0], true);
    for (const Case c : {Case{2, ST_SCANNING_STOPPED, false, true}, Case{1, ST_LINKED_IDLE, false, true},
                         Case{1, ST_LINKED_IDLE, true, false}, Case{1, ST_SCANNING_STOPPED, false, false},
                         Case{0, ST_LINKED_IDLE, false, false}}) {
        SCOPED_TRACE("ModemUse " + std::to_string(c.modem_use) + " link state " + std::to_string(c.link_state) +
                     (c.frame_in_progress ? " frame in progress" : ""));
        db_set_modem_use(c.modem_use);
        ale_ctrl().link_state = c.link_state;
        ale_ctrl().frame_in_progress = c.frame_in_progress;
        const long keys = snd_key_count();
        const long ended = snd_transmissions_ended();
        snd_open();
        start_reader();
        const std::uint8_t text[] = "CQ CQ DE TEST";
        std::thread modem([&] { m110_transmit(text, sizeof text); });
        modem.join();
        if (c.played) {
            ASSERT_TRUE(wait_for([&] { return snd_transmissions_ended() == ended + 1 && !snd_keyed(); }));
        } else {
            ASSERT_TRUE(wait_for([&] { return m110_pop_tx_block() == nullptr; }));
        }
        stop_reader();
        snd_close();
        const auto audio = captured();
        EXPECT_EQ(m110_pop_tx_block(), nullptr) << "every block was taken";
        if (c.played) {
            EXPECT_EQ(snd_key_count() - keys, 1);
            const std::size_t start = first_nonzero(audio);
            ASSERT_LT(start + 20000, audio.size());
            // The first block is modem signal around its 1,800 Hz carrier,
            // smoothed by the interpolator: little is left far above it.
            auto amplitude = [&](double f) {
                double re = 0.0;
                double im = 0.0;
                for (std::size_t i = start; i < start + 20000; ++i) {
                    re += audio[i] * std::cos(2 * M_PI * f * i / 48000.0);
                    im += audio[i] * std::sin(2 * M_PI * f * i / 48000.0);
                }
                return 2 * std::hypot(re, im) / 20000;
            };
            EXPECT_GT(amplitude(1800), 100.0);
            EXPECT_GT(amplitude(1800), 20 * amplitude(9000));
        } else {
            EXPECT_EQ(first_nonzero(audio), audio.size());
            EXPECT_EQ(snd_key_count(), keys);
        }
        std::lock_guard<std::mutex> hold(lock_);
        captured_.clear();
    }
    db_set_modem_use(0);
    ale_ctrl().link_state = ST_SCANNING_STOPPED;
    ale_ctrl().frame_in_progress = false;
    m110_carrier_hz = 0;
    m110_sample_rate = 0;
}

// Level figures of transmitted audio: peak, RMS and the share of its
// power between 4 and 8 kHz (a DFT over whole 50 Hz bins).
struct TxLevels {
    int peak = 0;
    double rms = 0.0;
    double db_4k_8k = 0.0;  // relative to the whole signal's power
};

TxLevels tx_levels(const std::vector<std::int16_t>& a, std::size_t from, std::size_t n, double band_from = 4000.0) {
    TxLevels l;
    double total = 0.0;
    for (std::size_t i = from; i < from + n; ++i) {
        l.peak = std::max(l.peak, std::abs(static_cast<int>(a[i])));
        total += static_cast<double>(a[i]) * a[i];
    }
    l.rms = std::sqrt(total / static_cast<double>(n));
    // Spectrum through a Blackman-Harris window (side lobes 92 dB down),
    // so that the strong band below 4 kHz does not leak into the measure.
    std::vector<double> x(n);
    double windowed = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[i] = w * a[from + i];
        windowed += x[i] * x[i];
    }
    double band = 0.0;
    const double bin_hz = 48000.0 / static_cast<double>(n);
    // Each bin's frequency from its index: a sum of steps would drift.
    for (std::size_t k = 0;; ++k) {
        const double f = band_from + static_cast<double>(k) * bin_hz;
        if (f >= 8000.0) break;
        double re = 0.0;
        double im = 0.0;
        const double w = 2 * M_PI * f / 48000.0;
        for (std::size_t i = 0; i < n; ++i) {
            re += x[i] * std::cos(w * static_cast<double>(i));
            im += x[i] * std::sin(w * static_cast<double>(i));
        }
        band += 2.0 * (re * re + im * im) / static_cast<double>(n);
    }
    l.db_4k_8k = 10.0 * std::log10(std::max(band, 1e-9) / windowed);
    return l;
}

// The serial-tone modem's 8-PSK signal peaks above its average by more
// than a sine does: the transmit path leaves it room below full scale,
// so nothing is clipped and nothing is splattered above the signal's
// own band, whatever the TX audio level (a mixer setting, applied after
// the samples). Real time: about 5 s of modem audio.
TEST_F(SoundCard, ModemAudioIsNeverClipped) {
    m110_carrier_hz = 1800;
    m110_sample_rate = 9600;
    ASSERT_TRUE(m110_set_mode_by_name("2400S"));
    m110_set_tx_enable(true);
    plat_audio_use_stream(rx_[0], tx_[0], true);
    db_set_modem_use(2);
    {
        // The mixer's level at its top: the samples are the same at any.
        const int level = 100;
        db_set_txal(level);
        const long ended = snd_transmissions_ended();
        snd_open();
        mixer_set_tx_audio_level(level);
        start_reader();
        std::vector<std::uint8_t> text(150);
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::thread modem([&] { m110_transmit(text.data(), static_cast<int>(text.size())); });
        modem.join();
        ASSERT_TRUE(wait_for([&] { return snd_transmissions_ended() == ended + 1 && !snd_keyed(); }, 30s));
        stop_reader();
        snd_close();
        const auto audio = captured();
        const std::size_t start = first_nonzero(audio);
        ASSERT_LT(start + 3 * 20000, audio.size());
        // The data part (after the preamble's first block).
        const TxLevels l = tx_levels(audio, start + 20000, 20000);
        EXPECT_LT(l.peak, 32767) << "clipped";
        EXPECT_LT(l.rms, 23170.0) << "hotter than a full-scale sine";
        EXPECT_GT(l.rms, 8000.0) << "not driven at all";
        // Above 4.8 kHz only images of the 9.6 kHz signal could lie; below
        // it, the modem's own spectrum.
        const TxLevels images = tx_levels(audio, start + 20000, 20000, 4800.0);
        EXPECT_LT(images.db_4k_8k, -70.0) << "images of the 9.6 kHz signal";
        EXPECT_LT(l.db_4k_8k, -40.0);
        std::printf("modem audio: peak %d, RMS %.0f, 4-8 kHz %.1f dBc, 4.8-8 kHz %.1f dBc\n", l.peak, l.rms, l.db_4k_8k,
                    images.db_4k_8k);
        std::lock_guard<std::mutex> hold(lock_);
        captured_.clear();
    }
    db_set_modem_use(0);
    m110_carrier_hz = 0;
    m110_sample_rate = 0;
}

// The ALE tones: a full-scale sine at most, peaks just under full scale,
// and above 4 kHz only the tones' own spectrum (their 8 ms symbols).
TEST_F(SoundCard, AleTonesAreNeverClipped) {
    snd_open();
    std::vector<AleWord> words;
    for (int i = 0; i < 3; ++i) words.insert(words.end(), std::begin(kFrame), std::end(kFrame));
    send_words_at_once(words.data(), words.size());
    ASSERT_TRUE(wait_for([&] { return ended() == 1; }));
    const auto audio = captured();
    const std::size_t start = first_nonzero(audio);
    ASSERT_LT(start + 4 * kSndWordPeriodSamples, audio.size());
    const TxLevels l = tx_levels(audio, start + kSndWordPeriodSamples, kSndWordPeriodSamples);
    // The tables reach 32,766 and -32,767: never either rail.
    for (std::size_t i = start; i < start + 4 * kSndWordPeriodSamples; ++i) {
        ASSERT_TRUE(audio[i] < 32767 && audio[i] > -32768) << "sample " << i << " at the rail";
    }
    EXPECT_LE(l.rms, 23170.5);
    EXPECT_LT(l.db_4k_8k, -40.0);
    std::printf("ALE tones: peak %d, RMS %.0f, 4-8 kHz %.1f dBc\n", l.peak, l.rms, l.db_4k_8k);
}

}  // namespace

namespace {

// The voice identification is told when it cannot play: with no sound
// device open, and with the device open but no file to play.
TEST_F(SoundCard, VoiceIdThatCannotPlayIsLogged) {
    RecordingConsole console;
    struct CloseCardFirst {
        ~CloseCardFirst() { snd_close(); }
    } close_card_first;
    auto logged = [&](const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    };
    const auto dir = std::filesystem::temp_directory_path() / ("voice_id_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ale_play_voice_id();
    EXPECT_EQ(logged("* VOICE ID \"voice_id.wav\" NOT PLAYED: no sound device"), 1);
    snd_open();
    ale_play_voice_id();
    EXPECT_EQ(logged("Sound file voice_id.wav: not found"), 1);
    EXPECT_EQ(logged("* VOICE ID \"voice_id.wav\" NOT PLAYED"), 2);
    snd_close();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
}

// With tone tuning on, a scanning station's transmission starts with the
// tuner's trigger sound, played to its end, and only then its words; a
// missing sound file is a console line and the transmission goes out.
TEST_F(SoundCard, TunerSoundPlaysBeforeTheWordsAndItsAbsenceIsLogged) {
    RecordingConsole console;
    // The sound card's threads print to the console: they end before it does.
    struct CloseCardFirst {
        ~CloseCardFirst() { snd_close(); }
    } close_card_first;
    auto logged = [&](const std::string& text) {
        int n = 0;
        for (const auto& l : console.lines()) n += l.find(text) != std::string::npos;
        return n;
    };
    const auto dir = std::filesystem::temp_directory_path() / ("tuner_sound_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<std::int16_t> pattern(20000);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::int16_t>(1 + i % 700);
    write_wav("atu_tune.wav", pattern, kSndRate);
    db_config()->scanning = 1;
    db_config()->atu_tone_tune = 1;
    ale_tx_init();
    ale_set_frame_mode(FRAME_NORMAL);
    ale_tx_set_own_address("KLM");
    snd_open();
    start_reader();
    ale_tx_sound_tws();  // returns once the sound has played
    ASSERT_TRUE(wait_for([&] { return ended() == 1; }));
    const auto audio = captured();
    const std::size_t start = first_nonzero(audio);
    ASSERT_LT(start + pattern.size(), audio.size());
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), audio.begin() + static_cast<long>(start)))
        << "the sound comes first, whole";
    EXPECT_LT(first_nonzero(audio, start + pattern.size()), audio.size()) << "then the sounding's tones";
    EXPECT_EQ(logged("NOT PLAYED"), 0);

    std::filesystem::remove("atu_tune.wav");
    ale_tx_sound_tws();
    EXPECT_EQ(logged("* TUNER SOUND \"atu_tune.wav\" NOT PLAYED"), 1);
    EXPECT_TRUE(wait_for([&] { return ended() == 2; })) << "the sounding goes out all the same";
    // The sound threads write to this test's console: closed before it goes.
    stop_reader();
    snd_close();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
}

}  // namespace
