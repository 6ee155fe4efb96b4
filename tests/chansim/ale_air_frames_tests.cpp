// ALE frames as they come off the air: the station's tone tables played at
// 48 kHz, through the channel simulator (noise shaped by the receiver's
// passband, the fading channels), then the station's receive chain as the
// audio thread runs it (decimation, tone demodulator, word receiver) and
// the frame parser and received-frame handler as the engine thread runs
// them. Each case checks the addresses the station read against those sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/data_msg.h"
#include "ale/frames/dbm.h"
#include "ale/words/ale_rx.h"
#include "audio/fsk.h"
#include "audio/snd.h"
#include "audio/snd_tones.h"
#include "chansim_channel.h"
#include "core/ale_events.h"
#include "core/db.h"

namespace {

struct Word {
    int preamble;
    const char* chars;  // three characters
};

// One stretch of the transmitter's output: a frame, or silence.
struct Stretch {
    std::vector<Word> words;
    int silence_ms = 0;
    // A word of random tones in place of word `noise_at` (-1: none).
    int noise_at = -1;
    // The sender's symbol clock jumps after word `jump_after` (-1: never):
    // `jump_samples` 48 kHz samples of the tone being sent are repeated
    // (dropped when negative).
    int jump_after = -1;
    int jump_samples = 0;
    double gain = 1.0;  // of the stretch's tones
};

struct Heard {
    std::vector<std::string> sections;  // "TIS ABCDE", "TO KLM", ...
    int frame_ends = 0;
    int parser_errors = 0;
    int frame_begins = 0;  // as the link controller is told them
    // Calls the link controller is told are for this station, by caller.
    std::vector<std::string> for_me;
    // Soundings the link controller is told of, by caller.
    std::vector<std::string> soundings;
};

Heard* g_heard = nullptr;

std::vector<std::int16_t> transmit(const std::vector<Stretch>& stretches, std::uint64_t seed) {
    ChansimRng g(seed);
    std::vector<std::int16_t> out(48000, 0);  // a second of quiet first
    for (const Stretch& s : stretches) {
        out.resize(out.size() + static_cast<std::size_t>(s.silence_ms) * 48, 0);
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            std::uint8_t sym[kSymbolsPerWord];
            const Word& w = s.words[i];
            ale_word_to_tribits(ale_make_word(w.preamble, w.chars[0], w.chars[1], w.chars[2]), sym);
            if (static_cast<int>(i) == s.noise_at) {
                for (auto& t : sym) t = static_cast<std::uint8_t>(g.next_u64() % 8);
            }
            for (std::uint8_t t : sym) {
                for (std::int16_t v : ToneTables[t]) out.push_back(static_cast<std::int16_t>(std::lround(v * s.gain)));
            }
            if (static_cast<int>(i) == s.jump_after) {
                if (s.jump_samples < 0) {
                    out.resize(out.size() - static_cast<std::size_t>(-s.jump_samples));
                } else {
                    const auto& tone = ToneTables[sym[kSymbolsPerWord - 1]];
                    out.insert(out.end(), tone.begin(), tone.begin() + s.jump_samples);
                }
            }
        }
    }
    out.resize(out.size() + 96000, 0);  // two seconds after
    out.resize((out.size() + kSndInputSamples - 1) / kSndInputSamples * kSndInputSamples, 0);
    return out;
}

void on_raised(int event, const char* text) {
    switch (event) {
        case EV_RX_THIS_IS: g_heard->sections.push_back(std::string("TIS ") + text); break;
        case EV_RX_THIS_WAS: g_heard->sections.push_back(std::string("TWS ") + text); break;
        case EV_RX_TO: g_heard->sections.push_back(std::string("TO ") + text); break;
        case EV_RX_FRAME_END: ++g_heard->frame_ends; break;
        case EV_PARSER_ERROR: ++g_heard->parser_errors; break;
        default: break;
    }
}

void dispatched(int id) {
    if (id == EV_RX_FRAME_BEGIN) ++g_heard->frame_begins;
    if (id == EV_FRAME_FOR_ME) g_heard->for_me.emplace_back(ale_rx_caller());
    if (id == EV_RX_THIS_IS_SOUND || id == EV_RX_THIS_WAS_SOUND) g_heard->soundings.emplace_back(ale_rx_caller());
}

// The own address of the receiving station (none when null).
const char* g_own_address = nullptr;
int not_scanning() { return 1; }

// snr_db NaN: no noise at all, the digital silence of a simulator or of a
// sound card whose input is muted. `words` (when given) gets every word
// record the receiver posts.
Heard receive(const std::vector<std::int16_t>& tx, ChansimPresetId preset, double snr_db, std::uint64_t seed,
              std::vector<RxWordRecord>* words = nullptr, double offset_hz = 0.0) {
    db_default_all();
    if (g_own_address != nullptr) {
        OwnAddressRecord own{};
        std::strncpy(own.name, g_own_address, sizeof own.name - 1);
        db_add_own(&own);
    }
    // A station's symbol clock stands at whatever phase its last traffic
    // left it, and the receiver must read as well at any phase; here every
    // reception starts as a fresh receiver does, so that a case reads the
    // same in any order (fsk_init attaches the word receiver again).
    fsk_demodulator() = AleToneDemodulator{};
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    // What an earlier reception in this process left in the word receiver.
    ale_rx_set_frame_mode(FRAME_NORMAL);
    ale_rx_set_dbm_capture(false);
    fsk_init();
    snd_decimator_reset();
    ale_parser_reset();
    static AleLinkSink sink;
    sink.dispatch_event = dispatched;
    sink.scan_state = not_scanning;
    ale_set_event_sink(&sink);
    Heard heard;
    g_heard = &heard;
    ale_parser_set_tap(on_raised);

    ChansimConfig c;
    chansim_apply_preset(c, kChansimPresets[preset]);
    c.noise = !std::isnan(snr_db);
    c.snr_db = c.noise ? snr_db : 0.0;
    c.seed = seed;
    c.offset_hz = offset_hz;
    // A radio's wide data filter: the framing's tests, not the narrow SSB
    // filter's ripple and group delay.
    c.passband = ChansimPassbandKind::Wide;
    ChansimMixer mixer(c, 2);
    std::vector<std::int16_t> silent(kSndInputSamples, 0), rx0(kSndInputSamples), rx1(kSndInputSamples);
    std::int16_t d8[kSnd8kBlock];
    for (std::size_t at = 0; at < tx.size(); at += kSndInputSamples) {
        const std::int16_t* txs[] = {&tx[at], silent.data()};
        std::int16_t* rxs[] = {rx0.data(), rx1.data()};
        mixer.process(txs, rxs, kSndInputSamples);
        int n8 = 0;
        snd_decimate_input(rx1.data(), kSndInputSamples, d8, &n8, nullptr, nullptr);
        fsk_demodulate_block(d8);
        AleModemEvent ev{};
        while (ale_pop_modem_event(&ev)) {
            if (ev.id != EV_ALE_WORD) continue;
            if (words != nullptr) words->push_back(ev.record);
            ale_on_word(ev.record);
        }
    }
    ale_parser_set_tap(nullptr);
    ale_set_event_sink(nullptr);
    g_heard = nullptr;
    return heard;
}

struct AirCase {
    const char* name;
    std::vector<Stretch> stretches;
    std::vector<std::string> sections;  // as sent, in order
    int frames = 1;                     // frame begins the controller sees
};

// A call to KLM from ABCDE, and the answer.
const std::vector<Word> kCall = {{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@"}};
const std::vector<Word> kAnswer = {{PRE_TO, "ABC"}, {PRE_DATA, "DE@"}, {PRE_TIS, "KLM"}};

// A scanning call of about 20 s: the called address over and over, then
// the calling address.
std::vector<Word> long_call() {
    std::vector<Word> w(50, Word{PRE_TO, "KLM"});
    w.push_back({PRE_TIS, "ABC"});
    w.push_back({PRE_DATA, "DE@"});
    return w;
}

const std::vector<AirCase> kCases = {
    {"a call", {{kCall}}, {"TO KLM", "TO KLM", "TIS ABCDE"}},
    {"a random word straight after the complete calling address",
     {{{{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@"}, {PRE_DATA, "XYZ"}}, 0, 4}},
     {"TO KLM", "TO KLM", "TIS ABCDE"}},
    {"two frames 50 ms apart", {{kCall}, {kAnswer, 50}}, {"TO KLM", "TO KLM", "TIS ABCDE", "TIS KLM"}, 2},
    {"a frame ending in a three-character address",
     {{{{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}}}},
     {"TO KLM", "TO KLM", "TIS ABC"}},
    {"a frame cut after the first word of its calling address",
     {{{{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@"}}, 0, 3}},
     {"TO KLM", "TO KLM"}},
    {"a 20 s call whose symbol timing jumps 33 samples late 18 s in",
     {{long_call(), 0, -1, 45, 33}},
     {"TO KLM", "TIS ABCDE"}},
    {"a 20 s call whose symbol timing jumps 33 samples early 18 s in",
     {{long_call(), 0, -1, 45, -33}},
     {"TO KLM", "TIS ABCDE"}},
};

struct Channel {
    const char* name;
    ChansimPresetId preset;
    double snr_db;
};

const Channel kChannels[] = {
    {"white noise 0 dB", CHANSIM_PRESET_AWGN, 0.0},
    {"white noise 6 dB", CHANSIM_PRESET_AWGN, 6.0},
    {"CCIR good 15 dB", CHANSIM_PRESET_GOOD, 15.0},
    {"CCIR poor 20 dB", CHANSIM_PRESET_POOR, 20.0},
};

TEST(AleAirFrames, AddressesReadAsSentAndNeverShortened) {
    snd_build_tone_tables();
    for (const Channel& ch : kChannels) {
        for (const AirCase& c : kCases) {
            SCOPED_TRACE(std::string(ch.name) + ": " + c.name);
            const Heard h = receive(transmit(c.stretches, 5), ch.preset, ch.snr_db, 11);
            // Every section sent is read, in order; whatever else was read
            // is no shortened form of an address sent.
            std::size_t next = 0;
            for (const std::string& s : h.sections) {
                if (next < c.sections.size() && s == c.sections[next]) {
                    ++next;
                    continue;
                }
                if (c.sections.back() != "TIS ABC") {
                    EXPECT_NE(s, "TIS ABC") << "the caller's address cut short";
                }
            }
            EXPECT_EQ(next, c.sections.size()) << "read: " << ::testing::PrintToString(h.sections);
            EXPECT_GE(h.frame_ends, 1);
            // One frame begin per frame sent.
            EXPECT_EQ(h.frame_begins, c.frames);
        }
    }
}

// A sounding whose caller is sent once, then nothing: the word after it is
// the noise after the transmission, so the caller read once is whole and
// the sounding is logged; a word of random tones at the sender's level in
// place of the caller's second word is no noise, and the caller's first
// word alone is never logged for it.
TEST(AleAirFrames, ACallerSentOnceBeforeTheNoiseIsASoundingAndNeverShortened) {
    snd_build_tone_tables();
    struct Case {
        const char* name;
        Stretch stretch;
        std::vector<std::string> soundings;
    };
    const std::vector<Case> cases = {
        {"THIS WAS ABC once", {{{PRE_TWS, "ABC"}}}, {"ABC"}},
        {"THIS IS ABC once", {{{PRE_TIS, "ABC"}}}, {"ABC"}},
        {"THIS WAS ABCDE once", {{{PRE_TWS, "ABC"}, {PRE_DATA, "DE@"}}}, {"ABCDE"}},
        {"THIS WAS ABCDE once, its second word random tones", {{{PRE_TWS, "ABC"}, {PRE_DATA, "DE@"}}, 0, 1}, {}},
    };
    const Channel channels[] = {
        {"white noise 6 dB", CHANSIM_PRESET_AWGN, 6.0},
        {"CCIR good 15 dB", CHANSIM_PRESET_GOOD, 15.0},
    };
    for (const Channel& ch : channels) {
        for (const Case& c : cases) {
            for (std::uint64_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(std::string(ch.name) + ": " + c.name + ", seed " + std::to_string(seed));
                const Heard h = receive(transmit({c.stretch}, seed), ch.preset, ch.snr_db, 20 + seed);
                EXPECT_EQ(h.soundings, c.soundings);
            }
        }
    }
}

}  // namespace

// A hundred leading calls 1.5 s apart through the ALE poor channel (two
// paths 2.2 ms apart, 1 Hz fading) at 18 dB: the fading moves the
// symbols' energy between the paths, so a word can stand whole only a
// little off the timing the frame began at, and a conclusion word can
// come too garbled to read. Every call is read whole, once, and no
// garbled word is taken for the caller.
TEST(AleAirFrames, LeadingCallsOnAlePoorReadWhole) {
    snd_build_tone_tables();
    const std::vector<Word> leading = {{PRE_TO, "BBB"}, {PRE_TO, "BBB"}, {PRE_TIS, "AAA"}};
    constexpr int kCalls = 100;
    std::vector<Stretch> stretches;
    stretches.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) stretches.push_back({leading, 1500});
    const Heard h = receive(transmit(stretches, 5), CHANSIM_PRESET_ALE_POOR, 18.0, 1);
    int callers = 0;
    int called = 0;
    for (const std::string& s : h.sections) {
        if (s.starts_with("TIS ")) {
            EXPECT_EQ(s, "TIS AAA");
            ++callers;
        } else {
            EXPECT_EQ(s, "TO BBB");
            ++called;
        }
    }
    EXPECT_EQ(callers, kCalls);
    EXPECT_GE(called, kCalls);
    EXPECT_EQ(h.frame_begins, kCalls);
    EXPECT_EQ(h.parser_errors, 0);
}

// Nothing a reception leaves in the receiver (the word decoders, the
// tracking, the parser, the demodulator's timing) changes how the next one
// reads: two receptions give the same words and sections in either order.
TEST(AleAirFrames, TwoReceptionsReadTheSameInEitherOrder) {
    snd_build_tone_tables();
    const std::vector<Word> leading = {{PRE_TO, "BBB"}, {PRE_TO, "BBB"}, {PRE_TIS, "AAA"}};
    std::vector<Stretch> calls;
    calls.reserve(10);
    for (int i = 0; i < 10; ++i) calls.push_back({leading, 1500});
    const std::vector<std::int16_t> a = transmit({{kCall}, {kAnswer, 50}}, 5);
    const std::vector<std::int16_t> b = transmit(calls, 5);
    struct Reading {
        Heard heard;
        std::vector<RxWordRecord> words;
    };
    const auto read_a = [&] {
        Reading r;
        r.heard = receive(a, CHANSIM_PRESET_POOR, 20.0, 11, &r.words);
        return r;
    };
    const auto read_b = [&] {
        Reading r;
        r.heard = receive(b, CHANSIM_PRESET_ALE_POOR, 18.0, 1, &r.words);
        return r;
    };
    const auto same = [](const Reading& x, const Reading& y) {
        EXPECT_EQ(x.heard.sections, y.heard.sections);
        EXPECT_EQ(x.heard.frame_begins, y.heard.frame_begins);
        EXPECT_EQ(x.heard.frame_ends, y.heard.frame_ends);
        EXPECT_EQ(x.heard.parser_errors, y.heard.parser_errors);
        ASSERT_EQ(x.words.size(), y.words.size());
        for (std::size_t i = 0; i < x.words.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(x.words[i].word, y.words[i].word);
            EXPECT_EQ(x.words[i].vote_errors, y.words[i].vote_errors);
            EXPECT_EQ(x.words[i].golay_errors, y.words[i].golay_errors);
            EXPECT_EQ(x.words[i].poor, y.words[i].poor);
            EXPECT_EQ(x.words[i].level, y.words[i].level);
        }
    };
    const Reading a_first = read_a();
    const Reading b_second = read_b();
    const Reading b_first = read_b();
    const Reading a_second = read_a();
    EXPECT_EQ(a_first.heard.sections, (std::vector<std::string>{"TO KLM", "TO KLM", "TIS ABCDE", "TIS KLM"}));
    EXPECT_EQ(b_first.heard.frame_begins, 10);
    {
        SCOPED_TRACE("the call and its answer");
        same(a_first, a_second);
    }
    {
        SCOPED_TRACE("the leading calls");
        same(b_first, b_second);
    }
}

// Between transmissions a simulator, or a sound card with its input muted,
// gives exact zeros, and a weak station may be heard beside a strong one.
// A word straight after a frame whose tones stand 40 dB below the frame's
// is no part of it, however cleanly it decodes: it must not join the
// caller's address ("TIS ABCXYZ"). Here with no noise at all, and in
// white noise 30 dB below the frame (the weak word 10 dB under it).
TEST(AleAirFrames, AFarWeakerWordAfterTheFrameDoesNotJoinIt) {
    snd_build_tone_tables();
    const std::vector<Word> frame = {{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}};
    const std::vector<Word> weak = {{PRE_DATA, "XYZ"}, {PRE_REP, "XYZ"}};
    std::vector<Stretch> stretches;
    for (int i = 0; i < 5; ++i) {
        stretches.push_back({frame, 400 + 97 * i});
        stretches.push_back({weak, 0, -1, -1, 0, 0.01});
    }
    for (const double snr : {std::nan(""), 30.0}) {
        SCOPED_TRACE(std::isnan(snr) ? "no noise" : "30 dB");
        const Heard h = receive(transmit(stretches, 5), CHANSIM_PRESET_AWGN, snr, 1);
        int callers = 0;
        for (const std::string& s : h.sections) {
            if (!s.starts_with("TIS")) continue;
            EXPECT_EQ(s, "TIS ABC");
            ++callers;
        }
        EXPECT_EQ(callers, 5) << ::testing::PrintToString(h.sections);
    }
}

// Thirty calls through white noise at -7 dB, with the receiver tuned
// 50 Hz off the transmitter either way (an SSB dial and a transceiver's
// reference easily add that): the demodulator follows the tones, a first
// word that needed the code's corrections starts the frame once the word
// after it reads whole, and nearly every call is read with its caller and
// no other.
TEST(AleAirFrames, CallsOffFrequencyInWeakNoise) {
    snd_build_tone_tables();
    constexpr int kCalls = 30;
    std::vector<Stretch> stretches;
    stretches.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) stretches.push_back({kCall, 1500});
    const std::vector<std::int16_t> tx = transmit(stretches, 5);
    for (const double offset : {50.0, -50.0}) {
        SCOPED_TRACE(offset);
        const Heard h = receive(tx, CHANSIM_PRESET_AWGN, -7.0, 3, nullptr, offset);
        int callers = 0;
        for (const std::string& s : h.sections) {
            if (!s.starts_with("TIS")) continue;
            EXPECT_EQ(s, "TIS ABCDE");
            ++callers;
        }
        EXPECT_GE(callers, 28) << ::testing::PrintToString(h.sections);
        EXPECT_LE(callers, kCalls);
    }
}

// Calls at the weak end, -8 dB in white noise (SNR in 3 kHz), 80 Hz off
// frequency: a caller of three characters after the called address
// repeated (as a scanning call ends) is read once, and the poor word of
// noise after it, at a third to a half of the frame's level there, must
// not cut it, nor a Golay-corrected word that no copy alone reads be
// thrown away, nor a garbled copy of the called address end the frame in
// a parser error (before, a third of these calls was lost so). A caller of
// six characters, whose DATA word comes poor as often, is never shortened
// to its first word.
TEST(AleAirFrames, WeakCallsKeepTheirCallerWholeAndNeverShortenIt) {
    snd_build_tone_tables();
    constexpr int kCalls = 30;
    std::vector<Word> three(8, Word{PRE_TO, "KLM"});
    three.push_back({PRE_TIS, "XYZ"});
    const std::vector<Word> six = {
        {PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@"}};
    const Heard h = receive(transmit(std::vector<Stretch>(kCalls, Stretch{three, 1500}), 5), CHANSIM_PRESET_AWGN, -8.0,
                            7, nullptr, -80.0);
    int callers = 0;
    for (const std::string& s : h.sections) {
        if (!s.starts_with("TIS")) continue;
        EXPECT_EQ(s, "TIS XYZ");
        ++callers;
    }
    EXPECT_GE(callers, 26) << ::testing::PrintToString(h.sections);
    const Heard h6 =
        receive(transmit(std::vector<Stretch>(kCalls, Stretch{six, 1500}), 5), CHANSIM_PRESET_AWGN, -8.0, 7);
    callers = 0;
    for (const std::string& s : h6.sections) {
        if (!s.starts_with("TIS")) continue;
        EXPECT_EQ(s, "TIS ABCDE") << "the caller's address cut short";
        ++callers;
    }
    EXPECT_GE(callers, 22);
}

// Another station's data message: TO ABC, a DBM header that claims 20
// blocks (64 s of data slots) while one block's slots follow, TIS XYZ;
// then, 10 s later, a scanning call to this station (KLM) from XYZ. The
// header is no business of this station, so it takes no slots in place of
// words, and the call is heard. The same where the header is this
// station's but the data stops after one block: the call read whole in
// place of a slot ends the capture.
TEST(AleAirFrames, ACallAfterADataMessageThatClaimsMoreBlocksIsHeard) {
    snd_build_tone_tables();
    std::vector<std::uint8_t> data_bits(7 * 20);
    for (std::size_t i = 0; i < data_bits.size(); ++i) data_bits[i] = static_cast<std::uint8_t>((i * 5 + i / 7) % 2);
    const std::vector<std::uint8_t> slots = dbm_encode_slots(data_bits, 1);
    const AleWord header = kDbmHeaderBase | kDataFlagT | 20;
    auto play = [](std::vector<std::int16_t>& out, const std::uint8_t* tribits) {
        for (int i = 0; i < kSymbolsPerWord; ++i)
            out.insert(out.end(), ToneTables[tribits[i]].begin(), ToneTables[tribits[i]].end());
    };
    auto play_word = [&](std::vector<std::int16_t>& out, int preamble, const char* c) {
        std::uint8_t sym[kSymbolsPerWord];
        ale_word_to_tribits(ale_make_word(preamble, c[0], c[1], c[2]), sym);
        play(out, sym);
    };
    for (const char* to : {"ABC", "KLM"}) {
        SCOPED_TRACE(to);
        std::vector<std::int16_t> tx(48000, 0);
        play_word(tx, PRE_TO, to);
        play_word(tx, PRE_TO, to);
        std::uint8_t sym[kSymbolsPerWord];
        ale_word_to_tribits(header, sym);
        play(tx, sym);
        for (std::size_t at = 0; at < slots.size(); at += kCodedBitsPerWord) {
            ale_bits_to_tribits(&slots[at], sym);
            play(tx, sym);
        }
        play_word(tx, PRE_TIS, "XYZ");
        tx.resize(tx.size() + 10 * 48000, 0);
        for (int i = 0; i < 12; ++i) play_word(tx, PRE_TO, "KLM");
        play_word(tx, PRE_TIS, "XYZ");
        tx.resize((tx.size() + 96000 + kSndInputSamples - 1) / kSndInputSamples * kSndInputSamples, 0);
        g_own_address = "KLM";
        const Heard h = receive(tx, CHANSIM_PRESET_AWGN, 10.0, 3);
        g_own_address = nullptr;
        EXPECT_EQ(h.for_me, std::vector<std::string>{"XYZ"}) << ::testing::PrintToString(h.sections);
    }
}
