// Where the sound card's receive path runs, and what it costs the audio
// thread. A received block is processed on the thread that receives it: in
// the stream device's own thread (an unpaced reader, or the paced devices'
// clock), or on the sound input thread, as a sound card's driver thread
// makes it. Each way must give the words that the chain gives when it is
// run by hand on the same audio, record for record; and the audio thread,
// which no longer sees received blocks, sleeps while the station is idle
// and still plays a transmission queued meanwhile whole and in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/send/ale_tx.h"
#include "ale/words/ale_rx.h"
#include "audio/channel_model.h"
#include "audio/fsk.h"
#include "audio/snd.h"
#include "audio/snd_stream_support.h"
#include "audio/snd_tones.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "platform/plat_audio.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts the tone display's repaints asked for while the radio is keyed
// that would show the levels cleared.
class QuietSink : public ConsoleSink {
public:
    void invalidate() override {}
    void post(int message, std::intptr_t, std::intptr_t) override {
        if (message != WM_ALE_TONES || !snd_keyed()) return;
        const auto levels = fsk_display_levels();
        if (std::all_of(levels.begin(), levels.end(), [](float v) { return v == 0.0f; })) ++cleared_repaints;
    }
    std::atomic<int> cleared_repaints{0};
};

// 1.5 s of channel noise (longer than every average the demodulator keeps,
// so nothing of an earlier run is left when the frame comes), the frame, a
// second of noise and half a second of nothing: whole input blocks.
std::vector<std::int16_t> received_audio(std::uint64_t seed) {
    snd_build_tone_tables();
    std::vector<std::int16_t> rx(72000, 0);
    for (AleWord w : kFrame) {
        const auto a = word_audio(w);
        rx.insert(rx.end(), a.begin(), a.end());
    }
    rx.insert(rx.end(), 48000, 0);
    AudioChannel channel(seed, 3.0);
    channel.apply(rx.data(), static_cast<int>(rx.size()));
    rx.insert(rx.end(), 24000, 0);
    rx.resize(rx.size() / kSndInputSamples * kSndInputSamples);
    return rx;
}

bool same_record(const RxWordRecord& a, const RxWordRecord& b) {
    return a.word == b.word && a.vote_errors == b.vote_errors && a.golay_errors == b.golay_errors &&
           a.signal_quality == b.signal_quality && a.poor == b.poor && a.lost == b.lost && a.level == b.level &&
           std::memcmp(a.raw_bits, b.raw_bits, sizeof a.raw_bits) == 0;
}

// Everything the receive path posted so far.
std::vector<RxWordRecord> take_words() {
    std::vector<RxWordRecord> out;
    AleModemEvent ev{};
    while (ale_pop_modem_event(&ev)) {
        if (ev.id == EV_ALE_WORD) out.push_back(ev.record);
    }
    return out;
}

// The demodulator and the word receiver as the process started them (no
// thread processes audio now); the open's own resets follow.
void fresh_receiver() {
    fsk_demodulator() = AleToneDemodulator{};
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    (void)take_words();
}

// The chain run by hand on this thread, as the audio thread once ran it.
std::vector<RxWordRecord> reference_words(const std::vector<std::int16_t>& rx) {
    fresh_receiver();
    fsk_init();
    snd_decimator_reset();
    for (std::size_t at = 0; at < rx.size(); at += kSndInputSamples) {
        fsk_apply_requests();
        std::int16_t d8[kSnd8kBlock];
        int n8 = 0;
        int n9k6 = 0;
        snd_decimate_input(rx.data() + at, kSndInputSamples, d8, &n8, nullptr, &n9k6);
        fsk_process_input_block(d8);
    }
    fsk_release_audio_thread();
    return take_words();
}

std::string thread_status(const std::string& name, const char* key) {
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(t.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream status(t.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
        }
    }
    return {};
}

// Times the named thread of this process has gone to sleep (-1: no such
// thread).
long sleeps_of(const std::string& name) {
    const std::string v = thread_status(name, "voluntary_ctxt_switches:");
    return v.empty() ? -1 : std::atol(v.c_str());
}

class SoundReceive : public SndStreamTest {
protected:
    void SetUp() override {
        con_attach(&sink_);
        db_default_all();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        dir_ = fs::temp_directory_path() / ("snd_receive_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        close_stream();
        snd_receive_on_input_thread(false);
        plat_audio_use_environment();
        fs::remove_all(dir_);
        con_attach(nullptr);
    }

    // The receive audio from a file read in real time.
    void use_file(const std::vector<std::int16_t>& rx) {
        const std::string path = (dir_ / "rx.raw").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(rx.data()), static_cast<std::streamsize>(rx.size() * 2));
        rx_file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(rx_file_, 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, tx_), 0);
        small_send_buffer();
        plat_audio_use_stream(rx_file_, tx_[0], true);
    }

    QuietSink sink_;
    fs::path dir_;
};

enum class Path { kStreamReader, kSoundInputThread, kPacedClock };

struct ReceiveCase {
    const char* name;
    Path path;
};

TEST_F(SoundReceive, EveryHandOffGivesTheWordsOfTheChainRunByHand) {
    const auto rx = received_audio(4610);
    const long blocks = static_cast<long>(rx.size()) / kSndInputSamples;
    const auto want = reference_words(rx);
    ASSERT_GE(want.size(), std::size(kFrame)) << "the frame must be heard at all";
    for (std::size_t i = 0; i < std::size(kFrame); ++i) EXPECT_EQ(want[i].word, kFrame[i]) << "word " << i;
    // A second run by hand gives the same: nothing of the first is left.
    const auto again = reference_words(rx);
    ASSERT_EQ(again.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(same_record(again[i], want[i])) << "record " << i;

    const ReceiveCase cases[] = {
        {"stream reader's own thread", Path::kStreamReader},
        {"sound input thread", Path::kSoundInputThread},
        {"paced clock thread", Path::kPacedClock},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_receiver();
        if (c.path == Path::kPacedClock) {
            use_file(rx);
        } else {
            use_sockets(true);
        }
        snd_receive_on_input_thread(c.path == Path::kSoundInputThread);
        const long before = snd_blocks_received();
        // The transmit side is read from before the card opens: a paced
        // output whose far end does not read holds the stream clock, and
        // the input's start waits on that clock.
        start_reader();
        snd_open();
        ASSERT_TRUE(snd_input_open());
        // The sound input thread runs only where the device's thread may
        // not do the work.
        if (c.path == Path::kSoundInputThread) {
            EXPECT_TRUE(wait_for([] { return sleeps_of("sound input") >= 0; }));
        } else {
            EXPECT_LT(sleeps_of("sound input"), 0);
        }
        if (c.path != Path::kPacedClock) write_rx(rx);
        ASSERT_TRUE(wait_for([&] { return snd_blocks_received() - before >= blocks; }))
            << snd_blocks_received() - before << " of " << blocks << " blocks";
        const auto got = take_words();
        EXPECT_EQ(snd_input_overruns(), 0);
        close_stream();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_TRUE(same_record(got[i], want[i])) << "record " << i << ": word " << std::hex << got[i].word;
        }
    }
}

// Idle, only the output's 392 ms buffers wake the audio thread; the 26.25 ms
// input blocks go by without it. A transmission queued while it sleeps is
// keyed at the next buffer it produces: the tones follow the two buffers
// that were queued at the device then (and the keyed silence while the
// radio keys and the PTT delay passes), every word whole and in order; the
// tone display, cleared at the keying, is shown cleared.
TEST_F(SoundReceive, AudioThreadSleepsThroughReceivedBlocksAndWakesForATransmission) {
    const auto rx = received_audio(77);
    use_file(std::vector<std::int16_t>(rx.begin(), rx.begin() + 72000));
    snd_open();
    ASSERT_TRUE(snd_input_open());
    ASSERT_TRUE(snd_output_open());
    start_reader();
    ASSERT_TRUE(wait_for([&] { return captured_size() >= 2 * kSndWordPeriodSamples; }));

    const long sleeps_before = sleeps_of("audio");
    ASSERT_GE(sleeps_before, 0) << "the audio thread is named";
    const long blocks_before = snd_blocks_received();
    ASSERT_TRUE(wait_for([&] { return snd_blocks_received() - blocks_before >= 40; }));
    const long blocks = snd_blocks_received() - blocks_before;
    const long sleeps = sleeps_of("audio") - sleeps_before;
    // One wake per output buffer, about one for every 15 input blocks; the
    // old hand-off woke it for every block.
    EXPECT_LT(sleeps, blocks / 3) << sleeps << " wakes of the audio thread for " << blocks << " input blocks";

    const auto levels = fsk_display_levels();
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](float v) { return v > 0.0f; })) << "noise is shown";
    const long keys_before = snd_key_count();
    const std::size_t queued_at = captured_size();
    for (AleWord w : kFrame) ale_send_word(w);
    ASSERT_TRUE(wait_for([&] { return snd_key_count() > keys_before; }));
    // The keying clears the tone display, and it is shown cleared, though
    // no received block repaints it while the transmission lasts.
    EXPECT_TRUE(wait_for([&] { return sink_.cleared_repaints.load() > 0 || !snd_keyed(); }));
    EXPECT_GT(sink_.cleared_repaints.load(), 0);
    ASSERT_TRUE(wait_for([&] { return !snd_keyed() && snd_receive_state() == SND_RX_ON; }));
    const std::size_t end = captured_size();
    ASSERT_TRUE(wait_for([&] { return captured_size() >= end + kSndWordPeriodSamples; }));
    const auto audio = captured();

    std::size_t start = queued_at;
    while (start < audio.size() && audio[start] == 0) ++start;
    ASSERT_LT(start, audio.size());
    // The buffer playing at the time, the one queued behind it, and up to
    // a second of keyed silence blocks while the radio keys.
    EXPECT_LE(start - queued_at, 2u * kSndWordPeriodSamples + 48000u)
        << "the first tone " << start - queued_at << " samples after the words were queued";
    std::size_t at = start;
    for (AleWord w : kFrame) {
        const auto want = word_audio(w);
        ASSERT_LE(at + want.size(), audio.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), audio.begin() + static_cast<long>(at)))
            << "word " << std::hex << w;
        at += want.size();
    }
    EXPECT_EQ(snd_key_count() - keys_before, 1);
}

}  // namespace
