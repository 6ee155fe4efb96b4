// Configuration fields: defaults, setter clamps, texts and switches.
#include <cstring>
#include <functional>
#include <string>

#include "core/db.h"
#include "db_fixture.h"

namespace {

using DbConfig = DbTest;

TEST_F(DbConfig, SetterClamps) {
    struct Case {
        const char* what;
        int before;
        std::function<void(int)> set;
        std::function<int()> get;
        int value;
        int want;
    };
    const Case cases[] = {
        {"TXAL 40", 10, db_set_txal, db_get_txal, 40, 31},
        {"TXAL -1", 10, db_set_txal, db_get_txal, -1, 31},
        {"TXAL 31", 10, db_set_txal, db_get_txal, 31, 31},
        {"RXAL 0", 5, db_set_rxal, db_get_rxal, 0, 0},
        {"RXAL 32", 5, db_set_rxal, db_get_rxal, 32, 31},
        {"MXAL 99", 15, db_set_mxal, [] { return db_config()->mxal; }, 99, 31},
        {"SCLC 300", 4, db_set_sclc, db_get_sclc, 300, 256},
        {"SCLC -5", 4, db_set_sclc, db_get_sclc, -5, 0},
        {"SCLC 256", 4, db_set_sclc, db_get_sclc, 256, 256},
        {"sync votes 49", 20, db_set_sync_votes, db_get_sync_votes, 49, 20},
        {"sync votes 48", 20, db_set_sync_votes, db_get_sync_votes, 48, 48},
        {"frame votes 60", 20, db_set_frame_votes, db_get_frame_votes, 60, 20},
        {"sync errors 3", 0, db_set_sync_errors, db_get_sync_errors, 3, 3},
        {"sync errors 4", 0, db_set_sync_errors, db_get_sync_errors, 4, 0},
        {"frame errors 9", 3, db_set_frame_errors, db_get_frame_errors, 9, 3},
        {"frame errors -1", 3, db_set_frame_errors, db_get_frame_errors, -1, 3},
        {"LQA timeout 0", 180, db_set_lqa_timeout, db_get_lqa_timeout, 0, 180},
        {"LQA timeout 30", 180, db_set_lqa_timeout, db_get_lqa_timeout, 30, 30},
        {"resound 0", 30, db_set_resound_after, [] { return db_config()->resound_after_min; }, 0, 4},
        {"DBM retries 0", 3, db_set_dbm_retries, db_get_dbm_retries, 0, 7},
        {"DTM retries 0", 3, db_set_dtm_retries, db_get_dtm_retries, 0, 7},
        {"DTM retries 5", 3, db_set_dtm_retries, db_get_dtm_retries, 5, 5},
        {"CAT port 0", 0, db_set_cat_port_in_use, db_get_cat_port_in_use, 0, 0},
        {"CAT port 10", 0, db_set_cat_port_in_use, db_get_cat_port_in_use, 10, 0},
        {"CAT port 9", 0, db_set_cat_port_in_use, db_get_cat_port_in_use, 9, 9},
        {"alt PTT port 0", 0, db_set_alt_ptt_port, db_get_alt_ptt_port, 0, 0},
        {"alt PTT port 2", 0, db_set_alt_ptt_port, db_get_alt_ptt_port, 2, 2},
        {"scan group 16", 0, db_set_scan_group, [] { return db_config()->scan_group; }, 16, 0},
        {"scan group 15", 0, db_set_scan_group, [] { return db_config()->scan_group; }, 15, 15},
        {"TWA as given", 180, db_set_twa, db_get_twa, 100000, 100000},
        {"PTTD as given", 30, db_set_pttd, db_get_pttd, 250, 250},
    };
    for (const auto& c : cases) {
        db_default_config();
        db_config()->cat_port_in_use = 0;
        ASSERT_EQ(c.get(), c.before) << c.what << ": default";
        c.set(c.value);
        EXPECT_EQ(c.get(), c.want) << c.what;
    }
}

TEST_F(DbConfig, MotdIsUpperCaseExpandedTextOf90) {
    std::string text(100, 'a');
    text[3] = '~';
    text[4] = '\x80';
    db_set_motd(text.c_str());
    std::string want(90, 'A');
    want[3] = '?';
    want[4] = '?';
    EXPECT_EQ(std::string(db_motd()), want);
    db_set_motd("cq de k1abc");
    EXPECT_STREQ(db_motd(), "CQ DE K1ABC");
    EXPECT_EQ(db_motd()[12], '\0') << "no tail of the older text";
}

TEST_F(DbConfig, TextFieldsAlwaysEndWithinTheirField) {
    const std::string path(2000, 'p');
    db_set_recorder_path(path.c_str());
    EXPECT_EQ(std::strlen(db_recorder_path()), 1023u);
    db_set_data_rate_text(std::string(80, 'R').c_str());
    EXPECT_EQ(std::strlen(db_data_rate_text()), 51u);
    db_set_data_rate_text("75S");
    EXPECT_STREQ(db_data_rate_text(), "75S");
}

TEST_F(DbConfig, SoundEveryPullsLongCountdownsIn) {
    db_channel(1)->sound_countdown = 25;
    db_channel(2)->sound_countdown = 5;
    db_channel(3)->sound_countdown = 10;
    db_channel(0)->sound_countdown = 25;
    db_set_sound_every(10);
    EXPECT_EQ(db_get_sound_every(), 10);
    EXPECT_EQ(db_channel(1)->sound_countdown, 9);
    EXPECT_EQ(db_channel(2)->sound_countdown, 5);
    EXPECT_EQ(db_channel(3)->sound_countdown, 9);
    EXPECT_EQ(db_channel(0)->sound_countdown, 25) << "channel 0 is not sounded";
}

TEST_F(DbConfig, ScanDwell) {
    struct Case {
        int aqc, rate, ms;
    };
    const Case cases[] = {{0, 0, 1000}, {0, 1, 500},  {0, 2, 200}, {0, 3, 100},
                          {0, 7, 500},  {0, -1, 500}, {1, 0, 200}, {1, 3, 200}};
    for (const auto& c : cases) {
        db_config()->aqc_mode = c.aqc;
        db_set_scan_rate(c.rate);
        EXPECT_EQ(db_scan_dwell_ms(), c.ms) << "AQC " << c.aqc << " rate " << c.rate;
    }
    db_config()->listen_time_s = 60;
    EXPECT_EQ(db_listen_time_ms(), 60000);
    db_config()->listen_time_s = 3000000;
    EXPECT_EQ(db_listen_time_ms(), 2147483647) << "no overflow";
}

TEST_F(DbConfig, Switches) {
    struct Case {
        const char* what;
        void (*enable)();
        void (*disable)();
        std::function<int()> query;
    };
    const Case cases[] = {
        {"sounding", db_enable_sounding, db_disable_sounding, [] { return db_config()->sounding; }},
        {"scanning", db_set_scanning_on, db_set_scanning_off, db_get_scanning},
        {"voice", db_enable_voice_detect, db_disable_voice_detect, db_voice_detect_enabled},
        {"polling", db_enable_polling, db_disable_polling, [] { return db_config()->polling; }},
        {"LQA", db_enable_lqa, db_disable_lqa, db_lqa_enabled},
        {"GPS", db_enable_gps, db_disable_gps, [] { return db_config()->gps; }},
        {"echo", db_enable_echo, db_disable_echo, [] { return db_config()->echo; }},
        {"bells", db_enable_bells, db_disable_bells, db_bells_enabled},
        {"allcalls", db_enable_allcalls, db_disable_allcalls, db_allcalls_enabled},
        {"anycalls", db_enable_anycalls, db_disable_anycalls, db_anycalls_enabled},
        {"TIS", db_enable_this_is_sound, db_disable_this_is_sound, [] { return db_config()->tis_sounding; }},
        {"MOTD", db_enable_motd, db_disable_motd, db_motd_enabled},
        {"LP", db_enable_lp, db_disable_lp, db_lp_enabled},
        {"recorder", db_enable_recorder, db_disable_recorder, db_recorder_enabled},
    };
    for (const auto& c : cases) {
        c.enable();
        EXPECT_EQ(c.query(), 1) << c.what;
        c.disable();
        EXPECT_EQ(c.query(), 0) << c.what;
    }
    db_set_dbm_broadcast();
    db_set_dtm_arq();
    EXPECT_EQ(db_get_dbm_mode(), 2);
    EXPECT_EQ(db_get_dtm_mode(), 1);
}

TEST_F(DbConfig, ResetOptionsKeepsWhatIsMarkedKept) {
    StationConfig& c = *db_config();
    db_set_motd("KEEP ME");
    std::memset(c.transfer_key, 0xAB, sizeof c.transfer_key);
    db_set_recorder_path("rec/");
    db_set_scan_rate(3);
    c.wildcards = 1;
    c.clock_age_min = 77;
    c.cat_port_in_use = 4;
    db_set_twa(5);
    db_set_radio_model(12);
    c.fs1052.retries = 99;
    c.trace[TRACE_STATES] = 1;
    std::strcpy(c.groups[3].label, "HF NET");
    db_default_config();
    EXPECT_STREQ(db_motd(), "KEEP ME");
    EXPECT_EQ(c.transfer_key[23], 0xAB);
    EXPECT_STREQ(db_recorder_path(), "rec/");
    EXPECT_EQ(c.scan_rate, 3);
    EXPECT_EQ(db_wildcards_enabled(), 1);
    EXPECT_EQ(c.clock_age_min, 77);
    EXPECT_EQ(db_get_cat_port_in_use(), 4);
    EXPECT_EQ(db_get_twa(), 180);
    EXPECT_EQ(db_get_radio_model(), 118);
    EXPECT_EQ(c.fs1052.retries, 10);
    EXPECT_EQ(db_trace_states(), 0);
    EXPECT_STREQ(c.groups[3].label, "NO LABEL 3");
    Fs1052Parameters p{};
    db_get_fs1052_params(&p);
    EXPECT_EQ(p.immediate_mode, 1);
    EXPECT_EQ(p.start_mode, 6);
    EXPECT_EQ(p.bytes_per_frame, 100);
    EXPECT_EQ(p.broadcast_rate, 4);
    EXPECT_EQ(p.min_arq_rate, 150);
    EXPECT_EQ(c.wave_in_device, -1);
    EXPECT_EQ(c.modem_carrier_hz, 1200);
    EXPECT_EQ(c.modem_rate, 6400);
    EXPECT_EQ(db_rts_ptt(), 1);
    EXPECT_EQ(db_log_to_disk(), 1);
    EXPECT_EQ(db_freq_display(), 1);
    EXPECT_EQ(db_get_data_link_protocol(), 1);
}

}  // namespace
