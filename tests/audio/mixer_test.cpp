// The mixer over a fake card: the level arithmetic, the input select, and
// every trace line of a card (or a station) that lacks something.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "core/con.h"
#include "core/db.h"
#include "platform/plat_mixer.h"
#include "support/test_console.h"

namespace {

// What a fake card has, and what was done to it.
struct FakeCard {
    bool has_mux = true;
    bool has_mixer_select = false;
    std::vector<std::string> items = {"Line", "Microphone", "CD Audio"};
    std::map<int, PlatMixerControl> volumes;  // by PlatMixerLine
    bool refuse = false;                      // every setting fails

    std::vector<std::pair<int, long long>> volume_sets;     // control id, value
    std::vector<std::pair<int, std::vector<int>>> selects;  // control id, values
    int opened = 0;
    int closed = 0;
};

constexpr int kMuxId = 7;
constexpr int kMixerSelectId = 8;

class FakeMixer : public PlatMixer {
public:
    explicit FakeMixer(FakeCard* card) : card_(card) { ++card_->opened; }
    ~FakeMixer() override { ++card_->closed; }
    bool input_select(PlatMixerSelectKind kind, int* id, std::vector<std::string>* items) override {
        if (kind == PLAT_MIXER_SELECT_MUX ? !card_->has_mux : !card_->has_mixer_select) return false;
        *id = kind == PLAT_MIXER_SELECT_MUX ? kMuxId : kMixerSelectId;
        *items = card_->items;
        return true;
    }
    bool volume_control(PlatMixerLine line, PlatMixerControl* out) override {
        auto it = card_->volumes.find(line);
        if (it == card_->volumes.end()) return false;
        *out = it->second;
        return true;
    }
    bool set_volume(const PlatMixerControl& c, long long value) override {
        card_->volume_sets.emplace_back(c.id, value);
        return !card_->refuse;
    }
    bool set_select(int id, const std::vector<int>& values) override {
        card_->selects.emplace_back(id, values);
        return !card_->refuse;
    }

private:
    FakeCard* card_;
};

// Devices are told apart by address; the fake never looks inside them.
class FakeBackend : public PlatMixerBackend {
public:
    FakeCard in_card, out_card;
    const PlatAudioDevice* in_dev = reinterpret_cast<const PlatAudioDevice*>(&in_card);
    const PlatAudioDevice* out_dev = reinterpret_cast<const PlatAudioDevice*>(&out_card);
    bool has_ids = true;
    bool opens = true;

    bool mixer_id(const PlatAudioDevice* d, std::string* id) override {
        if (!has_ids || !d) return false;
        *id = d == in_dev ? "in" : "out";
        return true;
    }
    std::unique_ptr<PlatMixer> open(const std::string& id) override {
        if (!opens || id.empty()) return nullptr;
        return std::make_unique<FakeMixer>(id == "in" ? &in_card : &out_card);
    }
};

enum : int { kMicId = 11, kLineId = 12, kWaveId = 13 };

class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        con_set_trace_output(true);
        fake.in_card.volumes[PLAT_MIXER_MIC] = {kMicId, 0, 65535};
        fake.in_card.volumes[PLAT_MIXER_LINE_IN] = {kLineId, 0, 65535};
        fake.out_card.volumes[PLAT_MIXER_WAVE_OUT] = {kWaveId, 0, 65535};
        plat_mixer_set_backend(&fake);
    }
    void TearDown() override {
        mixer_close();
        plat_mixer_set_backend(nullptr);
        con_set_trace_output(false);
    }
    void open_and_forget() {
        mixer_open(fake.in_dev, fake.out_dev);
        fake.in_card.volume_sets.clear();
        fake.in_card.selects.clear();
        fake.out_card.volume_sets.clear();
        con_clear_screen();
    }
    std::string traces() { return con_log_text(); }

    RecordingConsole console;
    FakeBackend fake;
};

TEST_F(Mixer, OpenAppliesTheStoredLevelsAndSelection) {
    db_set_txal(20);
    db_set_rxal(7);
    db_config()->input_select = 1;
    mixer_open(fake.in_dev, fake.out_dev);
    using Sets = std::vector<std::pair<int, long long>>;
    EXPECT_EQ(fake.out_card.volume_sets, (Sets{{kWaveId, 20 * 655}}));
    EXPECT_EQ(fake.in_card.volume_sets, (Sets{{kMicId, 7 * 655}, {kLineId, 7 * 655}}));
    ASSERT_EQ(fake.in_card.selects.size(), 1u);
    EXPECT_EQ(fake.in_card.selects[0].first, kMuxId);
    EXPECT_EQ(fake.in_card.selects[0].second, (std::vector<int>{0, 1, 0}));  // "Microphone"
    EXPECT_EQ(traces(), "");
}

TEST_F(Mixer, TransmitLevelIsClampedAndStepsByAHundredthOfTheMaximum) {
    open_and_forget();
    struct Case {
        int percent;
        long long value;
    } cases[] = {{50, 32750}, {100, 65500}, {-5, 0}, {150, 65500}, {1, 655}};
    for (const Case& c : cases) {
        fake.out_card.volume_sets.clear();
        mixer_set_tx_audio_level(c.percent);
        ASSERT_EQ(fake.out_card.volume_sets.size(), 1u) << c.percent;
        EXPECT_EQ(fake.out_card.volume_sets[0].second, c.value) << c.percent;
    }
}

TEST_F(Mixer, TransmitStepIsTakenFromThatControlsOwnMaximum) {
    fake.out_card.volumes[PLAT_MIXER_WAVE_OUT] = {kWaveId, 0, 199};  // step 1
    open_and_forget();
    mixer_set_tx_audio_level(75);
    EXPECT_EQ(fake.out_card.volume_sets.back().second, 75);
}

TEST_F(Mixer, ReceiveLevelIsNotClampedAndGoesToBothInputs) {
    open_and_forget();
    mixer_set_rx_audio_level(150);
    using Sets = std::vector<std::pair<int, long long>>;
    EXPECT_EQ(fake.in_card.volume_sets, (Sets{{kMicId, 150 * 655}, {kLineId, 150 * 655}}));
}

TEST_F(Mixer, InputSelectStoresAnyNumberButSelectsOnlyMicOrLine) {
    open_and_forget();
    mixer_set_input_select(0);
    ASSERT_EQ(fake.in_card.selects.size(), 1u);
    EXPECT_EQ(fake.in_card.selects[0].second, (std::vector<int>{1, 0, 0}));  // "Line"
    EXPECT_EQ(db_config()->input_select, 0);

    fake.in_card.selects.clear();
    mixer_set_input_select(2);
    EXPECT_TRUE(fake.in_card.selects.empty());
    EXPECT_EQ(db_config()->input_select, 2);
    EXPECT_EQ(mixer_apply_input_select(), 2);
    EXPECT_TRUE(fake.in_card.selects.empty());
}

TEST_F(Mixer, ItemNamesAreMatchedByTheirFirstThreeLettersLaterWinning) {
    fake.in_card.items = {"mic (lower case)", "Mic 1", "Line", "Mic 2", "Lin2"};
    db_config()->input_select = 1;
    mixer_open(fake.in_dev, fake.out_dev);
    ASSERT_EQ(fake.in_card.selects.size(), 1u);
    EXPECT_EQ(fake.in_card.selects[0].second, (std::vector<int>{0, 0, 0, 1, 0}));
    mixer_select_line_input();
    EXPECT_EQ(fake.in_card.selects.back().second, (std::vector<int>{0, 0, 0, 0, 1}));
}

TEST_F(Mixer, CardWithoutMicOrLineItemsSelectsItemZero) {
    fake.in_card.items = {"CD", "Aux"};
    open_and_forget();
    mixer_select_mic_input();
    mixer_select_line_input();
    ASSERT_EQ(fake.in_card.selects.size(), 2u);
    EXPECT_EQ(fake.in_card.selects[0].second, (std::vector<int>{1, 0}));
    EXPECT_EQ(fake.in_card.selects[1].second, (std::vector<int>{1, 0}));
}

TEST_F(Mixer, WithoutAMultiplexerTheMixerControlSelects) {
    fake.in_card.has_mux = false;
    fake.in_card.has_mixer_select = true;
    open_and_forget();
    mixer_select_mic_input();
    ASSERT_EQ(fake.in_card.selects.size(), 1u);
    EXPECT_EQ(fake.in_card.selects[0].first, kMixerSelectId);
}

// ---- Failures: each a trace line, and the rest goes on ----

TEST_F(Mixer, NoSoundDevicesTraceEveryStepAndStopNothing) {
    plat_mixer_set_backend(nullptr);  // the real layer, with no devices
    db_config()->input_select = 0;
    mixer_open(nullptr, nullptr);
    EXPECT_EQ(traces(),
              "Error getting Input Mixer ID\n"
              "Error Opening Input Mixer ID\n"
              "Error getting Output Mixer ID\n"
              "Error Opening Output Mixer ID\n"
              "Wave-out to speaker level failed\n"
              "Mic to Wavein Level failed\n"
              "Line to Wavein Level failed\n"
              "Unable to Select Line Input\n");
    con_clear_screen();
    mixer_set_input_select(1);
    mixer_set_tx_audio_level(50);
    EXPECT_EQ(traces(), "Unable to Select Mic Input\nWave-out to speaker level failed\n");
    mixer_close();
    mixer_close();
}

TEST_F(Mixer, TracesAreHiddenWhileTraceOutputIsOff) {
    con_set_trace_output(false);
    fake.has_ids = false;
    mixer_open(fake.in_dev, fake.out_dev);
    EXPECT_EQ(traces(), "");
}

TEST_F(Mixer, MissingControlsAreTracedByTheirLookupCodes) {
    fake.in_card.volumes.clear();
    fake.out_card.volumes.clear();
    fake.in_card.has_mux = false;
    db_config()->input_select = 1;
    mixer_open(fake.in_dev, fake.out_dev);
    EXPECT_EQ(traces(),
              "Error getLineControls 201\n"
              "Error getLineControls 217\n"
              "Error getLineControls 334\n"
              "Wave-out to speaker level failed\n"
              "Mic to Wavein Level failed\n"
              "Line to Wavein Level failed\n"
              "Unable to Select Mic Input\n");
    // A control that was not found is never asked to change.
    EXPECT_TRUE(fake.in_card.volume_sets.empty());
    EXPECT_TRUE(fake.out_card.volume_sets.empty());
}

TEST_F(Mixer, RefusedSettingsAreTracedAndTheLineInputIsStillTried) {
    open_and_forget();
    fake.in_card.refuse = true;
    fake.out_card.refuse = true;
    mixer_set_rx_audio_level(40);
    mixer_set_tx_audio_level(40);
    mixer_select_line_input();
    EXPECT_EQ(fake.in_card.volume_sets.size(), 2u);
    EXPECT_EQ(traces(),
              "Mic to Wavein Level failed\n"
              "Line to Wavein Level failed\n"
              "Wave-out to speaker level failed\n"
              "Unable to Select Line Input\n");
}

TEST_F(Mixer, ReopeningAndClosingReleaseTheCards) {
    mixer_open(fake.in_dev, fake.out_dev);
    mixer_open(fake.in_dev, fake.out_dev);
    EXPECT_EQ(fake.in_card.opened, 2);
    EXPECT_EQ(fake.in_card.closed, 1);
    mixer_close();
    EXPECT_EQ(fake.in_card.closed, 2);
    EXPECT_EQ(fake.out_card.closed, 2);
    con_clear_screen();
    mixer_set_tx_audio_level(10);
    EXPECT_EQ(traces(), "Wave-out to speaker level failed\n");
}

}  // namespace
