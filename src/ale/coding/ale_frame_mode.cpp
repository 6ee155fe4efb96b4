#include "ale/coding/ale_frame_mode.h"

#include <atomic>

#include "core/ale_events.h"
#include "core/con.h"

namespace {
// Written on the engine thread (senders) and at word sync (audio thread).
std::atomic<int> g_frame_mode{FRAME_NORMAL};
}  // namespace

int ale_frame_mode() { return g_frame_mode.load(); }

void ale_set_frame_mode(int mode) {
    const int m = mode == FRAME_ALTERNATE ? FRAME_ALTERNATE : FRAME_NORMAL;
    g_frame_mode.store(m);
    con_set_frame_mode_text(m == FRAME_ALTERNATE ? "ALTERNATE" : "NORMAL");
}
