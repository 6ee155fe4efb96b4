// File transfer: the block a file becomes, the limits, the call before a
// transfer, the request event, and the receiving side's checks, saving
// under "download/" and status answers.
#include "datalink/ftp.h"
#include "datalink/svc.h"

#include <gtest/gtest.h>

#include "ale/aqc/aqc.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/crc16.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "platform/plat_file.h"
#include "support/scratch.h"
#include "support/test_console.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Blocks the code under test hands to its sender, in order. SetUp clears it, and tests with
// several transfers clear it again before a step whose single answer they check.
std::vector<Bytes> g_sent;

// Stands in for the block sender: copies the block, since the pointer need not outlive the call,
// and returns 0. A broadcast flag other than 0 fails the running test.
int capture(const std::uint8_t* block, int length, int broadcast) {
    EXPECT_EQ(broadcast, 0);
    g_sent.emplace_back(block, block + length);
    return 0;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 24 key bytes; the literal adds a terminator, which set_cipher leaves out by copying exactly 24.
const char kKey[] = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10\x89\xAB\xCD\xEF\x01\x23\x45\x67";

class FtpTest : public ::testing::Test {
protected:
    // Gives the test an empty station: a private working folder, a database with one channel, own
    // address KLM and known station XYZ, then fresh queues, timers, link state and file-transfer
    // state.
    void SetUp() override {
        std::string tmpl = test_scratch_path("ftp_test_XXXXXX");
        // mkdtemp writes the chosen name over the X characters, so it needs the writable string,
        // and dir_ is taken only afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        old_cwd_ = fs::current_path();
        // The tested code uses relative paths such as "download/notes.bin", so the working folder
        // decides where files land. It belongs to the whole process; TearDown puts the old one
        // back.
        fs::current_path(dir_);
        fs::create_directory("download");

        db_reset_for_test();
        // The folder "none" is not created, so there is no database file to load and the records
        // come from the defaults and the calls below.
        db_set_file_name((dir_ / "none" / "ALE.DAT").c_str());
        db_load();
        db_default_all();
        db_clear_channels();
        ChannelRecord r{};
        r.in_use = 1;
        r.groups = 1;
        r.permission = kPermTxRx;
        r.rx_freq = r.tx_freq = 7001000;
        db_put_channel(&r, 1);
        db_set_channel_self(1, 0);
        db_put_own("KLM", 0);
        db_select_channel(1);
        OtherAddressRecord other{};
        // The record starts zeroed and the copy stops one short of its size, so the name stays
        // terminated.
        std::strncpy(other.name, "XYZ", sizeof other.name - 1);
        db_add_other(&other);

        evt_queue_create();
        // Events still queued from an earlier test would be counted by the tests that check the
        // queue.
        drain();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();

        ftp_reset_for_test();
        ftp_set_block_sender_for_test(capture);
        g_sent.clear();
    }
    // Undoes what outlives the fixture: the replaced sender, timers, queued events and the working
    // folder. The old folder is restored before dir_ is removed, so the process is not left in a
    // deleted one.
    void TearDown() override {
        ftp_set_block_sender_for_test(nullptr);
        timer_init_no_tick();
        drain();
        ale_flush_tx_queues();
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }

    // Empties the event queue until it returns null. The caller owns the returned events and must
    // pass them to evt_free, as drain does.
    static std::vector<ApiEvent*> drain_events() {
        std::vector<ApiEvent*> out;
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) out.push_back(ev);
        return out;
    }
    static void drain() {
        for (ApiEvent* ev : drain_events()) evt_free(ev);
    }
    // Replaces an existing file but makes no folder. The temporary stream closes at the end of the
    // statement, so the data is in the file before the caller goes on.
    static void write_file(const std::string& path, const Bytes& data) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // A missing file also reads as empty, so a test for an empty file must check separately that
    // it exists.
    static Bytes read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs the engine thread's handler as evt_dispatch does.
    static void send_file(const std::string& path, const char* destination = "XYZ") {
        ApiEvent* ev = evt_alloc(path.size());
        ev->type = API_FILE_TRANSFER;
        std::strcpy(ev->params[0], destination);
        ev->param_count = 1;
        // The length counts the characters of the path without the terminator, which is copied
        // along behind them; RequestPostsTheTransferOnlyForAKnownStation checks the same layout on
        // a posted event.
        ev->payload_length = static_cast<int>(path.size());
        std::memcpy(ev->payload(), path.c_str(), path.size() + 1);
        ftp_send_file(ev);
        // The handler does not take the event over, so it is freed here.
        evt_free(ev);
    }
    // A file block as the sender builds it, with its CRC.
    static Bytes file_block(const std::string& name, const Bytes& contents) {
        // Builds PID 0, the name, a zero byte, the contents and the CRC. Name "abcde" with
        // contents "HF\n" gives 1 + 5 + 1 + 3 + 2 = 12 bytes.
        Bytes b(name.begin(), name.end());
        b.insert(b.begin(), 0);
        b.push_back(0);
        b.insert(b.end(), contents.begin(), contents.end());
        int crc;
        crc16_init(&crc);
        // The CRC covers everything before it, the PID and the name included, so it must be taken
        // before its own two bytes are appended.
        crc16_block(b.data(), b.size(), &crc);
        b.push_back(static_cast<std::uint8_t>(crc >> 8));
        b.push_back(static_cast<std::uint8_t>(crc));
        return b;
    }
    // A status block is PID 1, the text and a zero byte. Unlike a file block it carries no CRC.
    static Bytes status_block(const std::string& text) {
        Bytes b(text.begin(), text.end());
        b.insert(b.begin(), 1);
        b.push_back(0);
        return b;
    }
    static void receive(const Bytes& b) { ftp_receive(b.data(), static_cast<int>(b.size())); }
    // The line printed after its time field.
    bool printed(const std::string& after_time) {
        for (const std::string& l : console_.lines()) {
            const std::size_t close = l.find(']');
            if (close != std::string::npos && l.compare(close + 1, std::string::npos, after_time) == 0) return true;
        }
        return false;
    }
    // The key is stored in both cases; the flag alone decides whether transfers are enciphered.
    // That lets a test switch the cipher off while the right key is still present.
    static void set_cipher(int on) {
        std::memcpy(db_config()->transfer_key, kKey, 24);
        db_config()->secure_transfer = on;
    }

    fs::path dir_, old_cwd_;
    // These two are built with the fixture, before SetUp runs, and last until after TearDown, so
    // console lines and pauses are recorded for the whole test.
    RecordingConsole console_;
    NoSleep no_sleep_;
};

TEST_F(FtpTest, FileBecomesOneBlockOfNameContentsAndCrc) {
    fs::create_directory("out");
    write_file("out/abcde", bytes_of("HF\n"));
    ale_force_linked();
    // Removes whatever events forcing the link queued, so the transfer starts with an empty queue.
    drain();
    send_file("out/abcde");
    ASSERT_EQ(g_sent.size(), 1u);
    const Bytes want = {
        0x00,                              // PID_FILE_DATA
        'a',  'b',  'c',  'd', 'e', 0x00,  // name without its folder, terminated
        'H',  'F',  '\n',                  // contents
        0x4A, 0xA7,                        // CRC-16 (binascii.crc_hqx, preset 0xFFFF), high byte first
    };
    EXPECT_EQ(g_sent[0], want);
    EXPECT_TRUE(printed("[LOCAL][SENDING] out/abcde\n"));
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));  // a link stands: no call
    EXPECT_EQ(db_get_dbm_mode(), 1);                           // DBM transfers set to ARQ
}

// Without a link the transfer does two things at once: it starts an individual call to the
// destination and already hands the block to the sender. The default destination XYZ is the
// station SetUp added.
TEST_F(FtpTest, NotLinkedCallsTheDestinationFirst) {
    write_file("abcde", bytes_of("x"));
    send_file("abcde");
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_STREQ(ale_tx_first_called(), "XYZ");
    ASSERT_EQ(g_sent.size(), 1u);  // queued for the link to come
    EXPECT_EQ(g_sent[0], file_block("abcde", bytes_of("x")));
}

// The limit applies to the whole block, not the file. The name "abcde" costs 6 bytes with its
// terminator, the PID 1 and the CRC 2, so the largest file under this name is 500,000 - 9 =
// 499,991 bytes.
TEST_F(FtpTest, BlockLimitOf500000Bytes) {
    struct Case {
        std::size_t file_bytes;
        bool sent;
        const char* refusal;
    };
    // The 499,995-byte file would need a block of 500,004 bytes and is refused. The number in the
    // refusal is the count of bytes read: reading stops at 500,000, so the 600,000-byte file is
    // reported with that figure.
    const Case cases[] = {
        {499990, true, nullptr},  // 1 + 6 + 499,990 + 2 = 499,999
        {499991, true, nullptr},  // exactly 500,000
        {499995, false, "[LOCAL][ERROR] FTP File too large > 499995 Transfer failed\n"},
        {600000, false, "[LOCAL][ERROR] FTP File too large > 500000 Transfer failed\n"},  // read only so far
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_bytes);
        g_sent.clear();
        write_file("abcde", Bytes(c.file_bytes, 0x5A));
        send_file("abcde");
        if (c.sent) {
            ASSERT_EQ(g_sent.size(), 1u);
            EXPECT_EQ(g_sent[0].size(), 1 + 6 + c.file_bytes + 2);
        } else {
            EXPECT_TRUE(g_sent.empty());
            EXPECT_TRUE(printed(c.refusal));
        }
    }
}

TEST_F(FtpTest, FileThatCannotBeReadSendsNothing) {
    fs::create_directory("folder");
    // Three ways to fail: no such file, a folder, which can be opened on POSIX but not read as a
    // file, and an empty path. The message joins the path straight on, with no space before it.
    for (const char* path : {"missing.txt", "folder", ""}) {
        SCOPED_TRACE(path);
        send_file(path);
        EXPECT_TRUE(printed(std::string("[LOCAL]Unable to open File") + path + "\n"));
    }
    EXPECT_TRUE(g_sent.empty());
    // The file must be read before a call is placed; otherwise the station would call for a
    // transfer that has nothing to send.
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
}

TEST_F(FtpTest, RequestPostsTheTransferOnlyForAKnownStation) {
    ftp_set_file_path("/home/op/report.txt");
    // NOBODY is not in the address table, so no event is posted, yet the name is still recorded as
    // the data source.
    ftp_set_destination("NOBODY");
    ftp_request_send();
    EXPECT_TRUE(drain_events().empty());
    EXPECT_STREQ(ale_tx_data_source(), "NOBODY");

    ftp_set_destination("XYZ");
    // Both flags are cleared first, so the ones read below can only have been set by the request.
    aqc_set_inlink_flag(0);
    aqc_set_ack_flag(0);
    ftp_request_send();
    EXPECT_EQ(aqc_inlink_flag(), 1);
    EXPECT_EQ(aqc_ack_flag(), 1);
    std::vector<ApiEvent*> events = drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, API_FILE_TRANSFER);
    EXPECT_EQ(events[0]->param_count, 1);
    EXPECT_STREQ(events[0]->params[0], "XYZ");
    EXPECT_EQ(std::string(events[0]->payload(), static_cast<std::size_t>(events[0]->payload_length)),
              "/home/op/report.txt");
    // The byte after the counted length must be zero, so the handler can also use the path as a C
    // string.
    EXPECT_EQ(events[0]->payload()[events[0]->payload_length], '\0');
    for (ApiEvent* ev : events) evt_free(ev);
}

// DBM is the choice after a reset. Selecting a transport also changes the link's data bearer: 2
// for FS1052 and 1 for DBM.
TEST_F(FtpTest, TransportChoiceSetsTheDataBearer) {
    EXPECT_EQ(ftp_transport(), FTP_TRANSPORT_DBM);
    ftp_select_fs1052();
    EXPECT_EQ(ftp_transport(), FTP_TRANSPORT_FS1052);
    EXPECT_EQ(ale_data_bearer(), 2);
    ftp_select_dbm();
    EXPECT_EQ(ftp_transport(), FTP_TRANSPORT_DBM);
    EXPECT_EQ(ale_data_bearer(), 1);
}

// A fresh station makes its folders at start: no folder made by hand.
TEST_F(FtpTest, AFreshStationReceivesIntoTheFolderItMadeAtStart) {
    // SetUp made this folder by hand; it is still empty, so a plain remove is enough.
    fs::remove("download");
    ASSERT_FALSE(fs::exists("download"));
    svc_make_folders();
    EXPECT_TRUE(fs::is_directory("download"));
    EXPECT_TRUE(fs::is_directory("email"));
    receive(file_block("fresh.txt", bytes_of("first file")));
    EXPECT_EQ(read_file("download/fresh.txt"), bytes_of("first file"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("OK download/fresh.txt"));

    // A folder that cannot be made is named on the console.
    fs::remove_all("email");
    { std::ofstream("email") << "a file in the way"; }
    svc_make_folders();
    bool named = false;
    for (const std::string& l : console_.lines())
        named = named || l.find("Cannot make the folder email: ") != std::string::npos;
    EXPECT_TRUE(named);
}

// The station's folder is synced once the folders made at start are in
// it (a crash then keeps them), once for both, and not when nothing was
// made; a sync that fails is named on the console.
TEST_F(FtpTest, TheStationFolderIsSyncedAfterItGainsAFolder) {
    std::vector<std::string> synced;
    int fail = 0;
    // The hook runs at the steps of the file layer: returning 0 lets the step go on, an errno
    // value makes it fail. Here only the folder sync is recorded or failed.
    plat_file_set_step_hook([&](PlatFileStep s, const std::string& path) {
        if (s != PlatFileStep::kSyncDir) return 0;
        // The suffix is added only if both folders exist at the moment of the sync, so the
        // recorded text proves the order as well as the number of syncs.
        synced.push_back(path + (fs::is_directory("download") && fs::is_directory("email") ? " after both" : ""));
        return fail;
    });
    for (const char* made : {"both", "email", "none"}) {
        SCOPED_TRACE(made);
        synced.clear();
        // "both" removes the two folders, "email" just that one, "none" neither. Removing a folder
        // that does not exist is no error, which the first round relies on.
        if (std::string(made) != "none") fs::remove_all("email");
        if (std::string(made) == "both") fs::remove_all("download");
        svc_make_folders();
        EXPECT_EQ(synced,
                  std::string(made) == "none" ? std::vector<std::string>{} : std::vector<std::string>{". after both"});
    }
    // With a failing sync the folder is still made and stays; the failure is only reported.
    fail = EIO;
    fs::remove_all("email");
    svc_make_folders();
    // The hook refers to local variables of this test, so it must be taken out before they go out
    // of scope.
    plat_file_set_step_hook(nullptr);
    EXPECT_TRUE(fs::is_directory("email"));
    bool named = false;
    for (const std::string& l : console_.lines())
        named =
            named || l.find("Cannot sync the station folder: " + std::string(std::strerror(EIO))) != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(FtpTest, ReceivedFileIsSavedUnderDownloadAndAnsweredOk) {
    // The zero byte inside the contents shows that only the first zero after the PID ends the
    // name; what follows is counted by length and kept unchanged.
    const Bytes contents = {'d', 'a', 't', 'a', 0x00, 0xFF, '\n'};
    receive(file_block("notes.bin", contents));
    EXPECT_EQ(read_file("download/notes.bin"), contents);
    EXPECT_TRUE(printed("[LOCAL][SAVED] download/notes.bin\n"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("OK download/notes.bin"));
    ASSERT_FALSE(no_sleep_.pauses().empty());
    // Only the last recorded pause is fixed here, so earlier ones would not fail the test.
    EXPECT_EQ(no_sleep_.pauses().back(), 5000);

    // An existing file of that name is replaced, as the sender expects.
    receive(file_block("notes.bin", bytes_of("second")));
    EXPECT_EQ(read_file("download/notes.bin"), bytes_of("second"));
}

// The name comes from the other station, so only its last part is used. Slash, backslash and a
// drive's colon all separate: "C:\dir\a.txt" becomes "a.txt". A last part that is empty, "." or
// "..", or that holds a control character, is refused, so "dir/.." fails although "dir" alone
// would be harmless.
TEST_F(FtpTest, ReceivedNamesNeverLeaveTheDownloadFolder) {
    struct Case {
        std::string sent;
        std::string saved;  // "" when refused
    };
    const Case cases[] = {
        {"..\\name.txt", "name.txt"},
        {"C:\\dir\\a.txt", "a.txt"},
        {"../../escape.txt", "escape.txt"},
        {"/etc/passwd", "passwd"},
        {"D:drive.txt", "drive.txt"},
        {".hidden", ".hidden"},
        {"with space.txt", "with space.txt"},
        {"..", ""},
        {"dir/..", ""},
        {".", ""},
        {"", ""},
        {"folder/", ""},
        {"bad\nname", ""},
        {"bad\x7Fname", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(ftp_safe_name(c.sent), c.saved);
        g_sent.clear();
        receive(file_block(c.sent, bytes_of("payload")));
        ASSERT_EQ(g_sent.size(), 1u);
        if (c.saved.empty()) {
            EXPECT_TRUE(printed("[LOCAL]FTP File open failure\n"));
            // The literal is split because F and A are hex digits and would otherwise be read as
            // part of the \x01 escape. The six bytes are the PID and "FAIL "; the text after them
            // is left open for refused names.
            EXPECT_EQ(g_sent[0].size() > 6 && std::memcmp(g_sent[0].data(),
                                                          "\x01"
                                                          "FAIL ",
                                                          6) == 0,
                      true);
        } else {
            EXPECT_EQ(read_file("download/" + c.saved), bytes_of("payload"));
            EXPECT_EQ(g_sent[0], status_block("OK download/" + c.saved));
        }
    }
    // Nothing was written outside the folder.
    std::vector<std::string> top;
    // The station's folder held only "download" at the start, so another entry here would be a
    // received file saved in the wrong place.
    for (const auto& e : fs::directory_iterator(".")) top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"download"});
}

TEST_F(FtpTest, SymbolicLinkInTheDownloadFolderIsNotFollowed) {
    write_file("target.txt", bytes_of("keep"));
    // The link has the name the block will ask for and points at a file outside the folder. The
    // transfer must fail rather than write through it, and the answer still gives the path.
    fs::create_symlink(dir_ / "target.txt", "download/link.txt");
    receive(file_block("link.txt", bytes_of("overwrite")));
    EXPECT_EQ(read_file("target.txt"), bytes_of("keep"));
    EXPECT_TRUE(printed("[LOCAL]FTP File open failure\n"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("FAIL download/link.txt"));
}

TEST_F(FtpTest, MissingDownloadFolderFailsAsAnOpenFailure) {
    // Receiving does not make the folder itself; that is done at start by svc_make_folders.
    fs::remove("download");
    receive(file_block("a.txt", bytes_of("x")));
    EXPECT_FALSE(fs::exists("download"));
    EXPECT_TRUE(printed("[LOCAL]FTP File open failure\n"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("FAIL download/a.txt"));
}

TEST_F(FtpTest, FileThatCannotBeWrittenWholeIsAnsweredFail) {
    // A file-size limit of 4 bytes makes the write stop short (EFBIG).
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignoring it turns
    // the event into a failed write that the receiver can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, because an unprivileged process could not raise a lowered
    // hard limit again. The limit covers every file the process writes, so it is restored right
    // after the reception, before the signal handler.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    receive(file_block("big.txt", bytes_of("more than four bytes")));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(printed("[LOCAL]FTP File write failure\n"));
    EXPECT_FALSE(printed("[LOCAL][SAVED] download/big.txt\n"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("FAIL download/big.txt"));
}

// A received file replaces the old one whole: the new contents go to a new
// file that is synced and renamed over it, so a reader of the old file (or
// a power cut) never sees it cut short. A write or sync that fails keeps
// the old file, leaves nothing temporary and is answered FAIL.
TEST_F(FtpTest, AReceivedFileReplacesTheOldOneWholeOrNotAtAll) {
    write_file("download/log.txt", bytes_of("old contents"));
    std::ifstream reader("download/log.txt", std::ios::binary);  // opened before the transfer
    std::vector<PlatFileStep> steps;
    // Matches no real step, so the first reception runs through without a failure.
    PlatFileStep fail_at = static_cast<PlatFileStep>(-1);
    plat_file_set_step_hook([&](PlatFileStep s, const std::string&) {
        steps.push_back(s);
        return s == fail_at ? EIO : 0;
    });
    receive(file_block("log.txt", bytes_of("new")));
    // The order matters: the data must be synced before the rename, or a power cut could leave the
    // final name on incomplete contents; the folder is synced last so that the rename itself is
    // kept.
    EXPECT_EQ(steps, (std::vector<PlatFileStep>{PlatFileStep::kCreate, PlatFileStep::kWrite, PlatFileStep::kSync,
                                                PlatFileStep::kRename, PlatFileStep::kSyncDir}));
    EXPECT_EQ(read_file("download/log.txt"), bytes_of("new"));
    // The stream still refers to the old file after the rename, so it reads the old contents. The
    // extra parentheses keep the line from being parsed as a function declaration.
    const std::string before_open((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(before_open, "old contents");  // never truncated in place
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("OK download/log.txt"));
    // All three failures come before the new file has taken the name, so "new" from the first
    // reception must survive each time. The folder listing shows that the temporary file was
    // removed too.
    for (PlatFileStep s : {PlatFileStep::kWrite, PlatFileStep::kSync, PlatFileStep::kRename}) {
        SCOPED_TRACE(static_cast<int>(s));
        fail_at = s;
        g_sent.clear();
        receive(file_block("log.txt", bytes_of("lost")));
        EXPECT_EQ(read_file("download/log.txt"), bytes_of("new"));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator("download")) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"log.txt"});
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0], status_block("FAIL download/log.txt"));
    }
    plat_file_set_step_hook(nullptr);
}

// A crash while a file is received leaves it under its temporary name; the
// start-up removes exactly those files. Received files of any name stay,
// also those that end in ".tmp", and no link or folder is touched.
TEST_F(FtpTest, FilesACrashLeftUnfinishedAreRemovedAtStartAndReceivedOnesStay) {
    // The name a transfer writes to until the file is whole.
    std::string unfinished;
    plat_file_set_step_hook([&](PlatFileStep s, const std::string& path) {
        // The path at the create step is the temporary one; the final name appears only with the
        // rename.
        if (s == PlatFileStep::kCreate) unfinished = path;
        return 0;
    });
    receive(file_block("report.txt", bytes_of("whole")));
    plat_file_set_step_hook(nullptr);
    EXPECT_EQ(unfinished, "download/report.txt:tmp");
    // These arrive as ordinary files although their names look temporary, because the marker is
    // ":tmp" and not ".tmp".
    for (const char* name : {"x.tmp", "x.tmp.1"}) receive(file_block(name, bytes_of(name)));
    // What crashes left: temporary names, the first and others taken beside
    // it. Names of other forms are no one's temporary files.
    const std::vector<std::string> left = {"report.txt:tmp", "report.txt:tmp.2", "x.tmp:tmp"};
    for (const std::string& name : left) write_file("download/" + name, bytes_of("part"));
    // Near misses that must stay: text straight after "tmp", a suffix that is not a number, and no
    // file name before the colon.
    for (const char* name : {"y:tmpz", "z:tmp.q", ":tmp"}) write_file(std::string("download/") + name, bytes_of(name));
    write_file("outside.txt", bytes_of("keep"));
    // Both have a fitting temporary name but are not regular files, so the name alone must not be
    // enough for removal.
    fs::create_symlink(dir_ / "outside.txt", "download/link:tmp");
    fs::create_directory("download/folder:tmp");
    ftp_remove_unfinished_files();
    // A set, because the order in which a folder is listed is not defined.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("download")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"report.txt", "x.tmp", "x.tmp.1", "y:tmpz", "z:tmp.q", ":tmp", "link:tmp",
                                            "folder:tmp"}));
    EXPECT_EQ(read_file("download/report.txt"), bytes_of("whole"));
    EXPECT_EQ(read_file("download/x.tmp"), bytes_of("x.tmp"));
    EXPECT_EQ(read_file("outside.txt"), bytes_of("keep"));
    for (const std::string& name : left)
        EXPECT_TRUE(
            printed("[LOCAL]FTP unfinished file download/" + name + " left by an interrupted transfer: removed\n"))
            << name;
}

TEST_F(FtpTest, DamagedOrShortBlocksFailTheCrc) {
    Bytes flipped = file_block("a.txt", bytes_of("contents"));
    // Index 8 lies in the contents: the PID is at 0, "a.txt" at 1 to 5, its terminator at 6, so 8
    // is the "o" of "contents". A CRC-16 detects every single-bit change.
    flipped[8] ^= 0x01;
    Bytes unterminated = {0, 'a', 'b'};  // a name with no terminator before the CRC
    int crc;
    // The CRC is correct for these bytes, so the missing terminator is the sole reason to refuse
    // the block.
    crc16_init(&crc);
    crc16_block(unterminated.data(), unterminated.size(), &crc);
    unterminated.push_back(static_cast<std::uint8_t>(crc >> 8));
    unterminated.push_back(static_cast<std::uint8_t>(crc));
    // The last two are too short: three bytes hold a PID and a CRC but no terminated name, and one
    // byte has no room for a CRC.
    const Bytes cases[] = {flipped, unterminated, Bytes{0, 0, 0xFF}, Bytes{0}};
    for (const Bytes& b : cases) {
        g_sent.clear();
        receive(b);
        ASSERT_EQ(g_sent.size(), 1u);
        // No name follows "FAIL ", unlike a failure to open or write, where the path is given.
        EXPECT_EQ(g_sent[0], status_block("FAIL "));
    }
    // One line for each of the four blocks, and nothing else printed.
    EXPECT_EQ(console_.lines().size(), 4u);
    EXPECT_TRUE(printed("[LOCAL]FTP CRC failure\n"));
    EXPECT_TRUE(fs::is_empty("download"));
}

TEST_F(FtpTest, EmptyFileArrivesEmpty) {
    // The block is 1 + 5 + 1 + 0 + 2 = 9 bytes; no contents between the terminator and the CRC is
    // valid.
    receive(file_block("empty", {}));
    EXPECT_TRUE(fs::exists("download/empty"));
    EXPECT_EQ(fs::file_size("download/empty"), 0u);
}

TEST_F(FtpTest, EncipheredTransferHidesEverythingButThePid) {
    set_cipher(1);
    write_file("secret.txt", bytes_of("the contents"));
    send_file("secret.txt");
    ASSERT_EQ(g_sent.size(), 1u);
    const Bytes block = g_sent[0];
    EXPECT_EQ(block[0], 0);
    // Enciphering keeps the length: 1 + 11 + 12 + 2 = 26 bytes either way, so the block limit is
    // the same with and without the cipher.
    EXPECT_EQ(block.size(), file_block("secret.txt", bytes_of("the contents")).size());
    const std::string text(block.begin(), block.end());
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(block, file_block("secret.txt", bytes_of("the contents")));

    // The other station with the same key saves it; its status goes back in
    // the clear.
    g_sent.clear();
    receive(block);
    EXPECT_EQ(read_file("download/secret.txt"), bytes_of("the contents"));
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("OK download/secret.txt"));

    // A station without the cipher fails the CRC.
    set_cipher(0);
    g_sent.clear();
    receive(block);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], status_block("FAIL "));
    EXPECT_TRUE(printed("[LOCAL]FTP CRC failure\n"));
}

// ftp_receive must decipher into storage of its own. The block is passed from a separate copy, so
// that a change made in place would show against the original.
TEST_F(FtpTest, CallerBufferIsLeftAsItWas) {
    set_cipher(1);
    write_file("a.txt", bytes_of("abc"));
    send_file("a.txt");
    ASSERT_EQ(g_sent.size(), 1u);
    const Bytes block = g_sent[0];
    Bytes copy = block;
    ftp_receive(copy.data(), static_cast<int>(copy.size()));
    EXPECT_EQ(copy, block);
    EXPECT_EQ(read_file("download/a.txt"), bytes_of("abc"));
}

// A status is logged as it came, the backslash included, and is not treated as a path. It is not
// answered either; otherwise two stations would go on answering each other's statuses.
TEST_F(FtpTest, StatusFromTheOtherStationIsLogged) {
    receive(status_block("OK download\\report.txt"));
    EXPECT_TRUE(printed("[REMOTE][TRANSFER] OK download\\report.txt\n"));
    // Without a terminator the length of the block ends the text.
    const Bytes unterminated = {1, 'F', 'A', 'I', 'L', ' '};
    receive(unterminated);
    EXPECT_TRUE(printed("[REMOTE][TRANSFER] FAIL \n"));
    receive(Bytes{7, 'x'});  // not a file-transfer PID
    // Two lines for two statuses: the block with PID 7 is dropped without a message or an answer.
    EXPECT_EQ(console_.lines().size(), 2u);
    EXPECT_TRUE(g_sent.empty());
}

}  // namespace
