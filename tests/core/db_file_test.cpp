// The station database image and its file "ALE.DAT": defaults, save and
// load, the CRC check, damaged files, LOAD DATABASE at run time, and an
// independent check of the byte layout by a Python script.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/db.h"
#include "core/db_age.h"
#include "db_fixture.h"

namespace {

bool any_line_contains(RecordingConsole& console, const std::string& text) {
    const auto lines = console.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

int run_format_script(const char* mode, const std::string& file) {
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "db_format_check.py").string();
    const std::string cmd = "python3 '" + script + "' " + mode + " '" + file + "'";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A few fields that show whether a loaded image came from the file.
void set_markers() {
    db_set_twa(4321);
    db_set_radio_model(7);
    db_put_own("MARK", 4);
    OtherAddressRecord o{};
    std::strcpy(o.name, "FRIEND");
    ASSERT_NE(db_add_other(&o), nullptr);
}

using DbFile = DbTest;

TEST_F(DbFile, MissingFileStartsWithDefaultsAndWritesNothing) {
    EXPECT_EQ(db_loaded(), 1);
    EXPECT_FALSE(file_exists(file_));
    const StationConfig& c = *db_config();
    EXPECT_EQ(c.twa_s, 180);
    EXPECT_EQ(c.radio_model, 118);
    EXPECT_STREQ(c.groups[0].label, "NO LABEL 0");
    EXPECT_STREQ(c.groups[15].label, "NO LABEL 15");
    EXPECT_STREQ(c.data_rate, "600S");
    for (int n = 0; n < kDbChannels; ++n) {
        const ChannelRecord& ch = *db_channel(n);
        ASSERT_EQ(ch.in_use, 0) << n;
        ASSERT_EQ(ch.rx_mode, 1) << n;
        ASSERT_EQ(ch.number, n & 0xFF) << n;
    }
    for (int k = 0; k < kDbKeySlots; ++k) {
        EXPECT_EQ(db_key(k)->levels, 1);
        EXPECT_EQ(db_key(k)->valid, 0);
    }
    const OtherAddressRecord& o = *db_other(42);
    EXPECT_EQ(o.index, 42);
    EXPECT_EQ(o.age, kAgeNever);
    EXPECT_EQ(o.cells[256].other, kLqaNoValue);
    EXPECT_EQ(o.cells[256].own_age, kAgeNever);
    EXPECT_EQ(db_current_channel(), 0);
    EXPECT_TRUE(console_.lines().empty());  // a first start is not an error

    // A save before loading has finished writes nothing, but clears tracing.
    db_reset_for_test();
    db_config()->trace[TRACE_EVENTS] = 1;
    db_save();
    EXPECT_FALSE(file_exists(file_));
    EXPECT_EQ(db_trace_events(), 0);
}

TEST_F(DbFile, SaveAndLoadRoundTrip) {
    set_markers();
    for (auto& t : db_config()->trace) t = 1;
    db_config()->fs1052.trace = 1;
    db_channel(5)->sound_countdown = 12;
    db_channel(5)->program = 0;
    db_save();
    ASSERT_TRUE(file_exists(file_));
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kDbImageSize));
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file holds keys
    EXPECT_FALSE(file_exists(file_ + ".tmp"));
    const auto first = read_bytes(file_);
    db_save();
    EXPECT_EQ(read_bytes(file_), first) << "saving twice without a change";

    db_set_twa(1);
    reload();
    EXPECT_EQ(db_get_twa(), 4321);
    EXPECT_EQ(db_get_radio_model(), 7);
    EXPECT_STREQ(db_own(4)->name, "MARK");
    EXPECT_NE(db_find_other("FRIEND"), nullptr);
    for (int t = 0; t < 6; ++t) EXPECT_EQ(db_config()->trace[t], 0);
    EXPECT_EQ(db_config()->fs1052.trace, 0);
    for (int n = 1; n < kDbChannels; ++n) {
        ASSERT_EQ(db_channel(n)->program, 1) << n;
        ASSERT_EQ(db_channel(n)->sound_countdown, 0) << n;
    }
}

TEST_F(DbFile, FailedSaveSaysSoAndKeepsTheOldFile) {
    set_markers();
    db_save();
    const auto good = read_bytes(file_);
    // The temporary file cannot be created where a folder stands.
    std::filesystem::create_directory(file_ + ".tmp");
    db_set_twa(1);
    db_save();
    EXPECT_TRUE(any_line_contains(console_, "DATABASE NOT SAVED"));
    EXPECT_EQ(read_bytes(file_), good);

    db_set_file_name((dir_ + "/no/such/folder/ALE.DAT").c_str());
    const auto before = console_.lines().size();
    db_save();
    EXPECT_GT(console_.lines().size(), before);
}

TEST_F(DbFile, SavesWhileTheEngineChangesRecordsStayConsistent) {
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        for (int i = 0; !stop.load(); ++i) {
            db_lqa_heard("K1ABC", i % 200, i % 31, (i * 7) % 31, i & 0xFF);
            db_set_motd(i % 2 ? "odd" : "even text");
        }
    });
    for (int k = 0; k < 20; ++k) {
        db_save();
        std::thread([] { db_save(); }).join();
    }
    stop = true;
    engine.join();
    reload();
    EXPECT_FALSE(file_exists(file_ + ".bad")) << "every saved file carries a matching CRC";
    EXPECT_NE(db_find_other("K1ABC"), nullptr);
}

TEST_F(DbFile, DamagedFileIsKeptAndDefaultsAreUsed) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<unsigned char>&);
    };
    const Case cases[] = {
        {"last 4 bytes changed", [](std::vector<unsigned char>& b) { b[b.size() - 1] ^= 0x5A; }},
        {"CRC right, upper bytes set", [](std::vector<unsigned char>& b) { b[b.size() - 2] = 1; }},
        {"one bit in the middle", [](std::vector<unsigned char>& b) { b[300000] ^= 0x01; }},
        {"short file", [](std::vector<unsigned char>& b) { b.erase(b.end() - 100, b.end()); }},
        {"long file", [](std::vector<unsigned char>& b) { b.push_back(0); }},
        {"empty file", [](std::vector<unsigned char>& b) { b.clear(); }},
    };
    set_markers();
    db_save();
    const auto good = read_bytes(file_);
    std::vector<std::vector<unsigned char>> kept;
    for (const auto& c : cases) {
        auto bad = good;
        c.damage(bad);
        write_bytes(file_, bad);
        reload();
        EXPECT_EQ(db_get_twa(), 180) << c.what;
        EXPECT_EQ(db_own(4)->in_use, 0) << c.what;
        EXPECT_EQ(db_find_other("FRIEND"), nullptr) << c.what;
        EXPECT_FALSE(file_exists(file_)) << c.what << ": loading writes no file";
        // Each damaged file is kept under a name of its own.
        const std::string name = kept.empty() ? file_ + ".bad" : file_ + ".bad." + std::to_string(kept.size());
        EXPECT_EQ(read_bytes(name), bad) << c.what << ": the damaged file is kept as " << name;
        EXPECT_TRUE(any_line_contains(console_, name)) << c.what;
        kept.push_back(bad);
    }
    // None overwrote an earlier one.
    EXPECT_EQ(read_bytes(file_ + ".bad"), kept[0]);
    EXPECT_EQ(read_bytes(file_ + ".bad.3"), kept[3]);
}

TEST_F(DbFile, SaveWritesThroughASymbolicLink) {
    // The station's folder links ALE.DAT to a file kept elsewhere.
    const std::string real_dir = dir_ + "/keep";
    std::filesystem::create_directory(real_dir);
    std::filesystem::create_symlink("keep/STATION.DAT", file_);
    set_markers();
    db_save();
    EXPECT_TRUE(std::filesystem::is_symlink(file_)) << "the link stays a link";
    EXPECT_TRUE(file_exists(real_dir + "/STATION.DAT"));
    EXPECT_FALSE(file_exists(real_dir + "/STATION.DAT.tmp"));
    reload();
    EXPECT_EQ(db_get_twa(), 4321) << "loaded through the link";
    db_set_twa(99);
    db_save();
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    reload();
    EXPECT_EQ(db_get_twa(), 99);
    // A damaged target is kept beside the target; the link stays for the
    // next save.
    auto bytes = read_bytes(real_dir + "/STATION.DAT");
    bytes[1000] ^= 1;
    write_bytes(real_dir + "/STATION.DAT", bytes);
    reload();
    EXPECT_EQ(read_bytes(real_dir + "/STATION.DAT.bad"), bytes);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    db_save();
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_TRUE(file_exists(real_dir + "/STATION.DAT"));
}

TEST_F(DbFile, TemporaryFileLeftByAKilledSaveIsRemovedAtStart) {
    set_markers();
    db_save();
    write_bytes(file_ + ".tmp", std::vector<unsigned char>(1000, 0xAA));
    reload();
    EXPECT_FALSE(file_exists(file_ + ".tmp"));
    EXPECT_TRUE(any_line_contains(console_, "ALE.DAT.tmp"));
    EXPECT_EQ(db_get_twa(), 4321) << "the good file is loaded";
}

// Every 32-bit field of a CRC-good image set to one byte pattern: 0x7F
// bytes make each int about 2^31, 0x80 bytes about -2^31.
TEST_F(DbFile, FieldsOutOfRangeAreBroughtIntoRangeAndNamed) {
    struct Expect {
        const char* name;  // as the console line names it
        std::int32_t (*get)();
        std::int32_t high, low;  // after loading the 0x7F and the 0x80 image
    };
    const Expect expect[] = {
        {"SCLC", [] { return db_config()->sclc; }, 256, 0},
        {"TWA", [] { return db_config()->twa_s; }, 2147483, 0},
        {"TXAL", [] { return db_config()->txal; }, 31, 0},
        {"RXAL", [] { return db_config()->rxal; }, 31, 0},
        {"MXAL", [] { return db_config()->mxal; }, 31, 0},
        {"SYNC VOTES", [] { return db_config()->sync_votes; }, 48, 0},
        {"FRAME ERRORS", [] { return db_config()->frame_errors; }, 3, 0},
        {"CALL ATTEMPTS", [] { return db_config()->call_attempts; }, 5, 1},
        {"LISTEN TIME", [] { return db_config()->listen_time_s; }, 86400, 1},
        {"RADIO MODEL", [] { return db_config()->radio_model; }, 118, 118},
        {"RADIO PORT", [] { return db_config()->radio_port; }, 9, 1},
        {"MODEM CARRIER", [] { return db_config()->modem_carrier_hz; }, 1200, 1200},
        {"FS1052 BYTES PER FRAME", [] { return db_config()->fs1052.bytes_per_frame; }, 1023, 56},
        {"FS1052 MINIMUM ARQ RATE", [] { return db_config()->fs1052.min_arq_rate; }, 150, 150},
        {"SCAN GROUP", [] { return db_config()->scan_group; }, 0, 0},
        {"BELLS", [] { return db_config()->bells; }, 1, 1},
        {"CHANNEL 5 TX AUDIO", [] { return db_channel(5)->tx_audio; }, 100, 0},
        {"CHANNEL 256 RX FREQUENCY", [] { return db_channel(256)->rx_freq; }, 1000000000, 0},
        {"CHANNEL 7 KEY", [] { return db_channel(7)->key_index; }, 0, 0},
        {"OTHER ADDRESS 3 TWR", [] { return db_other(3)->twr_ms; }, 2139062143, 0},
        {"KEY 2 LEVELS", [] { return db_key(2)->levels; }, 1, 1},
        {"AMD WRITE INDEX", [] { return db_amd_write_index(); }, 0, 0},
    };
    for (const unsigned char fill : {0x7F, 0x80}) {
        SCOPED_TRACE(fill);
        StationDatabase& img = db_image();
        std::memset(&img, fill, sizeof img);
        img.crc = db_image_crc(img);
        write_bytes(file_, std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&img),
                                                      reinterpret_cast<unsigned char*>(&img) + sizeof img));
        const std::size_t from = console_.lines().size();
        reload();
        const auto lines = console_.lines();
        auto line_since = [&](const std::string& text) {
            return std::any_of(lines.begin() + static_cast<long>(from), lines.end(),
                               [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        EXPECT_FALSE(file_exists(file_ + ".bad")) << "a good CRC: the file is used";
        for (const Expect& e : expect) {
            EXPECT_EQ(e.get(), fill == 0x7F ? e.high : e.low) << e.name;
            const bool changed = !(fill == 0x7F && std::string(e.name) == "OTHER ADDRESS 3 TWR");
            if (changed) {
                EXPECT_TRUE(line_since(std::string("* DATABASE ") + e.name + " WAS "))
                    << e.name << " changed without a line";
            }
        }
        // What the rest of the station sees is usable.
        EXPECT_GE(db_get_sclc(), 0);
        EXPECT_LE(db_get_sclc(), 256);
        EXPECT_LE(db_scan_dwell_ms(), 1000);
        EXPECT_LT(std::strlen(db_motd()), sizeof img.config.motd);
        // A second look finds nothing more to change.
        EXPECT_EQ(db_sanitize(img, false), 0);
    }
}

// One LQA cell of a default image damaged at a time: the values no cell
// can hold are reset field by field and the station's row gets one line;
// the values at the edges of what a cell holds are left alone.
TEST_F(DbFile, LqaCellsOutOfRangeAreResetWithOneLinePerStation) {
    enum Field { kOther, kOwn, kOtherAge, kOwnAge };
    struct Case {
        int station, channel;
        Field field;
        std::int32_t value, after;
    };
    const std::int32_t edge = 30 | (30 << 6) | (7 << 12);
    const Case cases[] = {
        {0, 0, kOther, edge, edge},
        {5, 3, kOther, kLqaNoBer | (kLqaNoSinad << 6), kLqaNoBer | (kLqaNoSinad << 6)},
        {5, 3, kOwn, kLqaBerF | (12 << 6), kLqaBerF | (12 << 6)},
        {0, 0, kOther, 31, kLqaNoBer},
        {99, 256, kOther, 48 | (20 << 6), kLqaNoBer | (20 << 6)},
        {42, 128, kOwn, 51 | (3 << 12), kLqaNoBer | (3 << 12)},
        {1, 1, kOther, 5 | (31 << 6), 5 | (kLqaNoSinad << 6)},
        {1, 255, kOwn, 5 | (50 << 6), 5 | (kLqaNoSinad << 6)},
        {7, 9, kOther, 0x8000 | 5, 5},
        {7, 9, kOwn, -1, kLqaNoValue},
        {99, 0, kOtherAge, 0, 0},
        {99, 0, kOtherAge, kAgeNever, kAgeNever},
        {99, 256, kOtherAge, -1, 0},
        {0, 17, kOwnAge, -2147483647 - 1, 0},
    };
    auto img = std::make_unique<StationDatabase>();
    for (const Case& c : cases) {
        std::memcpy(img.get(), &db_image(), sizeof *img);
        LqaCell& cell = img->other[c.station].cells[c.channel];
        std::int32_t* fields[] = {&cell.other, &cell.own, &cell.other_age, &cell.own_age};
        *fields[c.field] = c.value;
        const std::size_t from = console_.lines().size();
        const int changed = db_sanitize(*img, true);
        const bool out_of_range = c.after != c.value;
        SCOPED_TRACE("station " + std::to_string(c.station) + " channel " + std::to_string(c.channel) + " field " +
                     std::to_string(c.field) + " value " + std::to_string(c.value));
        EXPECT_EQ(*fields[c.field], c.after);
        EXPECT_EQ(changed, out_of_range ? 1 : 0);
        const auto lines = console_.lines();
        const std::string line =
            "* DATABASE OTHER ADDRESS " + std::to_string(c.station) + " LQA VALUES OUT OF RANGE: 1 RESET";
        EXPECT_EQ(lines.size() - from, out_of_range ? 1u : 0u);
        if (out_of_range && lines.size() > from) {
            EXPECT_NE(lines.back().find(line), std::string::npos) << lines.back();
        }
        const LqaCell& was = db_image().other[c.station].cells[c.channel];
        const std::int32_t defaults[] = {was.other, was.own, was.other_age, was.own_age};
        *fields[c.field] = defaults[c.field];
        EXPECT_EQ(std::memcmp(img->other, db_image().other, sizeof img->other), 0) << "nothing else is changed";
    }
}

TEST_F(DbFile, ImageSavedFromDefaultsLoadsWithoutAChange) {
    db_save();
    const std::size_t from = console_.lines().size();
    reload();
    const auto lines = console_.lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("* DATABASE "), std::string::npos) << lines[i];
    EXPECT_EQ(db_sanitize(db_image(), false), 0);
}

TEST_F(DbFile, Sgc2000WaitsForTheRadioBeforeAgeing) {
    db_set_radio_model(58);
    OtherAddressRecord o{};
    std::strcpy(o.name, "AGED");
    o.dynamic = 1;
    db_add_other(&o)->age = 10;
    db_image().last_age_time = static_cast<std::int32_t>(now_ - 3600);
    db_save();
    reload();
    EXPECT_EQ(db_channel(0)->in_use, 1);
    EXPECT_EQ(db_channel(0)->groups, 0x80);
    EXPECT_EQ(db_find_other("AGED")->age, 10);
}

TEST_F(DbFile, StartUpAgesByTheTimeOffAtMostTheLqaTimeout) {
    OtherAddressRecord o{};
    std::strcpy(o.name, "DYN");
    o.dynamic = 1;
    OtherAddressRecord* dyn = db_add_other(&o);
    dyn->age = 5;
    dyn->cells[4].other_age = 3;
    dyn->cells[4].own_age = kAgeNever;
    dyn->cells[0].other_age = 2;  // channel 0's cells are not aged
    std::strcpy(o.name, "STATIC");
    o.dynamic = 0;
    db_add_other(&o);  // age never: not aged
    db_config()->clock_age_min = 0;

    struct Case {
        const char* what;
        long long off_s;
        int added;
    };
    const Case cases[] = {
        {"three days off", 3LL * 24 * 3600, 180},
        {"90.5 minutes off", 90 * 60 + 30, 90},
        {"clock went back", -3600, 0},
    };
    for (const auto& c : cases) {
        dyn = db_find_other("DYN");
        dyn->age = 5;
        dyn->cells[4].other_age = 3;
        db_config()->clock_age_min = 0;
        db_image().last_age_time = static_cast<std::int32_t>(now_ - c.off_s);
        db_save();
        reload();
        dyn = db_find_other("DYN");
        ASSERT_NE(dyn, nullptr) << c.what << ": no station is dropped at start-up";
        EXPECT_EQ(dyn->age, 5 + c.added) << c.what;
        EXPECT_EQ(dyn->cells[4].other_age, 3 + c.added) << c.what;
        EXPECT_EQ(dyn->cells[4].own_age, kAgeNever) << c.what;
        EXPECT_EQ(dyn->cells[0].other_age, 2) << c.what;
        EXPECT_EQ(db_find_other("STATIC")->age, kAgeNever) << c.what;
        EXPECT_EQ(db_config()->clock_age_min, c.added) << c.what;
        EXPECT_EQ(db_image().last_age_time, static_cast<std::int32_t>(now_)) << c.what;
    }
}

TEST_F(DbFile, LoadDatabaseAtRunTimeTakesOnlyAGoodFile) {
    set_markers();
    db_save();
    const auto good = read_bytes(file_);

    db_set_twa(99);
    EXPECT_EQ(db_read_file(), 1);
    EXPECT_EQ(db_get_twa(), 4321) << "a good file replaces the live image";

    db_set_twa(99);
    auto bad = good;
    bad[1000] ^= 0xFF;
    write_bytes(file_, bad);
    EXPECT_EQ(db_read_file(), 0);
    EXPECT_EQ(db_get_twa(), 99) << "a damaged file leaves the live image";
    EXPECT_EQ(read_bytes(file_ + ".bad"), bad);
    EXPECT_TRUE(any_line_contains(console_, "NOT LOADED"));

    EXPECT_FALSE(file_exists(file_));
    EXPECT_EQ(db_read_file(), 0);
    EXPECT_EQ(db_get_twa(), 99) << "a missing file leaves the live image";
    EXPECT_FALSE(file_exists(file_)) << "and writes nothing";
    EXPECT_TRUE(any_line_contains(console_, "NOT FOUND"));
}

TEST_F(DbFile, IndicesAndTextsFromTheFileAreChecked) {
    StationDatabase& img = db_image();
    img.channels[3].self_index = 25;
    img.channels[3].key_index = 9;
    img.own[1].in_use = 1;
    std::memset(img.own[1].name, 'A', sizeof img.own[1].name);  // no NUL
    img.nets[2].in_use = 1;
    img.nets[2].member_count = 30;
    img.nets[2].self_slot = 40;
    img.nets[3].in_use = 1;
    img.nets[3].member_count = 2;
    img.nets[3].members[1] = 100;
    img.amd_write_index = 150;
    img.config.scan_group = 20;
    std::memset(img.config.motd, 'M', sizeof img.config.motd);
    db_save();
    reload();
    EXPECT_EQ(img.channels[3].self_index, 0);
    EXPECT_EQ(img.channels[3].key_index, 0);
    EXPECT_EQ(std::strlen(img.own[1].name), 15u);
    EXPECT_EQ(img.nets[2].member_count, 0);
    EXPECT_EQ(img.nets[2].self_slot, 0);
    EXPECT_EQ(img.nets[3].members[1], 0);
    EXPECT_EQ(db_amd_write_index(), 0);
    EXPECT_EQ(img.config.scan_group, 0);
    EXPECT_EQ(std::strlen(db_motd()), 91u);
}

TEST_F(DbFile, CrcFunctionsCoverTheWholeImageButTheField) {
    db_compute_crc();
    EXPECT_EQ(db_check_crc(), 1);
    const std::int32_t stored = db_image().crc;
    EXPECT_GE(stored, 0);
    EXPECT_LE(stored, 0xFFFF);
    db_image().channels[0].reserved1[0] ^= 1;  // reserved bytes count too
    EXPECT_EQ(db_check_crc(), 0);
    EXPECT_EQ(db_image().crc, stored) << "the check leaves the stored field";
    db_image().channels[0].reserved1[0] ^= 1;
    db_image().crc |= 0x10000;
    EXPECT_EQ(db_check_crc(), 0);
}

TEST_F(DbFile, ReadsAnImageBuiltByAnIndependentScript) {
    ASSERT_EQ(run_format_script("build", file_), 0);
    reload();
    ASSERT_EQ(db_get_twa(), 777) << "the script's image was not taken";
    const ChannelRecord& ch1 = *db_channel(1);
    EXPECT_EQ(ch1.in_use, 1);
    EXPECT_EQ(ch1.permission, 3);
    EXPECT_EQ(ch1.groups, 3);
    EXPECT_EQ(ch1.rx_mode, 0);
    EXPECT_EQ(ch1.key_index, 2);
    EXPECT_EQ(ch1.tx_freq, 7100500);
    EXPECT_EQ(ch1.rx_freq, 7100000);
    EXPECT_EQ(ch1.sound_countdown, 0);
    EXPECT_EQ(ch1.program, 1);
    EXPECT_EQ(db_channel(256)->rx_freq, 29000000);
    EXPECT_EQ(db_channel(0)->groups, 0x80);  // radio model 58
    EXPECT_EQ(db_find_own("OWN3"), db_own(3));
    EXPECT_EQ(db_my_address(), db_own(3));
    const OtherAddressRecord* far = db_find_other("FAR99");
    ASSERT_EQ(far, db_other(99));
    EXPECT_EQ(far->dynamic, 1);
    EXPECT_EQ(far->twr_ms, 3000);
    EXPECT_EQ(far->tt_ms, 1500);
    EXPECT_EQ(far->age, 42);
    EXPECT_EQ(far->last_channel, 9);
    EXPECT_EQ(lqa_ber(far->cells[256].other), 12);
    EXPECT_EQ(lqa_sinad(far->cells[256].other), 20);
    EXPECT_EQ(lqa_multipath(far->cells[256].other), 3);
    EXPECT_EQ(far->cells[256].other_age, 7);
    EXPECT_EQ(lqa_ber(far->cells[256].own), 5);
    EXPECT_EQ(far->cells[256].own_age, 8);
    const NetRecord* net = db_find_net("NET19");
    ASSERT_EQ(net, db_net(19));
    EXPECT_EQ(net->self_index, 3);
    EXPECT_EQ(net->member_count, 2);
    EXPECT_EQ(net->members[1], 99);
    EXPECT_EQ(net->self_member, 1);
    EXPECT_EQ(db_other_in_use(99), 1);
    EXPECT_EQ(db_own_in_use(3), 1);
    EXPECT_EQ(db_key(4)->key_high, 0x123456);
    EXPECT_EQ(static_cast<std::uint32_t>(db_key(4)->key_low), 0x789ABCDEu);
    EXPECT_EQ(db_key(4)->levels, 7);
    EXPECT_EQ(db_key(4)->valid, 1);
    const StationConfig& c = *db_config();
    EXPECT_EQ(c.scan_group, 1);
    EXPECT_STREQ(c.groups[1].label, "GROUP ONE");
    EXPECT_EQ(db_get_radio_model(), 58);
    EXPECT_EQ(c.transfer_key[0], 1);
    EXPECT_EQ(c.transfer_key[23], 24);
    EXPECT_STREQ(db_motd(), "HELLO WORLD");
    EXPECT_EQ(db_get_txal(), 17);
    EXPECT_EQ(db_recorder_enabled(), 1);
    Fs1052Parameters p{};
    db_get_fs1052_params(&p);
    EXPECT_EQ(p.min_arq_rate, 300);
    EXPECT_STREQ(db_data_rate_text(), "1200L");
    EXPECT_EQ(db_get_antenna_switch_type(), 2);
    EXPECT_EQ(db_amd_write_index(), 1);
    const AmdRecord& amd = db_amd_store()[0];
    EXPECT_EQ(amd.used, 1);
    EXPECT_EQ(amd.time, 1234567890);
    EXPECT_STREQ(amd.sender, "FAR99");
    EXPECT_STREQ(amd.text, "TEST MSG");
    EXPECT_EQ(amd.channel, 1);
    EXPECT_EQ(db_image().last_age_time, static_cast<std::int32_t>(kDbTestNow));
}

TEST_F(DbFile, SavedImageMatchesAnIndependentScript) {
    ChannelRecord ch{};
    ch.number = 7;
    ch.rx_freq = 14109000;
    ch.tx_freq = 14109500;
    ch.groups = 0x20;
    db_put_channel(&ch);
    ch.rx_freq = 28000000;
    db_put_channel(&ch, 256);
    ch = ChannelRecord{};
    db_put_channel(&ch);
    db_put_own("ABC", 2);
    OtherAddressRecord o{};
    std::strcpy(o.name, "XYZ");
    ASSERT_EQ(db_add_other(&o), db_other(0));
    db_key(1)->key_low = 0x01020304;
    db_key(1)->valid = 1;
    db_set_twa(4321);
    db_set_motd("saved by c++");
    db_set_data_rate_text("2400S");
    for (auto& t : db_config()->trace) t = 1;
    db_config()->fs1052.trace = 1;
    AmdRecord amd{};
    std::strcpy(amd.sender, "XYZ");
    std::strcpy(amd.text, "FROM THE TEST");
    amd.channel = 7;
    db_store_amd(&amd);
    db_age_by_minutes(0);  // stamps the time of the last ageing
    db_save();
    EXPECT_EQ(run_format_script("check", file_), 0);
}

}  // namespace
