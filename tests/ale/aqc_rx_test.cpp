// AQC-ALE reception: words in, address pairs matched, frame events and
// their records out to the received-frame handler, DE messages carried out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/coding/ale_frame_mode.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/con_log.h"
#include "core/timer.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

// The sink's lambda captures nothing, so the event log has to be reachable without an object. It
// outlives each test, and SetUp empties it.
std::vector<int>& events() {
    static std::vector<int> e;
    return e;
}

const AleLinkSink kRecorder{[](int id) { events().push_back(id); }, nullptr, nullptr, nullptr};

// The words of an address pair.
std::vector<AleWord> pair(int preamble, const char* address, int de1, int de2) {
    // The capture must exist before the pair is sent, since it collects what the station's own
    // sender puts out.
    WordCapture capture;
    aqc_send_pair(preamble, address, de1, de2);
    return capture.words();
}

// Joins word lists in the order they go on the air, so a frame reads as pair + pair + message.
std::vector<AleWord> operator+(std::vector<AleWord> a, const std::vector<AleWord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Message words as a sender builds them in an ALTERNATE frame (with the
// CRC word the AMD builder appends).
std::vector<AleWord> amd(const char* text) {
    // The frame mode decides whether the builder appends a CRC word, and the reset keeps words of
    // an earlier message out of that CRC. The mode stays ALTERNATE until TearDown.
    ale_set_frame_mode(FRAME_ALTERNATE);
    ale_crc_reset();
    AleWord out[40];
    const int n = ale_compose_amd(text, out);
    std::vector<AleWord> v;
    v.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v.push_back(out[i] & kAleWordMask);
    return v;
}

// Closes a message with its CRC word. The CRC covers just the words given here, in order, and not
// the address pairs sent before them, so a test that joins a message to pairs must call this on
// the message alone.
std::vector<AleWord> with_crc(std::vector<AleWord> words) {
    ale_crc_reset();
    for (AleWord w : words) ale_crc_add_word(w);
    AleWord crc;
    ale_compose_crc_word(&crc);
    words.push_back(crc & kAleWordMask);
    return words;
}

// Sets up a station with own addresses KLM, AB5 and LONGNAME, the other station XYZ and the net
// NET1, on channel 3 of 8. Tests put the link controller into a state, feed words straight to the
// AQC receiver, and then read the recorded events and the record kept for each event.
class AqcReception : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        lay_out_channels(8, 3);
        db_put_own("KLM", 0);
        db_put_own("AB5", 1);
        db_put_own("LONGNAME", 2);
        add_station("XYZ");
        const char* net[] = {"NET1", "KLM", "XYZ"};
        db_add_net_from_names(net, 3);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_ctrl_reset_for_test();
        ale_parser_reset();
        aqc_rx_reset();
        ale_set_event_sink(&kRecorder);
        events().clear();
    }
    // Tests leave timers running and both frame modes, for sending and for receiving, on
    // ALTERNATE. All of these are shared with other tests and must be put back.
    void TearDown() override {
        ale_set_event_sink(nullptr);
        timer_init_no_tick();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
        ale_rx_set_frame_mode(FRAME_NORMAL);
    }
    // Writes the link state directly instead of reaching it through events; the same words mean
    // different things in different states.
    static void state(int s) { ale_ctrl().link_state = s; }
    // The word receiver hands words here only once its sync test has set
    // the received frame mode to ALTERNATE.
    static void feed(const std::vector<AleWord>& words) {
        ale_rx_set_frame_mode(FRAME_ALTERNATE);
        for (AleWord w : words) {
            RxWordRecord r{};
            r.word = w;
            r.signal_quality = 100.0;
            aqc_on_word(r);
        }
    }
    // Feeds words that carry nothing but the poor mark, as when the signal is lost; how many come
    // in a row is what matters.
    static void poor(int n) {
        ale_rx_set_frame_mode(FRAME_ALTERNATE);
        for (int i = 0; i < n; ++i) {
            RxWordRecord r{};
            r.poor = 1;
            aqc_on_word(r);
        }
    }
    RecordingConsole console;
};

TEST_F(AqcReception, CalledAddressesWhileIdle) {
    struct Case {
        const char* to;
        int event;
        const char* called;
        int net;
    };
    // In the wildcard addresses the place of the character tells the call type: middle for an
    // allcall, last for an anycall. '?' calls everybody, while '5' selects own addresses ending in
    // 5, here AB5. LONGNA does not match, because an own address of 8 characters is not compared
    // by its first six.
    const Case cases[] = {
        {"@?@", EV_AQC_ALLCALL_PROBE, "", 0},    {"@@?", EV_AQC_ANYCALL_PROBE, "", 0},
        {"KLM", EV_AQC_CALL_PROBE, "KLM", 0},    {"NET1", EV_AQC_CALL_PROBE, "NET1", 1},
        {"@5@", EV_AQC_ALLCALL_PROBE, "AB5", 0}, {"@@5", EV_AQC_ANYCALL_PROBE, "AB5", 0},
        {"AB5", EV_AQC_CALL_PROBE, "AB5", 0},    {"LONGNA", EV_AQC_FRAME_END, "", 0},  // own of 8 characters
        {"QRS", EV_AQC_FRAME_END, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        events().clear();
        // The DE values differ so that the record shows where each one ends up: 15 and 7 come from
        // the TIS pair and 0 from the TO pair.
        feed(pair(AQC_TO, c.to, 1, 0) + pair(AQC_TIS, "XYZ", 15, 7));
        // A call to somebody else also gives two events, both EV_AQC_FRAME_END, so the count holds
        // for each row.
        ASSERT_EQ(events().size(), 2u);
        EXPECT_EQ(events()[0], c.event);
        EXPECT_EQ(events()[1], EV_AQC_FRAME_END);
        if (const AqcCallRecord* r = aqc_call_record(c.event)) {
            EXPECT_STREQ(r->called, c.called);
            EXPECT_STREQ(r->caller, "XYZ");
            EXPECT_EQ(r->net, c.net);
            EXPECT_EQ(r->de[0], 15);  // TIS DE1
            EXPECT_EQ(r->de[1], 0);   // TO DE2
            EXPECT_EQ(r->de[2], 7);   // TIS DE2
            EXPECT_STREQ(ale_rx_caller(), "XYZ");
        }
    }
}

TEST_F(AqcReception, AddressFillIsRemoved) {
    db_put_own("AB", 3);
    // AB goes out with fill behind it. The receiver has to strip the fill before comparing with
    // the own addresses, and the record holds the plain address.
    feed(pair(AQC_TO, "AB", 0, 0) + pair(AQC_TIS, "XYZ", 15, 0));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events()[0], EV_AQC_CALL_PROBE);
    EXPECT_STREQ(aqc_call_record(EV_AQC_CALL_PROBE)->called, "AB");
}

// A TIS or TWS pair with no TO pair before it is a sounding while the station is idle. DE1 counts
// down the pairs, with 1 for the last, so a receiver that comes in late still knows when the
// sounding ends.
TEST_F(AqcReception, TisSoundingWhileIdleEndsAtCountdownOneOrTheSecondPair) {
    // Four pairs: the second pair (countdown 3) ends the frame.
    feed(pair(AQC_TIS, "XYZ", 4, 9) + pair(AQC_TIS, "XYZ", 3, 9));
    EXPECT_EQ(events(), (std::vector<int>{EV_AQC_TIS_SOUND_PROBE, EV_AQC_FRAME_END}));
    EXPECT_STREQ(aqc_call_record(EV_AQC_TIS_SOUND_PROBE)->caller, "XYZ");
    // In a sounding record de[0] holds DE2 of the pair, 9 here; in a call record the same place
    // holds DE1 of the TIS pair.
    EXPECT_EQ(aqc_call_record(EV_AQC_TIS_SOUND_PROBE)->de[0], 9);
    events().clear();
    // The last pair alone ends it at once.
    feed(pair(AQC_TWS, "XYZ", 1, 2));
    EXPECT_EQ(events(), (std::vector<int>{EV_AQC_TWS_SOUND_PROBE, EV_AQC_FRAME_END}));
    EXPECT_EQ(aqc_call_record(EV_AQC_TWS_SOUND_PROBE)->tws, 1);
}

TEST_F(AqcReception, SoundingIsMeasuredIntoTheCallersLinkQuality) {
    db_config()->display_sounds = 1;
    OtherAddressRecord* xyz = db_find_other("XYZ");
    ASSERT_NE(xyz, nullptr);
    // Starting from "never heard" makes the age of 0 below proof that this sounding was measured.
    // Cell 3 belongs to the current channel.
    xyz->cells[3].other_age = kAgeNever;
    feed(pair(AQC_TIS, "XYZ", 2, 9) + pair(AQC_TIS, "XYZ", 1, 9));
    EXPECT_EQ(xyz->cells[3].other_age, 0);
    EXPECT_EQ(xyz->cells[3].noise, kRxFrameNoise);
    int lines = 0;
    for (const auto& l : console.lines())
        lines += l.find("[AQC SND]") != std::string::npos && l.find("[TIS][XYZ") != std::string::npos;
    // Two pairs of one sounding must give one console line, not one for each pair.
    EXPECT_EQ(lines, 1);
}

TEST_F(AqcReception, HandshakeWhileCalling) {
    state(ST_IND_WAIT_RESPONSE);
    // The answer counts as a handshake because its TO address is the one this station is calling
    // with.
    ale_tx_set_own_address("KLM");
    feed(pair(AQC_TO, "KLM", 0, 0) + pair(AQC_TIS, "XYZ", 0, 0));
    EXPECT_EQ(events(), (std::vector<int>{EV_AQC_CALL_HANDSHAKE, EV_AQC_FRAME_END}));
    const AqcCallRecord* r = aqc_call_record(EV_AQC_CALL_HANDSHAKE);
    EXPECT_STREQ(r->called, "KLM");
    EXPECT_STREQ(r->caller, "XYZ");
    events().clear();
    // A call between two other stations is not a handshake.
    feed(pair(AQC_TO, "QRS", 0, 0) + pair(AQC_TIS, "TUV", 0, 0));
    EXPECT_EQ(events(), (std::vector<int>{EV_AQC_FRAME_END, EV_AQC_FRAME_END}));
    events().clear();
    // A slotted answer to a net or anycall: the responder's pair alone.
    state(ST_NET_WAIT_RESPONSE);
    // While idle this lone TIS pair would be a sounding; waiting for a net's answers turns it into
    // a handshake.
    feed(pair(AQC_TIS, "XYZ", 0, 0));
    EXPECT_EQ(events(), (std::vector<int>{EV_AQC_CALL_HANDSHAKE, EV_AQC_FRAME_END}));
    EXPECT_STREQ(aqc_call_record(EV_AQC_CALL_HANDSHAKE)->caller, "XYZ");
}

// The call is held back until its frame ends, so after three poor words nothing has been reported.
// The fourth closes the frame and raises both events, even though no TIS pair ever named the
// caller.
TEST_F(AqcReception, FourPoorWordsEndTheFrame) {
    feed(pair(AQC_TO, "KLM", 0, 0));
    poor(3);
    EXPECT_TRUE(events().empty());
    poor(1);
    EXPECT_EQ(events(), (std::vector<int>{EV_AQC_CALL_PROBE, EV_AQC_FRAME_END}));
    events().clear();
    poor(8);  // no frame in progress: nothing
    EXPECT_TRUE(events().empty());
}

TEST_F(AqcReception, OperatorOrderwireCarriesOneCommandWhateverDe1Says) {
    state(ST_LINKED_IDLE);
    // DE1: 5 commands and ACK THIS; DE2: in link, OPERATOR ACK/NAK.
    feed(pair(AQC_INK, "XYZ", 5 + 8, 5 + 8) + amd("REQ"));
    ASSERT_EQ(events(), (std::vector<int>{EV_AQC_INLINK, EV_AQC_FRAME_END}));
    const AqcInlinkRecord& f = aqc_inlink_record();
    EXPECT_STREQ(f.caller, "XYZ");
    EXPECT_EQ(f.orderwire, OW_OPERATOR);
    EXPECT_EQ(f.ack_this, 1);
    EXPECT_EQ(f.inlink, 1);
    EXPECT_EQ(f.crc, 1);
    EXPECT_EQ(f.commands, 1);
    // The frame has no TO pair, so there is no first called address.
    EXPECT_EQ(f.first_to, -1);
    ASSERT_NE(ale_rx_last_amd(), nullptr);
    EXPECT_STREQ(ale_rx_last_amd(), "REQ");
    // The operator is asked to acknowledge within 15 s.
    EXPECT_EQ(aqc_end_incoming_call(f), 0);
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("[SEND OPERATOR ACK NOW][XYZ   ]"), std::string::npos);
    EXPECT_TRUE(timer_running(EV_TWACK_TIMER));
    EXPECT_STREQ(ale_tx_first_called(), "XYZ");
    EXPECT_EQ(ale_tx_no_reply(), 1);
}

TEST_F(AqcReception, OperatorAckStopsTheWaitForIt) {
    state(ST_LINKED_IDLE);
    // Started by hand, as if this station had asked XYZ's operator for an acknowledgement and were
    // still waiting.
    timer_start(EV_TWACK_RESP_TIMER, 25000);
    feed(pair(AQC_INK, "XYZ", 0, 5 + 8) + amd("ACK"));
    aqc_end_incoming_call(aqc_inlink_record());
    EXPECT_FALSE(timer_running(EV_TWACK_RESP_TIMER));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("[OPERATOR ACK][XYZ   ]"), std::string::npos);
}

TEST_F(AqcReception, InLinkTextIsDeliveredWithItsCrcResult) {
    state(ST_LINKED_IDLE);
    // One command, not acknowledged, an AQC control message; the AMD ends at
    // the CRC word that closes it.
    feed(pair(AQC_INK, "XYZ", 1, OW_CONTROL + 8) + amd("HELLO THERE"));
    // Eleven characters fill four words with one blank, which is why the console line ends in
    // "THERE ]".
    ASSERT_EQ(events(), (std::vector<int>{EV_AQC_INLINK, EV_AQC_FRAME_END}));
    EXPECT_EQ(aqc_inlink_record().crc, 1);
    EXPECT_EQ(aqc_end_incoming_call(aqc_inlink_record()), 0);
    int lines = 0;
    for (const auto& l : console.lines()) lines += l.find("[AMD][XYZ   ][HELLO THERE ][CRC OK]") != std::string::npos;
    EXPECT_EQ(lines, 1);
    // Ending the call takes the text off the queue, so it cannot be shown a second time.
    EXPECT_EQ(ale_rx_amd_queued(), 0);
}

class AqcDeReception : public AqcReception {
protected:
    // An in-link frame from XYZ to this station asking for an acknowledgement.
    void inlink_with(const std::vector<AleWord>& message) {
        // The state comes first, since the receiver judges the pairs by it. DE1 announces one
        // command and asks for an acknowledgement; DE2 marks an AQC control message in link.
        state(ST_LINKED_IDLE);
        feed(pair(AQC_TO, "KLM", 0, 0) + pair(AQC_INK, "XYZ", 1 + 8, OW_CONTROL + 8) + message);
    }
};

TEST_F(AqcDeReception, ChannelDefinitionForChannelZeroRetunesAtOnce) {
    // Frequencies travel in units of 100 Hz: 70735 is 7073500 Hz. 0xE00000 sets the three preamble
    // bits of the second frequency word, and the 71000 below them is 7100000 Hz.
    inlink_with(with_crc({aqc_de_channel_word(0, 0, 1), 70735, 0xE00000 + 71000}));
    ASSERT_EQ(events(), (std::vector<int>{EV_AQC_INLINK, EV_AQC_FRAME_END}));
    EXPECT_EQ(aqc_inlink_record().crc, 1);
    EXPECT_EQ(aqc_inlink_record().first_to, 0);
    EXPECT_EQ(db_channel(0)->rx_freq, 7073500);
    EXPECT_EQ(db_channel(0)->tx_freq, 7100000);
    EXPECT_EQ(db_channel(0)->rx_mode, 0);  // bits 6-7 set: mode 0
    EXPECT_EQ(db_channel(0)->tx_mode, 1);
    // The station was on channel 3; a definition for channel 0 also moves it there.
    EXPECT_EQ(db_current_channel(), 0);
    // An answer now, acknowledging the transaction.
    EXPECT_EQ(aqc_end_incoming_call(aqc_inlink_record()), 1);
    EXPECT_EQ(aqc_orderwire_code(), OW_ACK_LAST);
    EXPECT_EQ(aqc_command_count(), 0);
}

TEST_F(AqcDeReception, ChannelDefinitionForAnotherChannelOnlyStoresIt) {
    inlink_with(with_crc({aqc_de_channel_word(7, 1, 1), 100000, 0xE00000 + 100000}));
    EXPECT_EQ(db_channel(7)->rx_freq, 10000000);
    EXPECT_EQ(db_channel(7)->rx_mode, 1);
    // Channel 7 is rewritten, but the station stays on channel 3.
    EXPECT_EQ(db_current_channel(), 3);
}

TEST_F(AqcDeReception, BadCrcCarriesNothingOutAndNaksTheTransaction) {
    std::vector<AleWord> words = with_crc({aqc_de_channel_word(7, 1, 1), 100000, 0xE00000 + 100000});
    // The CRC word still belongs to the old frequency, so the check fails and the record holds 2
    // in place of 1.
    words[1] = 123;  // damaged after the CRC was made
    inlink_with(words);
    EXPECT_EQ(aqc_inlink_record().crc, 2);
    EXPECT_EQ(db_channel(7)->rx_freq, 5007000);  // as laid out
    // A failed transaction is answered too, with a NAK, so the sender learns that nothing was
    // carried out.
    EXPECT_EQ(aqc_end_incoming_call(aqc_inlink_record()), 1);
    EXPECT_EQ(aqc_orderwire_code(), OW_NAK_LAST);
}

TEST_F(AqcDeReception, SlotAssignmentChangesOneEntry) {
    // The slot table outlives a frame; the reset gives every slot its default width, 11 in the
    // slots checked here.
    aqc_slot_table_reset();
    inlink_with(with_crc({aqc_de_slot_word(3, 20)}));
    EXPECT_EQ(aqc_slot_width(3), 20);
    EXPECT_EQ(aqc_slot_width(2), 11);
    // The CRC of this message is good, so it is the width itself that is refused, and slot 4 keeps
    // its 11.
    inlink_with(with_crc({aqc_de_slot_word(4, 0x7FF)}));  // 2047 is too wide
    EXPECT_EQ(aqc_slot_width(4), 11);
}

TEST_F(AqcDeReception, StoredCommandsAndTheirWords) {
    inlink_with(with_crc({aqc_de_slot_word(3, 20)}));
    const AleWord* w = nullptr;
    // Two words came in, but the CRC word is not part of the command, so the count is 1.
    ASSERT_EQ(aqc_rx_command_words(0, &w), 1);
    EXPECT_EQ(w[0], aqc_de_slot_word(3, 20));
}

}  // namespace
