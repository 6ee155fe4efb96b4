// RigExpert interface bytes go through the CAT queue in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/rigexpert.h"
#include "radio/radio.h"

namespace {

class RigExpert : public CatSet {};

TEST_F(RigExpert, BytesQueueBehindTheRadiosCommands) {
    const std::uint8_t cmd[2] = {'F', 'A'};
    radio_send(cmd, 2);
    cat_rigexpert_ptt_on();
    cat_rigexpert_ptt_off();
    cat_rigexpert_u();
    EXPECT_EQ(hex_writes(), (std::vector<std::string>{"46 41", "43", "42", "55"}));
}

}  // namespace
