#include <gtest/gtest.h>

#include <string>

#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "radio/radio_models.h"
#include "radio/radio_ops.h"

namespace {

// A family whose table leaves an entry out would fall silent for that
// operation: every family has a table, and every entry of every table is
// an operation or an explicit no-op.
TEST(RadioOps, EveryFamilyHasACompleteTable) {
    for (int f = FAMILY_NONE; f <= FAMILY_DLL; ++f) {
        const RadioOps& ops = radio_family_ops(static_cast<RadioFamily>(f));
        const char* empty = radio_ops_first_empty(ops);
        EXPECT_TRUE(empty == nullptr) << "family " << f << " (" << (ops.family ? ops.family : "?") << "): no entry for "
                                      << empty;
    }
}

TEST(RadioOps, CompletenessCheckNamesTheEmptyEntry) {
    RadioOps ops = cat_civ_ops;
    ASSERT_EQ(radio_ops_first_empty(ops), nullptr);
    ops.release = {};
    EXPECT_STREQ(radio_ops_first_empty(ops), "release");
    ops = cat_civ_ops;
    ops.ptt_on = {};
    EXPECT_STREQ(radio_ops_first_empty(ops), "ptt_on");
    ops = cat_civ_ops;
    ops.family = nullptr;
    EXPECT_STREQ(radio_ops_first_empty(ops), "family");
}

TEST(RadioOps, EveryModelFindsItsFamilysTable) {
    for (int model = 0; model < kRadioModelCount; ++model) {
        EXPECT_EQ(&radio_model_ops(model), &radio_family_ops(radio_model_family(model))) << "model " << model;
    }
    EXPECT_EQ(&radio_model_ops(-1), &cat_none_ops);
    EXPECT_EQ(&radio_model_ops(kRadioModelCount), &cat_none_ops);
    EXPECT_EQ(&radio_model_ops(RADIO_MODEL_IC78), &cat_civ_ops);
    EXPECT_EQ(&radio_model_ops(RADIO_MODEL_RX350), &cat_tt538_ops);
    EXPECT_EQ(&radio_model_ops(RADIO_MODEL_FT897), &cat_yaesu_ops);
}

class RadioOpsMissing : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        radio_ops_forget_missing_for_test();
    }
    void TearDown() override {
        radio_ops_forget_missing_for_test();
        RadioFixture::TearDown();
    }
};

void noop_release(int) {}

// An operation a table leaves out says so on the console, once for each
// model and operation, instead of doing nothing silently; an explicit no-op
// says nothing.
TEST_F(RadioOpsMissing, MissingEntryIsToldOncePerModelAndOperation) {
    const RadioOp<void(int)> missing{};
    const RadioOp<void(int)> nothing{RADIO_NO_OP};
    const RadioOp<void(int)> present{noop_release};

    EXPECT_FALSE(radio_op_ready(missing, RADIO_MODEL_IC78, "be released"));
    EXPECT_FALSE(radio_op_ready(missing, RADIO_MODEL_IC78, "be released"));
    EXPECT_EQ(lines_with("[RADIO: IC78 (model 4, CI-V) cannot be released]"), 1);

    EXPECT_FALSE(radio_op_ready(missing, RADIO_MODEL_IC78, "tune"));
    EXPECT_FALSE(radio_op_ready(missing, RADIO_MODEL_IC703, "be released"));
    EXPECT_EQ(lines_with("cannot"), 3) << "each model and operation has its line";

    std::size_t before = console->lines().size();
    EXPECT_FALSE(radio_op_ready(nothing, RADIO_MODEL_IC78, "key by command"));
    EXPECT_TRUE(radio_op_ready(present, RADIO_MODEL_IC78, "be released"));
    EXPECT_EQ(console->lines().size(), before);
}

}  // namespace
