// WJ8711 and HF1000 text commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/wj8711.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

class Wj8711 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(83);
        radio_set_reply_terminators(0x0A, 0x0A);
    }
};

TEST_F(Wj8711, TuneAndModes) {
    radio_tune_channel(channel(5, 7050000, 7050000, 6, 6));  // FSK: frequency only
    EXPECT_EQ(text_writes(), (Texts{"FRQ 7.050000<LF>"}));
    for (int m : {0, 1, 7, 2, 3, 4, 5, 8}) cat_wj8711_set_mode(m);
    EXPECT_EQ(text_writes(),
              (Texts{"DET 5<LF>", "DET 4<LF>", "DET 4<LF>", "DET 3<LF>", "DET 2<LF>", "DET 2<LF>", "DET 1<LF>"}));
}

TEST_F(Wj8711, SetUpOfBothModels) {
    radio_setup();
    EXPECT_EQ(lines_with("[Radio Setup: WJ8711 has been initialized]"), 1);
    use_model(84);
    radio_setup();
    EXPECT_EQ(lines_with("[Radio Setup: HF1000 being initialized]"), 1);
    EXPECT_EQ(ports.cat->settings(), "9600,N,8,1");
    EXPECT_EQ(text_writes(), Texts{});
    cat_wj8711_set_freq(14070000);
    cat_wj8711_set_freq(7050000);
    radio_says("OK\n");
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
