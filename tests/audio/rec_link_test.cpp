// The recorder and the voice detector as the link protocol reaches them:
// the state machine's rows in PAUSE SCAN TO LISTEN FOR CALL AFTER WORD
// SYNC, the engine's API_VOICE_DETECTED, and a kill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "audio/fsk.h"
#include "audio/rec.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "station/dispatch.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

class RecorderOnTheLink : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        db_enable_recorder();
        db_set_recorder_path("");
        db_set_recorder_max(45);
        db_config()->listen_calls = 1;
        evt_queue_create();
        timer_init_no_tick();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();
        rec_init();
        ale_ctrl().link_state = ST_PAUSE_SCAN_AFTER_SYNC;
        ale_ctrl().return_state = ST_SCANNING_STOPPED;
    }
    void TearDown() override {
        rec_stop();
        rec_flush();
        rec_disable();
        timer_init_no_tick();
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    }
    static void start_recording() {
        for (int i = 0; i < 3; ++i) ale_dispatch_event(EV_FRAME_NOT_FOR_ME);
    }
    static int dwell_ms() { return timer_remaining(EV_DWELL_TIMER) * kTickMs; }

    ScopedWorkDir dir{"rec_link_test"};
    RecordingConsole console;
};

TEST_F(RecorderOnTheLink, FramesNotForMeKeepTheStationListeningAndRecord) {
    ale_dispatch_event(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_AFTER_SYNC);
    EXPECT_EQ(rec_listen_state(), 1);
    ale_dispatch_event(EV_FRAME_NOT_FOR_ME);
    ale_dispatch_event(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_AFTER_SYNC);
    EXPECT_TRUE(rec_is_recording());
}

TEST_F(RecorderOnTheLink, VoiceFromTheEngineExtendsTheRecording) {
    start_recording();
    ASSERT_EQ(dwell_ms(), 45000);
    ApiEvent* ev = evt_alloc(0);
    ev->type = API_VOICE_DETECTED;
    evt_dispatch(ev);
    EXPECT_EQ(dwell_ms(), 50000);
    EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_AFTER_SYNC);
}

TEST_F(RecorderOnTheLink, DwellExpiryEndsTheRecordingAndTheListening) {
    start_recording();
    ale_dispatch_event(EV_DWELL_TIMER);
    EXPECT_FALSE(rec_is_recording());
    EXPECT_EQ(rec_listen_state(), 0);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

TEST_F(RecorderOnTheLink, KillStopsTheRecording) {
    start_recording();
    ASSERT_TRUE(rec_is_recording());
    ale_kill();
    EXPECT_FALSE(rec_is_recording());
    EXPECT_EQ(rec_listen_state(), 0);
}

TEST_F(RecorderOnTheLink, WithoutListenCallsAFrameNotForMeReturnsToScan) {
    db_config()->listen_calls = 0;
    ale_dispatch_event(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(rec_listen_state(), 0);
    EXPECT_FALSE(rec_is_recording());
}

// Each 210-sample block of the receive chain reaches the recorder as it
// came in and the voice detector after the demodulator.
TEST_F(RecorderOnTheLink, ReceiveChainFeedsTheRecorderAndTheVoiceDetector) {
    db_enable_voice_detect();
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    rec_start_file("chain.wav", "");
    std::vector<std::int16_t> in;
    int detections = 0;
    for (int k = 0; k < 50; ++k) {
        std::int16_t b[kFskBlock];
        for (int i = 0; i < kFskBlock; ++i) {
            b[i] =
                static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265358979 * 550 * (k * kFskBlock + i) / 8000.0));
        }
        in.insert(in.end(), b, b + kFskBlock);
        fsk_process_input_block(b);
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
            detections += ev->type == API_VOICE_DETECTED;
            evt_free(ev);
        }
    }
    fsk_release_audio_thread();  // this thread stood in for the audio thread
    rec_stop();
    rec_flush();
    EXPECT_GE(detections, 1);
    std::ifstream f("chain.wav", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 44 + in.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, in.data(), in.size() * 2), 0);
}

}  // namespace
