#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/db.h"
#include "platform/plat_notice.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "support/scratch.h"
#include "support/work_dir.h"

namespace {

// The test plug-in, under a name that fits the 30-character setting: the
// build's copy when the build names one (linked into a short temporary
// directory), else built there from its source beside this file with the
// system's C compiler.
struct TempPlugin {
    std::string dir, file;
    ~TempPlugin() {
        if (!file.empty()) unlink(file.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

std::string plugin_path() {
    static TempPlugin temp;
    static std::string path;
    if (!path.empty()) return path;
    std::string dir = test_scratch_path("rdXXXXXX");
    if (mkdtemp(dir.data()) == nullptr) return "";
    std::string out = std::string(dir) + "/p.so";
    temp.dir = dir;
    temp.file = out;
#ifdef STATION_TEST_RADIO_PLUGIN
    if (symlink(STATION_TEST_RADIO_PLUGIN, out.c_str()) != 0) return "";
#else
    std::string source = __FILE__;
    source = source.substr(0, source.rfind('/') + 1) + "radio_dll_plugin.c";
    std::string cmd = "cc -shared -fPIC -O1 -o '" + out + "' '" + source + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
#endif
    path = out;
    return path;
}

using ConfigureFn = void (*)(const char*, int, int);
using LogFn = const char* (*)();

class RadioDll : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        path = plugin_path();
        ASSERT_FALSE(path.empty()) << "test plug-in not built";
        ASSERT_LT(path.size(), static_cast<std::size_t>(kRadioDllNameSize));
        handle = dlopen(path.c_str(), RTLD_NOW);
        ASSERT_NE(handle, nullptr) << dlerror();
        configure = reinterpret_cast<ConfigureFn>(dlsym(handle, "TestPluginConfigure"));
        log = reinterpret_cast<LogFn>(dlsym(handle, "TestPluginLog"));
        ASSERT_TRUE(configure && log);
        configure("4800,N,8,2", ';', 1);
        notices.clear();
        plat_set_notice_handler([this](const std::string& t) { notices.push_back(t); });
        cfg().radio_model = RADIO_MODEL_DLL;
        cfg().radio_port = 2;
        radio_set_dll_file_name(path.c_str());
    }
    void TearDown() override {
        plat_set_notice_handler(nullptr);
        radio_dll_reset_for_test();
        notices.clear();
        if (handle) dlclose(handle);
        RadioFixture::TearDown();
    }
    std::string calls() { return log(); }

    std::string path;
    void* handle = nullptr;
    ConfigureFn configure = nullptr;
    LogFn log = nullptr;
    std::vector<std::string> notices;
};

TEST_F(RadioDll, SetUpOrder) {
    radio_setup();
    EXPECT_EQ(calls().substr(0, 15), "3 4 5 6 10 8 2 ") << calls();  // then the set-up's PTT off
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(ports.cat->port_open());
    EXPECT_EQ(ports.cat->settings(), "4800,N,8,2");
    EXPECT_EQ(ports.cat->comm_port(), 2);
    EXPECT_EQ(radio_reply_terminators().first, ';');
    EXPECT_EQ(radio_reply_terminators().second, ';');
    ASSERT_FALSE(ports.cat->writes().empty());
    EXPECT_EQ(ports.cat->writes()[0], "START;") << "the library sends through the CAT queue";
    EXPECT_EQ(lines_with("[Radio Setup: DLL RADIO being initialized]\n"), 1);
}

TEST_F(RadioDll, TuneKeyReplyRelease) {
    radio_setup();
    radio_queues_clear_for_test();
    configure("4800,N,8,2", ';', 0);  // rejects every command: releases all the same

    ChannelRecord& ch = *db_channel(3);
    ch.in_use = 1;
    ch.permission = 3;
    ch.rx_freq = 7102000;
    ch.rx_mode = 1;
    radio_tune_channel(ch);
    EXPECT_EQ(calls(), "0:7102000/1 ");
    EXPECT_EQ(radio_queue_count(), 1);

    const char line[] = "FA7102000;\r;";  // 12 bytes, the terminator last
    radio_dispatch_reply(line, 12);
    EXPECT_EQ(calls(), "0:7102000/1 7:FA7102000;\r;(12) ");
    EXPECT_EQ(radio_queue_count(), 0) << "the callback released the command in flight";

    cfg().rts_ptt = 0;
    cfg().dtr_ptt = 1;  // keyed by DTR: no command 1, but command 2
    radio_ptt_on();
    radio_ptt_off();
    cfg().dtr_ptt = 0;
    radio_ptt_on();
    radio_release_at_exit();
    EXPECT_EQ(calls(), "0:7102000/1 7:FA7102000;\r;(12) 2 1 2 9 ");
}

TEST_F(RadioDll, MissingLibrary) {
    radio_set_dll_file_name("no_such_radio_plugin.so");
    radio_setup();
    EXPECT_EQ(notices, std::vector<std::string>{"Unable to load Radio DLL "});
    EXPECT_FALSE(ports.cat->port_open());
    EXPECT_FALSE(radio_dll_loaded());
    EXPECT_EQ(radio_dll_call(DLL_CMD_TUNE, nullptr), 0);
    radio_tune_channel(*db_channel(0));
    radio_release_at_exit();
    EXPECT_EQ(calls(), "");
    radio_setup();
    EXPECT_EQ(notices.size(), 2u) << "one notice per set-up";
}

TEST_F(RadioDll, SettingsTextIsCheckedBeforeUse) {
    struct Case {
        const char* settings;
        bool opens;
    };
    const Case cases[] = {
        {"19200,E,7,1", true},
        {"fast please", false},
        {"", false},
        {"9600,N,8,1,and a tail that runs past forty bytes", false},  // arrives without its NUL
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        configure(c.settings, '\r', 1);
        radio_setup();
        EXPECT_EQ(ports.cat->port_open(), c.opens) << c.settings;
        EXPECT_EQ(notices.size(), c.opens ? 0u : 1u) << c.settings;
        if (!c.opens) {
            EXPECT_EQ(calls(), "3 ") << c.settings;
        }
    }
}

// The station as it starts: the database loaded from its file.
void restart_station() {
    radio_dll_reset_for_test();
    db_reset_for_test();
    db_load();
}

TEST_F(RadioDll, RestartLoadsTheSameLibrary) {
    ScopedWorkDir dir("radio_dll_restart");
    db_set_file_name((dir.dir() / "ALE.DAT").c_str());
    restart_station();
    cfg().radio_model = RADIO_MODEL_DLL;
    radio_set_dll_file_name(path.c_str());  // the operator's choice in the dialog
    db_save();                              // at exit

    restart_station();
    EXPECT_EQ(cfg().radio_model, RADIO_MODEL_DLL);
    radio_setup();
    EXPECT_TRUE(radio_dll_loaded());
    EXPECT_TRUE(notices.empty()) << notices.front();
    EXPECT_EQ(radio_dll_file_name(), path);

    // A kept name that is not one (a control character) is not used.
    {
        std::FILE* f = std::fopen((dir.dir() / "DLLRADIO.TXT").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("bad\x01name.so\n", f);
        std::fclose(f);
    }
    restart_station();
    EXPECT_EQ(radio_dll_file_name(), "");
    EXPECT_EQ(lines_with("the radio library name is not valid"), 1);

    // Nothing is written before the database is loaded.
    radio_dll_reset_for_test();
    db_reset_for_test();
    std::filesystem::remove(dir.dir() / "DLLRADIO.TXT");
    radio_set_dll_file_name("other.so");
    EXPECT_FALSE(std::filesystem::exists(dir.dir() / "DLLRADIO.TXT"));
    db_set_file_name(nullptr);
}

TEST_F(RadioDll, RelativeNameComesFromTheWorkingDirectory) {
    std::string dir = path.substr(0, path.rfind('/'));
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    radio_dll_load(path.substr(path.rfind('/') + 1).c_str());
    bool loaded = radio_dll_loaded();
    ASSERT_EQ(chdir(old), 0);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(radio_dll_call(99, nullptr), 42);
}

}  // namespace
