// The recorder: its WAV files read back by independent readers (Python's
// wave module, sox) and byte by byte, its limits and failures, writing
// from an audio thread while recordings start and stop, and the automatic
// listening of "Listen Calls".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ale/link/ale_ctrl.h"
#include "audio/fsk.h"
#include "audio/rec.h"
#include "audio/vad.h"
#include "audio/wav.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "platform/plat_time.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty vector, so tests that index into the result check
// its size first.
std::vector<unsigned char> read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Little-endian, as RIFF stores its numbers: bytes 40 1F 00 00 give 0x1F40 = 8000. There is no
// bounds check, so at + 3 must lie inside b. The top byte is cast before its shift because a value
// of 128 or more shifted by 24 would run into the sign bit of an int.
std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string tag_at(const std::vector<unsigned char>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Only standard output is captured, so callers that want error text in their failure message add
// 2>&1. A command that cannot be started gives an empty string, the same as one that prints
// nothing.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// One 210-sample block whose samples tell block and position apart.
std::vector<std::int16_t> block(int k) {
    std::vector<std::int16_t> b(kRecBlockSamples);
    // Block 0 climbs from -32768 to 209 * 313 - 32768 = 32649 without wrapping, and block 1 starts
    // 977 higher at -31791. A lost, repeated or shifted block therefore shows in the values, and
    // both signs are covered.
    for (int i = 0; i < kRecBlockSamples; ++i) b[i] = static_cast<std::int16_t>((k * 977 + i * 313) % 65536 - 32768);
    return b;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults go in first because they would overwrite the settings below, and rec_init
        // comes after those settings. AutoRecorder calls it again once it has changed the limit.
        db_default_all();
        db_enable_recorder();
        db_set_recorder_path("");
        db_set_recorder_max(30);
        rec_init();
    }
    void TearDown() override {
        // Stop, then flush, so a recording that a test left open is finished before the members,
        // and with them the working directory, are destroyed. The clock is put back because a test
        // may have installed its own.
        rec_stop();
        rec_flush();
        rec_disable();
        plat_set_clock(nullptr);
    }
    static void write_blocks(int first, int count) {
        // The temporary vector lives until the end of the statement, so the pointer is valid
        // during the call and no longer.
        for (int k = first; k < first + count; ++k) rec_write_samples(block(k).data(), kRecBlockSamples);
    }
    // The same samples that write_blocks(0, count) sends, joined in order.
    static std::vector<std::int16_t> expected_samples(int count) {
        std::vector<std::int16_t> all;
        for (int k = 0; k < count; ++k) {
            auto b = block(k);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
    // Makes one complete recording. The flush follows the stop so that the file can be read back
    // as soon as this returns.
    static std::string recorded(const std::string& name, const std::string& text, int blocks) {
        rec_start_file(name, text);
        EXPECT_TRUE(rec_is_recording());
        write_blocks(0, blocks);
        rec_stop();
        rec_flush();
        return name;
    }

    ScopedWorkDir dir{"rec_test"};
    RecordingConsole console;
};

TEST_F(Recorder, PythonWaveReadsTheFileBackSampleForSample) {
    recorded("a.wav", "12-17-26 14:05.CHN 03.", 5);
    const std::string script =
        "import wave,sys\n"
        "w=wave.open('a.wav','rb')\n"
        "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes(),w.getcomptype())\n"
        "sys.stdout.write(w.readframes(w.getnframes()).hex())\n";
    {
        std::ofstream f("check.py");
        f << script;
    }
    // With errors merged into the output, a Python traceback ends up in the failure message
    // instead of being lost.
    const std::string out = run("python3 check.py 2>&1");
    const std::size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    // Mono, 2 bytes a sample, 8000 samples/s, 5 * 210 = 1050 frames, uncompressed.
    EXPECT_EQ(out.substr(0, nl), "1 2 8000 1050 NONE");
    std::string hex;
    char two[3];
    for (std::int16_t s : expected_samples(5)) {
        // The unsigned copy keeps the shift below free of sign extension. The low byte goes first,
        // as in the file: -32768 is 0x8000 and becomes "0080".
        const auto v = static_cast<std::uint16_t>(s);
        std::snprintf(two, sizeof two, "%02x", v & 0xFF);
        hex += two;
        std::snprintf(two, sizeof two, "%02x", v >> 8);
        hex += two;
    }
    EXPECT_EQ(out.substr(nl + 1), hex);
}

TEST_F(Recorder, SoxReadsTheFormatAndLength) {
    if (run("command -v sox").empty()) GTEST_SKIP() << "sox not installed";
    recorded("s.wav", "a name", 40);
    const std::string info = run("sox --i s.wav 2>&1");
    EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 8000"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    // 40 blocks of 210 samples.
    EXPECT_NE(info.find("= 8400 samples"), std::string::npos) << info;
    EXPECT_NE(info.find("Signed Integer PCM"), std::string::npos) << info;
}

// The header and the INFO list byte by byte, for a name text of odd and of
// even length (the zero byte makes the entry even, or a pad byte does).
TEST_F(Recorder, FileLayoutWithTheNameText) {
    const std::string software = kWavSoftwareText;
    for (const std::string& text : {std::string("12-17-26 14:05.CHN 03."), std::string("odd name!")}) {
        SCOPED_TRACE(text);
        recorded("l.wav", text, 2);
        const auto b = read_bytes("l.wav");
        // Two blocks of 210 samples at 2 bytes each, 840 bytes. Every offset behind the samples is
        // written as its place in a file without samples plus d.
        const std::uint32_t d = 2 * kRecBlockSamples * 2;
        ASSERT_GE(b.size(), 64 + d);
        EXPECT_EQ(tag_at(b, 0), "RIFF");
        EXPECT_EQ(u32_at(b, 4), b.size() - 8);  // file length - 8
        EXPECT_EQ(tag_at(b, 8), "WAVE");
        EXPECT_EQ(tag_at(b, 12), "fmt ");
        EXPECT_EQ(u32_at(b, 16), 16u);               // fmt chunk size
        // Two 16-bit fields are read as one 32-bit number: the first in the file is the low half,
        // the second the high half. The block align and bits per sample below are read the same
        // way.
        EXPECT_EQ(u32_at(b, 20), 1u | (1u << 16));   // PCM, 1 channel
        EXPECT_EQ(u32_at(b, 24), 8000u);             // samples/s
        EXPECT_EQ(u32_at(b, 28), 16000u);            // bytes/s
        EXPECT_EQ(u32_at(b, 32), 2u | (16u << 16));  // block align 2, 16 bits
        EXPECT_EQ(tag_at(b, 36), "data");
        EXPECT_EQ(u32_at(b, 40), d);  // data length
        EXPECT_EQ(tag_at(b, 44 + d), "LIST");
        EXPECT_EQ(u32_at(b, 48 + d), b.size() - (52 + d));  // bytes after the LIST length
        EXPECT_EQ(tag_at(b, 52 + d), "INFO");
        EXPECT_EQ(tag_at(b, 56 + d), "INAM");
        const std::size_t n = text.size();
        // The entry's length counts the text and its zero byte but not the pad byte.
        EXPECT_EQ(u32_at(b, 60 + d), n + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 64 + d), n), text);
        EXPECT_EQ(b[64 + d + n], 0);
        // The 22-character text takes 23 bytes with its zero and needs a pad, the 9-character one
        // takes 10 and needs none. So ISFT starts at 65 + 840 + 22 + 1 = 928 in the first file and
        // at 65 + 840 + 9 = 914 in the second.
        const std::size_t pad = (n + 1) % 2;
        if (pad) {
            EXPECT_EQ(b[65 + d + n], 0);
        }
        const std::size_t isft = 65 + d + n + pad;
        EXPECT_EQ(tag_at(b, isft), "ISFT");
        EXPECT_EQ(u32_at(b, isft + 4), software.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + isft + 8), software.size()), software);
        // Nothing may follow the ISFT entry and its own pad byte.
        EXPECT_EQ(b.size(), isft + 8 + software.size() + 1 + (software.size() + 1) % 2);
    }
}

TEST_F(Recorder, EmptyNameTextEndsTheFileAfterTheSamples) {
    recorded("e.wav", "", 3);
    const auto b = read_bytes("e.wav");
    // Header and samples only, 44 + 1260 = 1304 bytes: with no name text there is no LIST chunk at
    // all, so the software entry is absent too.
    EXPECT_EQ(b.size(), 44u + 3 * kRecBlockSamples * 2);
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
}

// The block that crosses the limit is kept whole. 30 s are 240,000 samples; 1,142 blocks hold
// 239,820, so block 1,143 is still written and the file ends at 240,030.
TEST_F(Recorder, LimitStopsWithTheFirstBlockPastIt) {
    struct Case {
        int seconds;
        int blocks_offered;
        std::uint32_t samples_in_file;
    } cases[] = {
        {0, 5, 210},         // the first block already passes 0
        {30, 1200, 240030},  // 1,143 blocks of 210
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        rec_set_max_seconds(c.seconds);
        // No rec_stop follows: the limit alone must end the recording and have the file completed,
        // although blocks keep coming.
        rec_start_file("m.wav", "");
        // In ring-sized steps, as the audio thread's 26.25 ms pace would.
        for (int k = 0; k < c.blocks_offered; k += 100) {
            write_blocks(k, std::min(100, c.blocks_offered - k));
            rec_flush();
        }
        EXPECT_FALSE(rec_is_recording());
        rec_flush();
        const auto b = read_bytes("m.wav");
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(u32_at(b, 40), c.samples_in_file * 2);
        EXPECT_EQ(b.size(), 44 + c.samples_in_file * 2);  // finished and closed
    }
}

TEST_F(Recorder, DisabledRecorderMakesNoFileAndShowsNothing) {
    rec_disable();
    rec_start_file("d.wav", "x");
    EXPECT_FALSE(rec_is_recording());
    rec_start_recording();
    write_blocks(0, 3);
    rec_flush();
    EXPECT_FALSE(fs::exists("d.wav"));
    EXPECT_EQ(con_status().recording, "");
    // rec_start_recording picks its own file name, so the whole folder is checked and not just
    // d.wav.
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

TEST_F(Recorder, FileThatCannotBeCreatedRecordsNothing) {
    rec_set_path("no_such_folder/");
    rec_start_recording();
    EXPECT_FALSE(rec_is_recording());
    // The status line follows the start and stop requests, not the file: it is shown even though
    // rec_is_recording() is false, and the stop clears it.
    EXPECT_EQ(con_status().recording, "RECORDING");  // until the recording is stopped
    write_blocks(0, 3);
    rec_stop_recording();
    EXPECT_EQ(con_status().recording, "");
}

TEST_F(Recorder, StartRecordingNamesTheFileByTimeAndChannel) {
    ChannelRecord ch{};
    ch.number = 3;
    ch.in_use = 1;
    ch.rx_freq = ch.tx_freq = 7000000;
    ch.rx_mode = ch.tx_mode = 1;
    ASSERT_NE(db_add_channel(&ch), nullptr);
    db_select_channel(3);
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 14;
    t.tm_min = 5;
    // timegm reads the fields as UTC, and the name text below must show the same 14:05. The file
    // name uses the raw seconds of this clock, which stands still so that both can be predicted.
    const std::time_t when = timegm(&t);
    plat_set_clock([when] { return when; });
    fs::create_directory("rec");
    rec_set_path("rec/");

    rec_start_recording();
    EXPECT_EQ(con_status().recording, "RECORDING");
    write_blocks(0, 1);
    rec_stop_recording();
    rec_flush();
    EXPECT_EQ(con_status().recording, "");
    const auto b = read_bytes("rec/F" + std::to_string(when) + ".wav");
    // One block is 420 bytes, so the name text starts at 64 + 420. The check keeps the read below
    // within the buffer's start.
    ASSERT_GT(b.size(), 64u + 420);
    const std::string text = "12-17-26 14:05." + con_channel_text(3) + ".";  // the log's channel tag
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 64 + 420), text.size()), text);

    // With this setting at 0 the channel tag is the channel's number, "CHN 03".
    db_config()->freq_display = 0;
    // One second later gives a second file name, while the text, which shows minutes, keeps the
    // same time. No block is written this time, so the name text starts at offset 64.
    plat_set_clock([when] { return when + 1; });
    rec_start_recording();
    rec_stop_recording();
    rec_flush();
    const auto c = read_bytes("rec/F" + std::to_string(when + 1) + ".wav");
    const std::string by_number = "12-17-26 14:05.CHN 03.";
    ASSERT_GT(c.size(), 64u + by_number.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.data() + 64), by_number.size()), by_number);
}

// The lengths are filled in when the recording ends, not as it grows: after a flush the samples
// are in the file while both length fields still hold 0.
TEST_F(Recorder, FileNeverClosedKeepsZeroLengths) {
    rec_start_file("open.wav", "x");
    write_blocks(0, 2);
    rec_flush();
    const auto b = read_bytes("open.wav");
    ASSERT_EQ(b.size(), 44u + 2 * 420);
    EXPECT_EQ(u32_at(b, 4), 0u);
    EXPECT_EQ(u32_at(b, 40), 0u);
}

// An audio thread writes every 210-sample block as it would in the
// station while the engine side starts and stops recordings: every file
// comes out whole and consistent.
TEST_F(Recorder, WritingFromTheAudioThreadWhileRecordingsStartAndStop) {
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int k = 0;
        while (!stop.load()) {
            rec_write_samples(block(k++).data(), kRecBlockSamples);
            // Far faster than 26.25 ms a block, but never a ring ahead.
            if (k % 64 == 0) rec_flush();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        rec_start_file("c" + std::to_string(i) + ".wav", i % 2 ? "" : "name");
        // Waits for 1 to 5 blocks, depending on i, but gives up after 2,000 yields so that a
        // starved audio thread cannot hang the test. A file may therefore hold fewer blocks than
        // asked for, which is why the checks below ask for whole blocks and not for a count.
        for (int spin = 0; spin < 2000 && rec_written() < 210 * (i % 5 + 1); ++spin) std::this_thread::yield();
        rec_stop();
    }
    stop = true;
    // The writer is joined before the last flush, so no block can arrive after it and the files
    // are final when they are read.
    audio.join();
    rec_flush();
    EXPECT_EQ(rec_dropped_blocks(), 0);
    // LIST, its length, INFO, then INAM "name" with its zero byte and pad,
    // and ISFT with its text, zero byte and pad.
    const std::size_t software = std::strlen(kWavSoftwareText) + 1;
    // 12 bytes for LIST, its length and INFO; 8 for the INAM tag and length and 6 for "name", its
    // zero and pad; 8 for the ISFT tag and length; then the software text, whose zero byte is
    // already counted.
    const std::size_t list_size = 12 + (8 + 6) + 8 + software + software % 2;
    for (int i = 0; i < 20; ++i) {
        const auto b = read_bytes("c" + std::to_string(i) + ".wav");
        ASSERT_GE(b.size(), 44u) << i;
        EXPECT_EQ(u32_at(b, 4), b.size() - 8) << i;
        EXPECT_EQ(u32_at(b, 40) % 420, 0u) << i;  // whole blocks only
        // Odd-numbered files were started without a name text and must end right after their
        // samples.
        EXPECT_EQ(b.size() - 44 - u32_at(b, 40), i % 2 ? 0u : list_size) << i;
    }
}

// ---- The automatic listening of "Listen Calls" ----

class AutoRecorder : public Recorder {
protected:
    // The base fixture goes first because it resets the database that is changed here. The limit
    // of 45 s differs from the base's 30, so the dwell time of a recording can be told apart.
    // listen_here comes last, after the controller's own initialisation, so its states are the
    // ones a test starts from.
    void SetUp() override {
        Recorder::SetUp();
        evt_queue_create();
        timer_init_no_tick();
        ale_ctrl_reset_for_test();
        ale_controller_init();
        db_config()->listen_calls = 1;
        db_set_recorder_max(45);
        rec_init();
        listen_here();
    }
    // Events left in the queue belong to whoever takes them out, so each one is freed here and
    // none reaches the next test.
    void TearDown() override {
        timer_init_no_tick();
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
        Recorder::TearDown();
    }
    // Puts the link in the state where the automatic listening acts, with the state to go back to
    // afterwards. Tests that loop call it again each round, because the end of listening moves the
    // link to the return state.
    static void listen_here() {
        ale_ctrl().link_state = ST_PAUSE_SCAN_AFTER_SYNC;
        ale_ctrl().return_state = ST_SCANNING_STOPPED;
    }
    static int dwell_ms() { return timer_remaining(EV_DWELL_TIMER) * kTickMs; }
    // The recorder path is empty, so recordings land in the current folder.
    static int files() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::current_path())) n += e.path().extension() == ".wav";
        return n;
    }
};

TEST_F(AutoRecorder, ThirdFrameNotForMeStartsARecordingThatVoiceExtends) {
    // The listen state counts the frames: the first sets the dwell to 10 s, the second raises it
    // to 15 s, and the third starts the recording with the recorder's limit of 45 s as the dwell.
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(rec_listen_state(), 1);
    EXPECT_EQ(dwell_ms(), 10000);
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(dwell_ms(), 15000);
    EXPECT_FALSE(rec_is_recording());
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(rec_listen_state(), 3);
    EXPECT_EQ(dwell_ms(), 45000);
    EXPECT_TRUE(rec_is_recording());
    EXPECT_EQ(con_status().recording, "RECORDING");

    db_enable_voice_detect();
    std::vector<float> tone(kVadBlock);
    for (int i = 0; i < kVadBlock; ++i) tone[i] = static_cast<float>(std::sin(2 * 3.14159265 * 550 * i / 8000.0));
    for (int k = 0; k < 5; ++k) {
        // vad_process_block gets a writable buffer, so each call is given a fresh copy of the
        // tone.
        auto b = tone;
        vad_process_block(b.data());
    }
    // The count must be above 0 here, or the check for 0 below would not show that the voice step
    // cleared it.
    ASSERT_GT(vad_hit_count(), 0);
    rec_auto_record_step(EV_VOICE_DETECTED);
    // Voice adds 5 s to the 45 s dwell.
    EXPECT_EQ(dwell_ms(), 50000);
    EXPECT_EQ(vad_hit_count(), 0);
    EXPECT_EQ(rec_listen_state(), 3);
    // Frames while recording change nothing.
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(dwell_ms(), 50000);

    write_blocks(0, 4);
    // The dwell timer's event is handed to the step directly; the test does not wait for the time
    // to pass.
    rec_auto_record_step(EV_DWELL_TIMER);
    EXPECT_EQ(rec_listen_state(), 0);
    EXPECT_FALSE(rec_is_recording());
    EXPECT_EQ(con_status().recording, "");
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);  // back to the return state
    rec_flush();
    EXPECT_EQ(files(), 1);
}

TEST_F(AutoRecorder, EventsThatEndTheRecording) {
    for (int end : {EV_FRAME_NOT_FOR_ME_CLEAR, EV_INITIATE_KILL, EV_DWELL_TIMER}) {
        SCOPED_TRACE(end);
        listen_here();
        for (int i = 0; i < 3; ++i) rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
        ASSERT_TRUE(rec_is_recording());
        // The same event does end the listening before the third frame, as the next test shows.
        rec_auto_record_step(EV_RX_THIS_WAS);  // not an end once recording
        EXPECT_TRUE(rec_is_recording());
        rec_auto_record_step(end);
        EXPECT_FALSE(rec_is_recording());
        EXPECT_EQ(rec_listen_state(), 0);
        EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    }
}

// Nine combinations of frames heard and ending event. With 0 frames the listen state is 0 from the
// start, so there only the link state proves that the listening ended.
TEST_F(AutoRecorder, ListeningEndsBeforeTheThirdFrame) {
    for (int frames : {0, 1, 2}) {
        for (int end : {EV_RX_THIS_WAS, EV_RX_FRAME_END, EV_DWELL_TIMER}) {
            SCOPED_TRACE(std::to_string(frames) + " frames, event " + std::to_string(end));
            listen_here();
            for (int i = 0; i < frames; ++i) rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
            rec_auto_record_step(end);
            EXPECT_EQ(rec_listen_state(), 0);
            EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
        }
    }
    EXPECT_EQ(files(), 0);
}

// The dwell runs out in the middle of a long frame (a data message between
// two other stations): the station keeps listening until the frame has
// ended, in listening and in recording alike, but not for ever.
TEST_F(AutoRecorder, DwellWaitsForTheFrameBeingReceived) {
    // One frame covers plain listening and three cover a running recording; the listen state
    // equals the frame count in both.
    for (int frames : {1, 3}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        listen_here();
        for (int i = 0; i < frames; ++i) rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
        fsk_set_synchronised();
        rec_auto_record_step(EV_DWELL_TIMER);
        EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_AFTER_SYNC);
        EXPECT_EQ(rec_listen_state(), frames);
        // The step has to start the dwell again while it waits, or no further event would come to
        // end the listening.
        EXPECT_TRUE(timer_running(EV_DWELL_TIMER));
        EXPECT_EQ(rec_is_recording(), frames == 3);
        rec_auto_record_step(EV_DWELL_TIMER);
        EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_AFTER_SYNC);
        // The lost sync is applied before the next dwell event, which then finds no frame in
        // progress and ends the listening.
        fsk_demodulator().reset_sync();  // the frame has ended
        fsk_apply_requests();
        rec_auto_record_step(EV_DWELL_TIMER);
        EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
        EXPECT_EQ(rec_listen_state(), 0);
        EXPECT_FALSE(rec_is_recording());
    }
    // A receiver that never loses sync does not hold the station for ever.
    listen_here();
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    fsk_set_synchronised();
    int waits = 0;
    // The bound of 1,000 keeps the test from looping for ever if the station is never released.
    while (ale_link_state() == ST_PAUSE_SCAN_AFTER_SYNC && waits < 1000) {
        rec_auto_record_step(EV_DWELL_TIMER);
        ++waits;
    }
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    // 120 waits of 500 ms make 60 s and the 121st event ends it. The two waits in each round above
    // must not count towards this total.
    EXPECT_EQ(waits, 121);  // 60 s in half seconds, then the end
    fsk_demodulator().reset_sync();
}

TEST_F(AutoRecorder, DisabledRecorderStillListensForTheListenTime) {
    rec_disable();
    for (int i = 0; i < 3; ++i) rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(rec_listen_state(), 3);
    // With no recording to limit, the third frame sets the dwell to the configured listen time
    // instead of the recorder's maximum.
    EXPECT_EQ(dwell_ms(), db_listen_time_ms());
    EXPECT_FALSE(rec_is_recording());
    EXPECT_EQ(con_status().recording, "");
    EXPECT_EQ(files(), 0);
}

TEST_F(AutoRecorder, NothingHappensWithListenCallsOffOrInAnotherState) {
    db_config()->listen_calls = 0;
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(rec_listen_state(), 0);
    EXPECT_FALSE(timer_running(EV_DWELL_TIMER));
    // The option is turned on again so that the second half fails to listen because of the link
    // state alone.
    db_config()->listen_calls = 1;
    ale_ctrl().link_state = ST_PAUSE_SCAN_LISTEN;
    rec_auto_record_step(EV_FRAME_NOT_FOR_ME);
    EXPECT_EQ(rec_listen_state(), 0);
    EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_LISTEN);
}

}  // namespace
