/*
 * Exercises push-to-talk keying, muting, antenna tuning and the split step of the radio code
 * against recorded ports and a recorded console. A test sets the configuration and the selected
 * channel, calls the keying functions, then compares the timeline of line changes, pauses and port
 * writes, or the console lines, with exact expectations. Channel, ports and link state are shared
 * through the fixture and globals, so table tests call SetUp again for each case and clear the
 * timeline or reset a flag before the step they measure. The later CI-V tests also run the send
 * queue dry before reading the frames written to the CAT port.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db_scan.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "radio/radio_models.h"

namespace {

// The link state source is handed over as a plain function, which cannot capture a test's locals,
// so the state it reports lives here. Tests change it between keyings, and SetUp puts it back to
// ST_SCANNING.
std::atomic<int> g_link_state{ST_SCANNING};
int test_link_state() { return g_link_state.load(); }

// Starts each test with no radio model, channel 7 selected with transmit permission, and three
// open ports whose numbers differ: CAT 1, alternate 3, tuner 4. The expected line changes depend
// on these numbers.
class RadioPtt : public RadioFixture {
protected:
    // Table tests call this again in mid-test, so whatever a case may change and a later case
    // relies on has to be set here or in the base SetUp. The base runs first because the rest
    // writes to the configuration, database and ports it prepares.
    void SetUp() override {
        RadioFixture::SetUp();
        cfg().freq_display = 0;  // log lines carry the channel number
        cfg().radio_model = RADIO_MODEL_NONE;
        cfg().radio_port = 1;
        // The record is copied, changed, put back and then selected again, so that the selection
        // is made with the new values in place. The 7102000 Hz here is the figure the split step
        // tests look for and the one the AT200PC tune word is worked out from.
        ChannelRecord ch = *db_channel(7);
        ch.in_use = 1;
        ch.permission = 1;
        ch.rx_freq = 7102000;
        ch.tx_freq = 7102000;
        db_put_channel(&ch, 7);
        db_select_channel(7);
        ports.cat->set_comm_port(1);
        ports.cat->set_port_open(true);
        ports.alt->set_comm_port(3);
        ports.alt->set_port_open(true);
        ports.atu->set_comm_port(4);
        ports.atu->set_port_open(true);
        g_link_state = ST_SCANNING;
        // Comes last, so that opening the ports leaves nothing in the timeline that a test would
        // take for keying.
        timeline_clear();
    }
    // Taking the permission away makes the channel receive-only: keying is then refused and the
    // PTT state stays 0.
    void set_rx_only() {
        ChannelRecord ch = *db_channel(7);
        ch.permission = 0;
        db_put_channel(&ch, 7);
        db_select_channel(7);
    }
    // Line changes since the last clear, as "CAT rts 1", "ALT dtr 0" ...
    std::vector<std::string> line_moves() {
        std::vector<std::string> out;
        for (const std::string& e : timeline()) {
            // The spaces around the names keep this to line changes and drop pauses and writes.
            // Order is kept, and RTS changes on the tuner port are kept too, so an unexpected tune
            // shows up in the comparison.
            if (e.find(" rts ") != std::string::npos || e.find(" dtr ") != std::string::npos) out.push_back(e);
        }
        return out;
    }
};

using Moves = std::vector<std::string>;

// One choice of keying lines, with the moves expected when keying and when unkeying, in the order
// they must happen.
struct LineCase {
    const char* name;
    int rts_ptt, dtr_ptt, alt_port;
    Moves on, off;
};

// An alternate port number of 0 leaves the lines on the CAT port, 3 moves them to the alternate
// port, and 1 is the CAT port's own number, so the moves are again recorded as CAT. With both
// lines chosen, RTS moves before DTR in both directions.
TEST_F(RadioPtt, WhichPortsLinesMove) {
    const LineCase cases[] = {
        {"RTS on the CAT port", 1, 0, 0, {"CAT rts 1"}, {"CAT rts 0"}},
        {"DTR on the CAT port", 0, 1, 0, {"CAT dtr 1"}, {"CAT dtr 0"}},
        {"both on the alternate port", 1, 1, 3, {"ALT rts 1", "ALT dtr 1"}, {"ALT rts 0", "ALT dtr 0"}},
        {"alternate number = CAT's port", 1, 0, 1, {"CAT rts 1"}, {"CAT rts 0"}},
        {"no line: command keying", 0, 0, 3, {}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once before the body and runs TearDown once more
        // after it, so the fixture must bear both being repeated.
        SetUp();
        cfg().rts_ptt = c.rts_ptt;
        cfg().dtr_ptt = c.dtr_ptt;
        cfg().alt_ptt_port = c.alt_port;
        radio_ptt_on();
        EXPECT_EQ(line_moves(), c.on);
        EXPECT_EQ(radio_ptt_state.load(), 1);
        // Keying counts as by command only when neither line is chosen; the last row is the one
        // case here where this is true.
        EXPECT_EQ(radio_ptt_by_command(), c.rts_ptt != 1 && c.dtr_ptt != 1);
        timeline_clear();
        radio_ptt_off();
        EXPECT_EQ(line_moves(), c.off);
        EXPECT_EQ(radio_ptt_state.load(), 0);
        timeline_clear();
        // The plain pair must move the same lines as the full pair, so the same expectations serve
        // for both.
        radio_plain_ptt_on();
        EXPECT_EQ(line_moves(), c.on);
        timeline_clear();
        radio_plain_ptt_off();
        EXPECT_EQ(line_moves(), c.off);
        EXPECT_TRUE(ports.cat->writes().empty());  // NONE never sends
        TearDown();
    }
}

TEST_F(RadioPtt, LogLinesAndIndicator) {
    radio_ptt_on();
    EXPECT_EQ(con_status().tx_rx, "TX");
    radio_ptt_off();
    EXPECT_EQ(con_status().tx_rx, "RX");
    // With tune words set, the next radio_ptt_on is logged as ATU PTT. The plain pair after it
    // keeps the ordinary wording although the setting is still in force.
    cfg().atu_tune_words = 2;
    radio_ptt_on();
    radio_plain_ptt_on();
    radio_plain_ptt_off();
    std::vector<std::string> lines = console->lines();
    // This has to stop the test on a mismatch, because the loop below indexes the five bodies by
    // line number and a sixth line would read past the array.
    ASSERT_EQ(lines.size(), 5u);
    const char* bodies[] = {"[RADIO: PTT now ACTIVE]\n", "[RADIO: PTT now RELEASED]\n", "[RADIO: ATU PTT now ACTIVE]\n",
                            "[RADIO: PTT now ACTIVE] \n", "[RADIO: PTT now RELEASED] \n"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, 1), "[");
        EXPECT_NE(lines[i].find("][" + con_channel_text(7) + "]["), std::string::npos) << lines[i];
        // Compares the end of the line including its newline, so the space before the newline
        // counts: the plain pair writes one and the full pair does not. Other tests use that space
        // to tell which pair ran.
        EXPECT_EQ(lines[i].substr(lines[i].size() - std::string(bodies[i]).size()), bodies[i]);
    }
}

// A CAT port that could not be opened keys nothing, and each keying it
// prevents says so; the unkeying after it says nothing.
TEST_F(RadioPtt, ClosedCatPortKeysNothingAndEachKeyingSaysSo) {
    cfg().rts_ptt = 1;
    ports.cat->set_port_open(false);
    timeline_clear();
    // Saved before the attempts, so the check at the end shows that a refused keying leaves the
    // indicator as it was, whatever it showed.
    const std::string indicator = con_status().tx_rx;
    radio_ptt_on();
    radio_plain_ptt_on();
    EXPECT_EQ(radio_ptt_state.load(), 0);
    radio_toggle_ptt();  // state 0, port closed: plain on, which does nothing
    radio_mute();
    EXPECT_EQ(radio_muted.load(), 0);
    radio_scan_mute();
    radio_ptt_off();
    radio_plain_ptt_off();
    EXPECT_TRUE(line_moves().empty());
    // The three come from radio_ptt_on, radio_plain_ptt_on and the toggle, which tries to key
    // because the state is still 0. The total of three below shows that the mutes and the
    // unkeyings add no line.
    EXPECT_EQ(lines_with("RADIO: PTT NOT ACTIVE: serial port 1 is not open]"), 3);
    EXPECT_EQ(console->lines().size(), 3u);
    EXPECT_EQ(lines_with("RELEASED"), 0);
    EXPECT_EQ(con_status().tx_rx, indicator);
}

// "Released" follows only a keying that may have keyed the radio: not one
// that was refused or had nothing to key with.
TEST_F(RadioPtt, ReleasedOnlyAfterAKeyingThatMayHaveKeyed) {
    struct Case {
        const char* name;
        int rts_ptt;
        int model;
        const char* keyed;
        int released;
    } cases[] = {
        {"keyed by RTS", 1, RADIO_MODEL_NONE, "RADIO: PTT now ACTIVE]", 1},
        {"nothing to key with", 0, RADIO_MODEL_NONE, "RADIO: PTT NOT ACTIVE: the", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cfg().rts_ptt = c.rts_ptt;
        cfg().radio_model = c.model;
        // Runs after the case's settings are in place. The check that follows makes sure the
        // set-up logs no release of its own, which would spoil the counts further down.
        radio_setup();
        EXPECT_EQ(lines_with("RELEASED"), 0) << "the set-up keyed nothing";
        radio_plain_ptt_on();
        EXPECT_EQ(lines_with(c.keyed), 1);
        radio_plain_ptt_off();
        EXPECT_EQ(lines_with("RADIO: PTT now RELEASED]"), c.released);
        // A second unkeying has nothing to release.
        radio_plain_ptt_off();
        EXPECT_EQ(lines_with("RADIO: PTT now RELEASED]"), c.released);
        TearDown();
    }
}

// Both line settings are 0, which for RADIO_MODEL_NONE means no line moves at all; this model
// raises and lowers the CAT port's RTS regardless.
TEST_F(RadioPtt, SkantiKeysByTheCatRtsAlways) {
    cfg().radio_model = RADIO_MODEL_SKANTI_8250;
    cfg().rts_ptt = 0;
    cfg().dtr_ptt = 0;
    radio_ptt_on();
    EXPECT_EQ(line_moves(), (Moves{"CAT rts 1"}));
    timeline_clear();
    radio_ptt_off();
    EXPECT_EQ(line_moves(), (Moves{"CAT rts 0"}));
}

// The owed tune is carried out although the keying is refused. Two keyings give a single tuner
// line, because the pending flag is cleared once the tune is spent, and the refusals themselves
// log nothing.
TEST_F(RadioPtt, RxOnlyChannelSpendsTheOwedTuneOnly) {
    set_rx_only();
    cfg().tuner_type = TUNER_STEPPIR;
    radio_tune_pending = 1;
    radio_ptt_on();
    radio_plain_ptt_on();
    EXPECT_EQ(radio_tune_pending.load(), 0);
    EXPECT_EQ(radio_ptt_state.load(), 0);
    EXPECT_TRUE(line_moves().empty());
    EXPECT_EQ(console->count_lines("TEST MSG: SteppIR ATU\n"), 1);
    EXPECT_EQ(console->lines().size(), 1u);
}

// Three writes go to the tuner, each after an RTS pulse. The quotient is 2883.69, cut to 2883, and
// goes out after the C with its high byte first: 0x0B, then 0x43. The length 13 is the ten
// characters of "ATU write " plus these three bytes; being explicit, it would also hold for a word
// containing a zero byte. The whole timeline is compared, because the CAT line must not rise until
// the last pause is over.
TEST_F(RadioPtt, At200pcTuneBeforeKeying) {
    cfg().tuner_type = TUNER_AT200PC;
    radio_tune_pending = 1;
    radio_ptt_on();
    // 20,480,000,000 / 7,102,000 Hz = 2883 = 0x0B43.
    const std::vector<std::string> expected = {
        "ATU rts 1",
        "pause 50",
        "ATU rts 0",
        "pause 50",
        "ATU write -",
        "pause 300",
        "ATU rts 1",
        "pause 50",
        "ATU rts 0",
        "pause 50",
        "ATU write :",
        "pause 100",
        "ATU rts 1",
        "pause 50",
        "ATU rts 0",
        "pause 50",
        std::string("ATU write C\x0B\x43", 13),
        "pause 100",
        "CAT rts 1",  // keyed only after the tune
    };
    EXPECT_EQ(timeline(), expected);
    EXPECT_EQ(radio_tune_pending.load(), 0);
    timeline_clear();
    radio_ptt_off();
    radio_ptt_on();  // nothing owed any more
    // Another tune would show here as RTS moves on the tuner port, so two CAT moves alone prove
    // that the flag was spent.
    EXPECT_EQ(line_moves(), (Moves{"CAT rts 0", "CAT rts 1"}));
}

// When a link comes up on a channel that uses the external tuner, the
// AT200PC is sent its two link commands; other tuners and channels get
// nothing on the tuner port.
TEST_F(RadioPtt, At200pcResetWhenALinkComesUp) {
    struct Case {
        int tuner;
        int channel_atu;
        bool sent;
    } cases[] = {{TUNER_AT200PC, 1, true}, {TUNER_AT200PC, 0, false}, {TUNER_INTERNAL, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tuner " << c.tuner << " channel atu " << c.channel_atu);
        SetUp();
        cfg().tuner_type = c.tuner;
        // Set after SetUp and through the pointer to the scan channel's own record, so that
        // radio_link_unmute finds the flag there. Both this flag and the AT200PC type are needed:
        // the other two rows each lack one of them and expect nothing.
        db_scan_channel()->atu = c.channel_atu;  // the channel the link came up on
        timeline_clear();
        radio_link_unmute();
        // Each command after its RTS pulse (the tuner port's own queue
        // paces the bytes).
        const std::vector<std::string> expected = {"ATU rts 1", "ATU rts 0", "ATU write ;",
                                                   "ATU rts 1", "ATU rts 0", "ATU write ,"};
        std::vector<std::string> atu;
        // Searching backwards from position 0 can match only at the start of the entry, so this
        // keeps the tuner port's entries and drops pauses and the other ports.
        for (const std::string& e : timeline())
            if (e.rfind("ATU ", 0) == 0) atu.push_back(e);
        EXPECT_EQ(atu, c.sent ? expected : std::vector<std::string>{});
        TearDown();
    }
}

TEST_F(RadioPtt, At200pcTuneWordOutOfRangeIsNotSent) {
    cfg().tuner_type = TUNER_AT200PC;
    // Zero cannot be divided by, and 204,800 is above 65,535, the largest value two bytes hold.
    // The flag is set again in each round because a keying spends it, and each frequency must be
    // reported once in the log.
    for (int rx : {0, 100000}) {  // 100 kHz gives 204,800: more than 16 bits
        ChannelRecord ch = *db_channel(7);
        ch.rx_freq = rx;
        db_put_channel(&ch, 7);
        db_select_channel(7);
        radio_tune_pending = 1;
        radio_ptt_on();
        radio_ptt_off();
    }
    EXPECT_TRUE(ports.atu->writes().empty());
    EXPECT_EQ(lines_with("RADIO: AT200PC not tuned, receive frequency 0 Hz out of range]"), 1);
    EXPECT_EQ(lines_with("RADIO: AT200PC not tuned, receive frequency 100000 Hz out of range]"), 1);
}

// A scanning flag and link state, with whether a keying then runs the split step, seen by the
// transmit frequency being remembered.
struct SplitCase {
    int scanning;
    int state;
    bool runs;
};

TEST_F(RadioPtt, SplitStepByScanningAndLinkState) {
    radio_set_link_state_source(test_link_state);
    // Scanning: the radio is in split, so every keying sets its transmit
    // frequency (a call, an acknowledgement, a clear as well).
    const SplitCase cases[] = {
        {1, ST_SCANNING, true},
        {1, ST_SCANNING_STOPPED, true},
        {1, ST_LISTEN_BEFORE_CALL, true},
        {1, ST_IND_WAIT_COMPLETION_OF_CALL, true},
        {1, ST_IND_WAIT_COMPLETION_OF_ACK, true},
        {1, ST_LINKED_BRINGING_DOWN_LINK, true},
        {1, ST_LINKED_IDLE, true},
        {1, ST_IND_WAIT_COMPLETION_OF_RESPONSE, true},
        {0, ST_IND_WAIT_COMPLETION_OF_RESPONSE, false},
        {0, ST_LINKED_IDLE, false},
        {0, ST_NET_WAIT_RESPONSE, false},
        {0, ST_SCANNING, true},
        {0, ST_IND_WAIT_ACK, true},
        {0, ST_THIS_IS_SOUND_IN_PROGRESS, true},
    };
    for (const SplitCase& c : cases) {
        cfg().scanning = c.scanning;
        g_link_state = c.state;
        // Cleared before each keying; otherwise the 7102000 left by an earlier case would make a
        // step that did not run look as if it had. With scanning on, all eight states run the
        // step; with it off, the state decides.
        radio_last_tx_hz = 0;
        radio_ptt_on();
        radio_ptt_off();
        EXPECT_EQ(radio_last_tx_hz.load() == 7102000, c.runs) << "scanning " << c.scanning << " state " << c.state;
    }
}

TEST_F(RadioPtt, SplitStepSoundingAndOperatorCall) {
    radio_set_link_state_source(test_link_state);
    cfg().scanning = 0;
    g_link_state = ST_THIS_IS_SOUND_IN_PROGRESS;
    // Left set while a sounding is sent: the sounding line is logged and the flag is cleared all
    // the same, so it cannot carry over to a later keying.
    radio_operator_call = 1;
    radio_ptt_on();
    EXPECT_EQ(lines_with("[SCANNING: SENDING SOUNDING] \n"), 1);
    EXPECT_EQ(radio_operator_call.load(), 0);

    cfg().scanning = 1;
    g_link_state = ST_SCANNING_STOPPED;
    radio_operator_call = 1;
    radio_last_tx_hz = 0;
    // There was no radio_ptt_off since the first keying, so this also shows the split step
    // running, and logging the operator's call, when PTT is already on.
    radio_ptt_on();
    EXPECT_EQ(lines_with("[RADIO: Calling operator initiated during Scanning]\n"), 1);
    EXPECT_EQ(radio_last_tx_hz.load(), 7102000);

    radio_kenwood_id = 5;  // whatever the model: only remembers the frequency
    radio_last_tx_hz = 0;
    radio_set_tx_freq();
    EXPECT_EQ(radio_last_tx_hz.load(), 7102000);
    EXPECT_TRUE(ports.cat->writes().empty());
}

TEST_F(RadioPtt, MuteLinesAndFlags) {
    cfg().rts_mute = 1;
    cfg().dtr_mute = 1;
    cfg().alt_ptt_port = 3;  // the line port is the alternate port
    radio_mute();
    // Muting raises the CAT port's lines first and then those of the alternate port; unmuting
    // lowers them in the opposite port order. The comparisons are exact, so a change of order
    // fails here.
    EXPECT_EQ(line_moves(), (Moves{"CAT rts 1", "CAT dtr 1", "ALT rts 1", "ALT dtr 1"}));
    EXPECT_EQ(radio_muted.load(), 1);
    timeline_clear();
    // Toggling unmutes because radio_mute has just set the flag to 1.
    radio_toggle_mute();  // unmute lowers the lines on both ports
    EXPECT_EQ(line_moves(), (Moves{"ALT rts 0", "ALT dtr 0", "CAT rts 0", "CAT dtr 0"}));
    EXPECT_EQ(radio_muted.load(), 0);
    EXPECT_FALSE(ports.cat->rts_enable());
    EXPECT_FALSE(ports.cat->dtr_enable());

    // The scan mute and the link unmute leave the operator's flag alone.
    timeline_clear();
    radio_scan_mute();
    EXPECT_EQ(line_moves(), (Moves{"CAT rts 1", "CAT dtr 1", "ALT rts 1", "ALT dtr 1"}));
    EXPECT_EQ(radio_muted.load(), 0);
    radio_link_unmute();
    EXPECT_FALSE(ports.alt->rts_enable());
    EXPECT_FALSE(ports.cat->rts_enable());
    EXPECT_EQ(radio_muted.load(), 0);
}

// Neither mute line is switched on here, so all four mute functions must leave both lines alone on
// every port.
TEST_F(RadioPtt, MuteSwitchesOffMoveNothing) {
    radio_mute();
    radio_unmute();
    radio_scan_mute();
    radio_link_unmute();
    EXPECT_TRUE(line_moves().empty());
}

// The direction follows radio_ptt_state: 0 keys and 1 unkeys. The space before the newline shows
// that the plain pair does the work.
TEST_F(RadioPtt, TogglePtt) {
    radio_toggle_ptt();
    EXPECT_EQ(radio_ptt_state.load(), 1);
    EXPECT_EQ(lines_with("[RADIO: PTT now ACTIVE] \n"), 1);
    radio_toggle_ptt();
    EXPECT_EQ(radio_ptt_state.load(), 0);
    EXPECT_EQ(lines_with("[RADIO: PTT now RELEASED] \n"), 1);
}

// Five calls give three lines: SCANNING_STOPPED logs the start, the state after a sounding logs
// the error text, and the stop logs its own line. The call without a link state source and the one
// in LINKED_IDLE add nothing.
TEST_F(RadioPtt, ScanPreparationLines) {
    bpf_qss_intialize();  // no link state known yet: nothing
    EXPECT_TRUE(console->lines().empty());
    radio_set_link_state_source(test_link_state);
    g_link_state = ST_SCANNING_STOPPED;
    bpf_qss_intialize();
    g_link_state = ST_THIS_WAS_SOUND_IN_PROGRESS;
    bpf_qss_intialize();
    g_link_state = ST_LINKED_IDLE;
    bpf_qss_intialize();
    bpf_qss_stop();
    std::vector<std::string> lines = console->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("][SCANNING: SCANNING STARTED] \n"), std::string::npos);
    EXPECT_NE(lines[1].find("][TEST MSG: Error - We are at bpf_qss_intialize() AFTER SOUNDING] \n"), std::string::npos);
    EXPECT_NE(lines[2].find("][SCANNING: SCANNING STOPPED] \n"), std::string::npos);
}

}  // namespace

// ---- The CI-V rows ----------------------------------------------------------

namespace {

// Gives two capital digits a byte with spaces between, so "\xFE\x1C" becomes "FE 1C". The loop
// variable is unsigned because a negative char would be widened and print as FFFFFFFE. The buffer
// holds exactly a space, two digits and the terminating zero.
std::string hex_of(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
        out += b;
    }
    return out;
}

// Adds the reading of CI-V frames to the keying fixture. Its tests choose a model and compare what
// reaches the CAT port byte for byte.
class RadioPttCiv : public RadioPtt {
protected:
    // Commands are queued, not written at once, so ticks are run until the queue is empty. The
    // limit of 100 ticks lets a queue that never drains fail the comparison instead of hanging the
    // test. It returns everything in the write journal and clears nothing.
    std::vector<std::string> frames() {
        for (int i = 0; i < 100 && radio_queue_count() > 0; ++i) radio_test_run_ticks(1);
        std::vector<std::string> out;
        for (const std::string& w : ports.cat->writes()) out.push_back(hex_of(w));
        return out;
    }
};

// With RTS chosen, keying sends no frame but unkeying still sends the off command. The TT586 uses
// 01 for on and 02 for off, and only on the full path; its plain pair sends nothing.
TEST_F(RadioPttCiv, KeyingCommandsByModelAndPath) {
    struct Case {
        const char* what;
        int model;
        int rts_ptt;
        bool plain;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"IC-756PRO by command", 23, 0, false, {"FE FE 5C E0 1C 00 01 FD", "FE FE 5C E0 1C 00 00 FD"}},
        {"IC-756PRO plain pair", 23, 0, true, {"FE FE 5C E0 1C 00 01 FD", "FE FE 5C E0 1C 00 00 FD"}},
        {"IC-756PRO keyed by RTS: off only", 23, 1, false, {"FE FE 5C E0 1C 00 00 FD"}},
        {"IC-707 has no PTT command", 9, 0, false, {}},
        {"IC-735 has no PTT command", 15, 0, false, {}},
        {"R75 has no PTT command", 34, 0, false, {}},
        {"TT586 sound-card keying", 97, 0, false, {"FE FE 2C E0 16 00 01 FD", "FE FE 2C E0 16 00 02 FD"}},
        {"TT586 plain pair: nothing", 97, 0, true, {}},
    };
    for (const Case& c : cases) {
        // No TearDown follows in this loop, so each comparison relies on SetUp to start with an
        // empty write journal.
        SetUp();
        cfg().radio_model = c.model;
        cfg().rts_ptt = c.rts_ptt;
        cfg().dtr_ptt = 0;
        if (c.plain) {
            radio_plain_ptt_on();
            radio_plain_ptt_off();
        } else {
            radio_ptt_on();
            radio_ptt_off();
        }
        EXPECT_EQ(frames(), c.expect) << c.what;
    }
}

TEST_F(RadioPttCiv, OwedTuneUsesTheRadiosTuner) {
    struct Case {
        int model;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {31, {"FE FE 6A E0 1C 01 02 FD", "FE FE 6A E0 1C 00 01 FD"}},  // IC7800: tune, then key
        {19, {"FE FE 56 E0 1C 00 01 FD"}},                             // IC746 has no tuner
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        cfg().rts_ptt = 0;
        cfg().tuner_type = TUNER_INTERNAL;
        // The flag must be cleared for both models, even for the IC746, where no tune command goes
        // out; the tune frame of the IC7800 must come before its keying frame.
        radio_tune_pending = 1;
        radio_ptt_on();
        EXPECT_EQ(frames(), c.expect) << "model " << c.model;
        EXPECT_EQ(radio_tune_pending.load(), 0);
    }
}

TEST_F(RadioPttCiv, SplitStepSyncsTheTxVfoWhenTheFrequencyChanged) {
    radio_set_link_state_source(test_link_state);
    struct Case {
        const char* what;
        int model;
        int custom_port;
        std::vector<std::string> first;  // frames of the split step for a new TX frequency
    };
    const Case cases[] = {
        {"IC746: 07 A0", 19, 0, {"FE FE 56 E0 07 A0 FD"}},
        {"IC7800: 07 B1", 31, 0, {"FE FE 6A E0 07 B1 FD"}},
        {"GENERIC ICOM with split", 1, 1, {"FE FE 94 E0 07 A0 FD"}},
        {"GENERIC ICOM without split", 1, 0, {}},
        {"IC718: no split step", 10, 0, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Set again after SetUp, so that the case does not depend on whether SetUp keeps an
        // earlier source.
        radio_set_link_state_source(test_link_state);
        cfg().radio_model = c.model;
        // Used by the GENERIC ICOM rows, whose frames carry 94 as the radio's address; the other
        // models keep their own, such as 56 and 6A, in spite of this setting.
        cfg().civ_address = 0x94;
        cfg().custom_port = c.custom_port;
        cfg().scanning = 0;
        g_link_state = ST_SCANNING;
        // Zero differs from the channel's 7102000 Hz, so the first call sees a new frequency and
        // the second sees the same one.
        radio_last_tx_hz = 0;
        radio_set_tx_freq();
        EXPECT_EQ(frames(), c.first) << c.what;
        ports.cat->clear_journal();
        // Counted after the journal is cleared and the queue has run empty, so any frame from the
        // second call would raise the number.
        std::size_t before = ports.cat->writes().size();
        radio_set_tx_freq();  // same TX frequency again: nothing
        EXPECT_EQ(frames().size(), before) << c.what;
    }
}

TEST_F(RadioPttCiv, ScanStartAndStopSplit) {
    radio_set_link_state_source(test_link_state);
    struct Case {
        int model;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {20, {"FE FE 66 E0 0F 01 FD", "FE FE 66 E0 0F 00 FD"}},  // IC746PRO
        {10, {}},                                                // IC718 does not split
    };
    for (const Case& c : cases) {
        SetUp();
        radio_set_link_state_source(test_link_state);
        cfg().radio_model = c.model;
        g_link_state = ST_SCANNING_STOPPED;
        bpf_qss_intialize();
        bpf_qss_stop();
        EXPECT_EQ(frames(), c.expect) << "model " << c.model;
        int pauses = 0;
        // Adds 1 for each entry that equals "pause 200". One pause is expected for each split
        // command: two for the IC746PRO and none for the IC718.
        for (const std::string& e : timeline()) pauses += e == "pause 200";
        EXPECT_EQ(pauses, static_cast<int>(c.expect.size())) << "model " << c.model;
    }
}

// Radios without a keying command are keyed by the lines alone: with
// neither line chosen nothing keys them, which the set-up and every
// keying say, and no keying is logged as ACTIVE. A line chosen keys them.
TEST_F(RadioPtt, ARadioNothingCanKeyIsWarnedAboutAndNeverLoggedKeyed) {
    struct Lines {
        int rts, dtr;
    };
    const int models[] = {RADIO_MODEL_TT538, RADIO_MODEL_HF2050, RADIO_MODEL_SGC_2000, RADIO_MODEL_HF90M};
    for (int model : models) {
        for (Lines l : {Lines{0, 0}, Lines{1, 0}, Lines{0, 1}}) {
            SCOPED_TRACE(std::string(radio_model_name(model)) + " rts " + std::to_string(l.rts) + " dtr " +
                         std::to_string(l.dtr));
            SetUp();
            cfg().radio_model = model;
            cfg().rts_ptt = l.rts;
            cfg().dtr_ptt = l.dtr;
            radio_setup();
            // A closed port would be refused with a different message, so the counts below mean
            // something only when the port is open.
            ASSERT_TRUE(radio_cat_port().port_open());
            radio_ptt_on();
            radio_ptt_off();
            radio_plain_ptt_on();
            radio_plain_ptt_off();
            // The set-up warns once. The two keyings, full and plain, then give either two NOT
            // ACTIVE lines or, with a line chosen, two ACTIVE lines; the unkeyings count towards
            // neither.
            const bool unkeyable = l.rts == 0 && l.dtr == 0;
            const std::string name = radio_model_name(model);
            EXPECT_EQ(lines_with("RADIO: WARNING: the " + name +
                                 " has no keying command and neither RTS nor DTR PTT is chosen: it will not be keyed]"),
                      unkeyable ? 1 : 0);
            EXPECT_EQ(lines_with("RADIO: PTT NOT ACTIVE: the " + name +
                                 " has no keying command and neither RTS nor DTR PTT is chosen]"),
                      unkeyable ? 2 : 0);
            EXPECT_EQ(lines_with("PTT now ACTIVE"), unkeyable ? 0 : 2);
            TearDown();
        }
    }
}

// The Push to Talk button keys the TT516 by its lines only: with neither
// line it cannot key it, though a sound-card keying sends its command.
TEST_F(RadioPtt, PlainKeyingOfARadioKeyedByCommandOnlyForTheSoundCard) {
    cfg().radio_model = RADIO_MODEL_TT516;
    cfg().rts_ptt = 0;
    cfg().dtr_ptt = 0;
    // The second argument asks about plain keying: false allows for the sound-card command, true
    // leaves only the lines, and neither line is chosen here.
    EXPECT_TRUE(radio_can_key(RADIO_MODEL_TT516, false));
    EXPECT_FALSE(radio_can_key(RADIO_MODEL_TT516, true));
    radio_plain_ptt_on();
    EXPECT_EQ(lines_with("RADIO: PTT NOT ACTIVE: the TT516 has no keying command"), 1);
    EXPECT_EQ(lines_with("PTT now ACTIVE"), 0);
}

}  // namespace
