#include <gtest/gtest.h>
#include "audio/m110/m110_modem.h"
TEST(M110Modes, Placeholder) { EXPECT_EQ(m110_bits_per_block(14), 0); }
