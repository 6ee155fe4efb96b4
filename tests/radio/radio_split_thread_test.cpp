// The split step runs on the keying thread while the engine selects and
// rewrites channels on its own. The step must take the channel it reads
// whole: a frequency of one channel with the mode of the other would put
// the transmitter on the wrong sideband. Run under ThreadSanitizer, an
// unlocked read of the current or scan channel is reported even where the
// frames happen to come out right.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "core/db_scan.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/yaesu.h"
#include "radio/radio.h"

namespace {

class SplitThread : public FamilyFixture {
protected:
    // The engine's side: channel 0 (current and scan channel at once)
    // turns between 7 MHz LSB and 14.07 MHz USB, each change whole under
    // the database lock, until the keying side is done.
    void change_channels_until(const std::atomic<bool>& done, std::atomic<bool>& started) {
        ChannelRecord a = *db_channel(0);
        a.rx_freq = a.tx_freq = 7000000;
        a.rx_mode = a.tx_mode = 0;
        ChannelRecord b = a;
        b.rx_freq = b.tx_freq = 14070000;
        b.rx_mode = b.tx_mode = 1;
        for (int i = 0; !done.load(); ++i) {
            CriticalLock hold(db_lock());
            db_put_channel(i % 2 ? &b : &a, 0);
            db_select_channel(0);
            started = true;
        }
    }
    // The keying side: the split step, steps times, once the engine has
    // made its first change.
    void run_steps(int steps) {
        std::atomic<bool> done{false};
        std::atomic<bool> started{false};
        std::thread engine([&] { change_channels_until(done, started); });
        while (!started.load()) std::this_thread::yield();
        for (int i = 0; i < steps; ++i) {
            radio_last_tx_hz = 0;  // each step sends its frames
            radio_set_tx_freq();
            std::this_thread::yield();
        }
        done = true;
        engine.join();
    }
};

TEST_F(SplitThread, YaesuStepTakesFrequencyAndModeOfOneChannel) {
    cat_yaesu_reset_for_test();
    cfg().radio_model = 67;  // FT-920: sub VFO frequency, then its mode
    allow_tx();
    db_reset_scan_pointer();
    run_steps(40);
    const std::vector<std::string> frames = sent_hex();
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        if (frames[i].size() != 14 || frames[i].substr(12) != "8A") continue;
        const std::string& mode = frames[i + 1];
        if (frames[i] == "00 00 70 00 8A") EXPECT_EQ(mode, "00 00 00 80 0C") << "7 MHz with the other channel's mode";
        else if (frames[i] == "00 70 40 01 8A") EXPECT_EQ(mode, "00 00 00 81 0C") << "14.07 MHz with the other's mode";
        else ADD_FAILURE() << "a frequency of neither channel: " << frames[i];
        ++pairs;
    }
    EXPECT_EQ(pairs, 40);
}

TEST_F(SplitThread, KenwoodStepReadsTheScanChannelsModeWhole) {
    cfg().radio_model = 49;
    radio_kenwood_id = 19;
    allow_tx();
    db_reset_scan_pointer();
    run_steps(20);
    std::set<std::string> modes;
    int steps = 0;
    for (const std::string& w : sent()) {
        if (w.rfind("MD", 0) == 0) modes.insert(w), ++steps;
    }
    EXPECT_EQ(steps, 20);
    for (const std::string& m : modes) EXPECT_TRUE(m == "MD1;" || m == "MD2;") << m;
}

}  // namespace
