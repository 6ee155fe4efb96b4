// The sound card found by its name: the lookup among the system's devices,
// and the sound card's open with the platform's device list faked as a
// machine where a USB card plugged in has moved the numbers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ale/coding/ale_word.h"
#include "audio/snd.h"
#include "audio/snd_devices.h"
#include "core/con.h"
#include "core/db.h"
#include "platform/plat_audio.h"
#include "platform/plat_audio_devices.h"
#include "platform/plat_notice.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

std::vector<PlatAudioDeviceInfo> devices(std::initializer_list<std::pair<int, const char*>> list) {
    std::vector<PlatAudioDeviceInfo> out;
    for (const auto& [number, name] : list) {
        PlatAudioDeviceInfo d;
        d.number = number;
        d.name = name;
        d.mono16_44k = true;
        out.push_back(d);
    }
    return out;
}

TEST(SoundDeviceByName, FindsTheNamedDeviceWhereverItsNumberMoved) {
    const auto machine = devices({{0, "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
                                  {1, "USB Audio CODEC: - (hw:1,0)"},
                                  {2, "Logitech USB Headset: Audio (hw:2,0)"},
                                  {3, "Logitech USB Headset: Audio (hw:3,0)"},
                                  {4, "pulse"},
                                  {5, "default"}});
    struct Case {
        const char* name;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {"USB Audio CODEC: - (hw:1,0)", 1, "the same name"},
        {"USB Audio CODEC: - (hw:2,0)", 1, "its card number moved"},
        {"pulse", 4, "a name without ALSA numbers"},
        {"Logitech USB Headset: Audio (hw:3,0)", 3, "two cards alike: the exact name picks one"},
        {"Logitech USB Headset: Audio (hw:5,0)", kPlatAudioNoDevice, "two cards alike and neither named so"},
        {"USB Audio CODEC: - (hw:1,1)", 1, "another device number of the card"},
        {"USB Audio CODEC", kPlatAudioNoDevice, "a shorter name is another device"},
        {"puls", kPlatAudioNoDevice, "no device of that name"},
        {"pulse (hw:0,0)", kPlatAudioNoDevice, "numbers are only ignored on names that have them"},
        {"", kPlatAudioNoDevice, "no name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat_audio_find_device(machine, c.name), c.expected) << c.name << ": " << c.why;
    }
}

std::string read_file(const char* path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The station's sound card over the stream backend (which opens device 0
// and the default device, -1, only), in a station folder of its own, with
// the device lists of a machine on which the named input card is device 0.
class SoundDeviceOpen : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, rx_), 0);
        plat_audio_use_stream(rx_[0], -1, false);
        plat_set_notice_handler([](const std::string&) {});  // the output has no stream
        plat_audio_set_device_lister([](PlatAudioDirection direction) {
            if (direction == PLAT_AUDIO_OUTPUT) return devices({{0, "HDA Intel PCH: ALC892 Analog (hw:1,0)"}});
            return devices({{0, "USB Audio CODEC: - (hw:0,0)"}, {3, "HDA Intel PCH: ALC892 Analog (hw:1,0)"}});
        });
    }
    void TearDown() override {
        snd_close();
        plat_audio_set_device_lister(nullptr);
        plat_set_notice_handler(nullptr);
        plat_audio_use_environment();
        for (int fd : rx_) close(fd);
    }
    void write_names(const char* text) {
        std::ofstream f(kSndDeviceNameFile);
        f << text;
    }

    ScopedWorkDir dir_{"snd_devices"};
    RecordingConsole console_;
    int rx_[2] = {-1, -1};
};

TEST_F(SoundDeviceOpen, StoredNameOpensTheCardAtItsNewNumber) {
    // Stored as device 3 when it was the USB card at ALSA card 2; a card
    // plugged in since made it device 0, card 0.
    write_names("input 3 USB Audio CODEC: - (hw:2,0)\n");
    db_config()->wave_in_device = 3;
    snd_open();
    EXPECT_TRUE(snd_input_open());
    EXPECT_EQ(db_config()->wave_in_device, 0) << "the card's new number is stored";
    EXPECT_EQ(read_file(kSndDeviceNameFile), "input 0 USB Audio CODEC: - (hw:0,0)\n");
    EXPECT_NE(con_log_text().find("Soundcard Input: \"USB Audio CODEC: - (hw:2,0)\" is now device 0 (was 3)"),
              std::string::npos)
        << con_log_text();
}

TEST_F(SoundDeviceOpen, CardThatIsAwayKeepsItsNameForWhenItIsBack) {
    write_names("input 3 Behringer UCA202: USB Audio (hw:4,0)\n");
    db_config()->wave_in_device = 3;
    snd_open();
    // Device 3 fails on this backend, so the default device takes over,
    // as it does for any device that does not open; the name stays.
    EXPECT_TRUE(snd_input_open());
    EXPECT_EQ(db_config()->wave_in_device, -1);
    EXPECT_EQ(read_file(kSndDeviceNameFile), "input 3 Behringer UCA202: USB Audio (hw:4,0)\n");
    EXPECT_NE(con_log_text().find("Soundcard Input: \"Behringer UCA202: USB Audio (hw:4,0)\" is not connected; "
                                  "device 3 tried"),
              std::string::npos)
        << con_log_text();
}

TEST_F(SoundDeviceOpen, NumberChosenSinceStandsAndItsNameIsRecorded) {
    // The file pairs another number with a name: the dialog chose device 0
    // since, and that choice is kept, with the output's line untouched.
    write_names("output 7 Some Output\ninput 3 HDA Intel PCH: ALC892 Analog (hw:1,0)\n");
    db_config()->wave_in_device = 0;
    snd_open();
    EXPECT_TRUE(snd_input_open());
    EXPECT_EQ(db_config()->wave_in_device, 0);
    EXPECT_EQ(read_file(kSndDeviceNameFile), "input 0 USB Audio CODEC: - (hw:0,0)\noutput 7 Some Output\n");
}

TEST_F(SoundDeviceOpen, DeviceChosenAnewIsNotRedirectedByTheOldName) {
    // The card on file was away, so the default device took over; the
    // operator then picks device 0, whose number the file held for the card.
    write_names("input 0 Behringer UCA202: USB Audio (hw:4,0)\noutput 5 Speakers\n");
    snd_forget_device(PLAT_AUDIO_INPUT);
    EXPECT_EQ(read_file(kSndDeviceNameFile), "output 5 Speakers\n");
    db_config()->wave_in_device = 0;
    snd_open();
    EXPECT_TRUE(snd_input_open());
    EXPECT_EQ(db_config()->wave_in_device, 0);
    EXPECT_EQ(con_log_text().find("is not connected"), std::string::npos) << con_log_text();
    EXPECT_EQ(read_file(kSndDeviceNameFile), "input 0 USB Audio CODEC: - (hw:0,0)\noutput 5 Speakers\n");
}

TEST_F(SoundDeviceOpen, WithoutTheFileTheStoredNumberIsOpenedAndNamed) {
    db_config()->wave_in_device = 0;
    snd_open();
    EXPECT_TRUE(snd_input_open());
    EXPECT_EQ(db_config()->wave_in_device, 0);
    EXPECT_EQ(read_file(kSndDeviceNameFile), "input 0 USB Audio CODEC: - (hw:0,0)\n");
}

TEST_F(SoundDeviceOpen, DefaultDeviceAndDamagedLinesLeaveTheFileAlone) {
    const char* text = "input x broken\ninput 3\nsomething 1 else\n";
    write_names(text);
    db_config()->wave_in_device = -1;
    snd_open();
    EXPECT_TRUE(snd_input_open());
    EXPECT_EQ(db_config()->wave_in_device, -1);
    EXPECT_EQ(read_file(kSndDeviceNameFile), text);
}

}  // namespace
