// The equaliser's update with no taps in use: the span fields are open to
// the caller, and an update over an empty span must neither read a gain it
// never computed nor change the factors.
#include <gtest/gtest.h>

#include <memory>

#include "audio/m110/m110_eq.h"

namespace {

TEST(M110EqSpan, AnUpdateWithNoTapsChangesNothing) {
    auto eq = std::make_unique<M110Equaliser>();
    m110_eq_reset(*eq);
    eq->n_ff = 0;
    eq->n_fb = 0;
    eq->c = 0.25f;
    eq->alpha[0] = 7.0f;
    m110_rls_update(*eq);
    EXPECT_EQ(eq->c, 0.25f);
    EXPECT_EQ(eq->alpha[0], 7.0f);
    for (int i = 0; i < M110_EQ_MAX_TAPS; ++i) ASSERT_EQ(eq->d[i], 1.0f) << i;
    m110_eq_update(*eq, {1.0f, -1.0f});
    for (const M110Cpx& w : eq->w) ASSERT_TRUE(w.re == 0.0f && w.im == 0.0f);
}

}  // namespace
