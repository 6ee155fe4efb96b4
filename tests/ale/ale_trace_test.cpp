#include "ale/send/ale_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ale_test_settings.h"
#include "core/ale_events.h"
#include "support/test_console.h"

namespace {

struct Named {
    int value;
    const char* name;
};

// Every event with its trace text, as the link protocol defines them.
const Named kEvents[] = {
    {0, "EV_NULL_EVENT"},
    {500, "EV_MIN_EVENT"},
    {501, "EV_INITIALISE"},
    {502, "EV_ALE_WORD"},
    {503, "EV_ALE_TX_UNDERUN"},
    {504, "EV_ALE_TIMER_COMPLETE"},
    {505, "EV_RX_FRAME_BEGIN"},
    {506, "EV_RX_TO"},
    {507, "EV_RX_GP"},
    {508, "EV_RX_WILD"},
    {509, "EV_RX_WILD_NO_MATCH"},
    {510, "EV_RX_THRU"},
    {511, "EV_RX_NULL"},
    {512, "EV_RX_MESSAGE_SECTION"},
    {513, "EV_RX_FROM"},
    {514, "EV_RX_AMD"},
    {515, "EV_RX_QAMD"},
    {516, "EV_RX_LQA"},
    {517, "EV_RX_DTM"},
    {518, "EV_RX_DBM"},
    {519, "EV_RX_THIS_IS"},
    {520, "EV_RX_THIS_WAS"},
    {521, "EV_RX_THIS_IS_SOUND"},
    {522, "EV_RX_THIS_WAS_SOUND"},
    {523, "EV_RX_FRAME_END"},
    {524, "EV_RX_ANYCALL"},
    {525, "EV_RX_SELECTIVE_ANYCALL"},
    {526, "EV_RX_ALLCALL"},
    {527, "EV_RX_SELECTIVE_ALLCALL"},
    {528, "EV_RX_INLINK_ADDRESS"},
    {529, "EV_VOICE_DETECTED"},
    {530, "EV_DIGITAL_DCD"},
    {531, "EV_FRAME_FOR_ME"},
    {532, "EV_FRAME_FOR_ME_CLEAR"},
    {533, "EV_FRAME_NOT_FOR_ME"},
    {534, "EV_FRAME_NOT_FOR_ME_CLEAR"},
    {535, "EV_FRAME_GLOBAL_CLEAR"},
    {536, "EV_FRAME_ALLCALL"},
    {537, "EV_FRAME_ANYCALL"},
    {538, "EV_TRANSMISSION_COMPLETE"},
    {539, "EV_INITIATE_FRAME"},
    {540, "EV_INITIATE_DATA_FRAME"},
    {541, "EV_INITIATE_CLEAR"},
    {542, "EV_INITIATE_THIS_WAS_SOUND"},
    {543, "EV_INITIATE_THIS_IS_SOUND"},
    {544, "EV_INITIATE_INDIVIDUAL_CALL"},
    {545, "EV_INITIATE_NET_CALL"},
    {546, "EV_INITIATE_GROUP_CALL"},
    {547, "EV_INITIATE_KILL"},
    {548, "EV_INITIATE_ALLCALL"},
    {549, "EV_INITIATE_ANYCALL"},
    {550, "EV_INITIATE_INLINKCALL"},
    {551, "EV_INITIATE_POLL"},
    {552, "EV_STOP_SCAN"},
    {553, "EV_START_SCAN"},
    {554, "EV_TOGGLE_SCANNING"},
    {555, "EV_PARSER_ERROR"},
    {1000, "EV_SCAN_TIMER"},
    {1001, "EV_DWELL_TIMER"},
    {1002, "EV_SM_POLL_TIMER"},
    {1003, "EV_TWRT_TIMER"},
    {1004, "EV_TWR_TIMER"},
    {1005, "EV_TWT_TIMER"},
    {1006, "EV_SWT_TIMER"},
    {1007, "EV_TWAN_TIMER"},
    {1008, "EV_TWRN_TIMER"},
    {1009, "EV_TWA_TIMER"},
    {1010, "EV_KEYDOWN_TIMER"},
    {1011, "EV_KEYUP_TIMER"},
    {1012, "EV_VOICE_ID_TIMER"},
    {1013, "EV_TWACK_TIMER"},
    {1014, "EV_TWACK_RESP_TIMER"},
    {1015, "EV_RADIO_TIMEOUT"},
    {1016, "EV_RADIO_SCAN_COMMAND_SENT"},
    {1017, "EV_INACTIVITY_TIMEOUT"},
    {1018, "EV_LQA_AGE_TIMER"},
    {1019, "EV_BREAK_TIMER_A"},
    {1020, "EV_BREAK_TIMER_B"},
    {1021, "EV_BREAK_TIMER_C"},
    {1022, "EV_BREAK_TIMER_D"},
    {1023, "EV_CHANNEL_LOAD_TIMER"},
    {1024, "EV_TRANSPARENT_ESCAPE_TIMER"},
    {1025, "EV_RADIO_CONFIG_TIMER"},
    {1026, "EV_SKANTI_TIMER"},
    {1027, "EV_SKANTI_TX_POLL_TIMER"},
    {1028, "EV_RADIO_TX_POLL_TIMER"},
    {1029, "EV_API_EVENT"},
    {1030, "EV_AQC_FRAME_BEGIN"},
    {1031, "EV_AQC_FRAME_END"},
    {1032, "EV_AQC_CALL_PROBE"},
    {1033, "EV_AQC_CALL_HANDSHAKE"},
    {1034, "EV_AQC_INLINK"},
    {1035, "EV_AQC_NOT_FOR_ME"},
    {1036, "EV_AQC_ALLCALL_PROBE"},
    {1037, "EV_AQC_ANYCALL_PROBE"},
    {1038, "EV_AQC_TIS_SOUND_PROBE"},
    {1039, "EV_AQC_TWS_SOUND_PROBE"},
    {1040, "EV_RESET_MODEM"},
    {1041, "EV_MAX_EVENT"},
    {1042, "EV_ATU_TIMEOUT"},
    {1043, "EV_ATU_CONFIG_TIMER"},
    {1044, "EV_ANT_TIMEOUT"},
};

// Every link state with its printed name.
const Named kStates[] = {
    {0, "NULL STATE"},
    {1, "SCANNING STOPPED"},
    {2, "SCANNING"},
    {3, "PAUSE SCAN TO LISTEN FOR CALL"},
    {4, "PAUSE SCAN TO LISTEN FOR CALL AFTER WORD SYNC"},
    {5, "LISTEN FOR ACTIVITY BEFORE CALL"},
    {6, "IND WAIT COMPLETION OF RESPONSE"},
    {7, "IND WAIT COMPLETION OF CALL"},
    {8, "IND WAIT COMPLETION OF ACKNOWLEDGEMENT"},
    {9, "IND WAIT ACKNOWLEDGEMENT"},
    {10, "IND WAIT RESPONSE"},
    {11, "LINKED IDLE"},
    {12, "IND LINKED WAIT COMPLETION OF INITIAL FRAME"},
    {13, "IND LINKED WAIT COMPLETION OF ACKNOWLEDGEMENT"},
    {14, "IND LINKED WAIT COMPLETION OF RESPONSE"},
    {15, "IND LINKED WAIT ACKNOWLEDGEMENT"},
    {16, "IND LINKED WAIT RESPONSE"},
    {17, "LINKED BRINGING DOWN LINK"},
    {18, "NET WAIT COMPLETION OF RESPONSE"},
    {19, "NET WAIT COMPLETION OF CALL"},
    {20, "NET WAIT COMPLETION OF ACKNOWLEDGEMENT"},
    {21, "NET WAIT ACKNOWLEDGEMENT"},
    {22, "NET WAIT RESPONSE"},
    {23, "NET LINKED WAIT COMPLETION OF INITIAL FRAME"},
    {24, "NET LINKED WAIT COMPLETION OF ACKNOWLEDGEMENT"},
    {25, "NET LINKED WAIT COMPLETION OF RESPONSE"},
    {26, "NET LINKED WAIT ACKNOWLEDGEMENT"},
    {27, "NET LINKED WAIT RESPONSE"},
    {28, "LISTEN BEFORE THIS WAS SOUND"},
    {29, "LISTEN BEFORE THIS IS SOUND"},
    {30, "THIS WAS SOUND IN PROGRESS"},
    {31, "THIS IS SOUND IN PROGRESS"},
};

TEST(AleNames, EveryEventHasItsName) {
    for (const auto& e : kEvents) EXPECT_STREQ(ale_event_name(e.value), e.name) << e.value;
    for (int id : {-1, 1, 499, 556, 999, 1045, 100000}) EXPECT_STREQ(ale_event_name(id), "Unknown") << id;
}

TEST(AleNames, EnumValuesMatchTheirNames) {
    EXPECT_STREQ(ale_event_name(EV_ALE_WORD), "EV_ALE_WORD");
    EXPECT_STREQ(ale_event_name(EV_TWA_TIMER), "EV_TWA_TIMER");
    EXPECT_STREQ(ale_event_name(EV_ANT_TIMEOUT), "EV_ANT_TIMEOUT");
    EXPECT_EQ(ST_LINKED_IDLE, 11);
    EXPECT_EQ(ST_THIS_IS_SOUND_IN_PROGRESS, 31);
}

TEST(AleNames, EveryStateHasItsName) {
    for (const auto& s : kStates) EXPECT_STREQ(ale_state_text(s.value), s.name) << s.value;
    EXPECT_STREQ(ale_state_text(-1), "UNKNOWN STATE");
    EXPECT_STREQ(ale_state_text(32), "UNKNOWN STATE");
}

TEST(AleNames, AqcTexts) {
    EXPECT_STREQ(aqc_traffic_text(0), "CLEAR VOICE");
    EXPECT_STREQ(aqc_traffic_text(10), "39 TONE MESSAGING");
    EXPECT_STREQ(aqc_traffic_text(15), "UNDECLARED TRAFFIC");
    EXPECT_STREQ(aqc_traffic_text(16), "DEFAULT");
    EXPECT_STREQ(aqc_traffic_text(-1), "DEFAULT");
    EXPECT_EQ(aqc_inlink_text(0x0B), "ACK THIS, # COMMANDS 3");
    EXPECT_EQ(aqc_inlink_text(0x07), "DON'T ACK THIS, # COMMANDS 7");
    EXPECT_EQ(aqc_orderwire_text(0x0C), "I'M INLINK, DIRECTED LINK TERMINATE");
    EXPECT_EQ(aqc_orderwire_text(0x05), "I'M NOT INLINK, OPERATOR ACK/NAK");
}

class Traces : public ::testing::Test {
protected:
    void SetUp() override { AleTestSettings{}.apply(); }
    void TearDown() override { AleTestSettings{}.apply(); }
    RecordingConsole console;
};

TEST_F(Traces, WordTexts) {
    struct Case {
        AleWord word;
        const char* text;
    } cases[] = {
        {ale_make_word(PRE_DATA, 'A', 'B', 'C'), "[DAT ABC]"},
        {ale_make_word(PRE_THRU, 'N', 'E', 'T'), "[TRU NET]"},
        {ale_make_word(PRE_TO, 'K', '1', '@'), "[TO  K1@]"},
        {ale_make_word(PRE_TWS, 'A', 'B', 'C'), "[TWS ABC]"},
        {ale_make_word(PRE_FROM, 'A', 'B', 'C'), "[FRM ABC]"},
        {ale_make_word(PRE_TIS, '?', '?', '?'), "[TIS ???]"},
        {ale_make_word(PRE_CMD, 0x61, 0x0A, 0x7F), "[CMD 61 0A 7F]"},
        {ale_make_word(PRE_REP, 'A', 'B', 'C'), "[RPT ABC]"},
        // Control codes and DEL off the air show as '?'.
        {ale_make_word(PRE_DATA, 0x07, ' ', 0x7F), "[DAT ? ?]"},
        {ale_word_with_tag(ale_make_word(PRE_TO, 'A', 'B', 'C'), TAG_FIRST_TO), "[TO  ABC]"},
    };
    for (const auto& c : cases) EXPECT_EQ(ale_trace_word(c.word), c.text);
}

TEST_F(Traces, EventTraceSkipsTheFrequentTimers) {
    ale_trace_event(EV_TWA_TIMER);  // switch off
    set_trace(TRACE_EVENTS, 1);
    for (int id : {+EV_SCAN_TIMER, +EV_SM_POLL_TIMER, +EV_RADIO_SCAN_COMMAND_SENT, +EV_TWA_TIMER, 777}) {
        ale_trace_event(id);
    }
    const std::vector<std::string> expected = {"Event = EV_TWA_TIMER\r\n", "Event = Unknown\r\n"};
    EXPECT_EQ(console.lines(), expected);
}

TEST_F(Traces, StateTrace) {
    ale_trace_state(ST_SCANNING);
    set_trace(TRACE_STATES, 1);
    ale_trace_state(ST_LINKED_IDLE);
    ale_trace_state(40);
    const std::vector<std::string> expected = {"State = LINKED IDLE\n", "State = UNKNOWN STATE\n"};
    EXPECT_EQ(console.lines(), expected);
}

TEST_F(Traces, ReceivedSectionsAndFrames) {
    ale_trace_rx_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    ale_trace_frame_end();
    set_trace(TRACE_RX_WORDS, 1);
    db_select_channel(123);
    ale_trace_rx_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    ale_trace_section(PRE_TO, "ABCDEF");
    ale_trace_section(PRE_THRU, "NET1");
    ale_trace_section(PRE_FROM, "K1");
    ale_trace_section(PRE_TIS, "XY\x01Z");
    ale_trace_section(PRE_TWS, "W");
    ale_trace_section(PRE_DATA, "nothing");
    ale_trace_frame_start(FRAME_ALTERNATE);
    ale_trace_frame_end();
    ale_trace_resume_scan();
    ale_trace_amd("NOT TRACED");
    set_trace(TRACE_CMD, 1);
    ale_trace_amd("HELLO\tTHERE");
    const std::vector<std::string> expected = {
        "[TO  ABC]\n",
        "[TO  ABCDEF]\n",
        "[TRU NET1]\n",
        "[FRM K1]\n",
        "[TIS XY?Z]\n",
        "[TWS W]\n",
        "[RX][CH 123][START OF ALTERNATE FRAME]\n",
        "[END OF FRAME]\n",
        "[RESUME SCAN]\n",
        "[AMD  HELLO?THERE]\n",
    };
    EXPECT_EQ(console.lines(), expected);
}

TEST_F(Traces, AqcReceivedWords) {
    set_trace(TRACE_RX_WORDS, 1);
    const AleWord w = 0x4ABCDE;
    for (int p = 0; p < 8; ++p) ale_trace_aqc_rx_word(p << 21, w, "K1X", 3, 12);
    const std::vector<std::string> expected = {
        "[DAT 4ABCDE ]\n",          "[INK][K1X][DE 3 DE 12]\n", "[TO ][K1X][DE 3 DE 12]\n", "[TWS][K1X][DE 3 DE 12]\n",
        "[TIS][K1X][DE 3 DE 12]\n", "[CMD 4ABCDE ]\n",          "[RPT 4ABCDE ]\n",
    };
    EXPECT_EQ(console.lines(), expected);
}

TEST_F(Traces, TransmissionMarksPrintOnlyUnderTheSwitch) {
    ale_tx_start_trace();
    ale_trace_tx_word(ale_make_word(PRE_TO, 'A', 'B', 'C'));
    ale_tx_end_trace();
    EXPECT_TRUE(console.lines().empty());
}

}  // namespace
