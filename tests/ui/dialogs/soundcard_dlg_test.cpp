// "Soundcard Configure" with devices of the test's own, and the sound card
// on the stream backend, so that OK really closes and reopens it.
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "audio/snd.h"
#include "core/db.h"
#include "ui/dialogs/radio_dlg_test_support.h"
#include "ui/dialogs/soundcard_dlg.h"

namespace {

std::vector<PlatAudioDeviceInfo> test_devices(PlatAudioDirection direction) {
    if (direction == PLAT_AUDIO_INPUT) {
        return {{0, "Line card", true}, {1, "Old 8 kHz headset", false}, {2, "USB codec", true}};
    }
    return {{0, "Speakers", true}, {3, "HDMI", true}};
}

class SoundcardTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        CSoundcardDlg::set_device_source(test_devices);
        // The stream backend takes device 0 and the default: receive audio
        // from /dev/zero, transmit audio to /dev/null, in real time.
        rx_fd_ = ::open("/dev/zero", O_RDONLY);
        tx_fd_ = ::open("/dev/null", O_WRONLY);
        plat_audio_use_stream(rx_fd_, tx_fd_, true);
    }
    void TearDown() override {
        snd_close();
        plat_audio_use_environment();
        ::close(rx_fd_);
        ::close(tx_fd_);
        CSoundcardDlg::set_device_source(nullptr);
        DialogTest::TearDown();
    }
    static QStringList entries(const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    int rx_fd_ = -1;
    int tx_fd_ = -1;
};

TEST_F(SoundcardTest, ListsTheDevicesThatTakeTheFormatAndTheDefault) {
    db_config()->wave_in_device = 2;
    db_config()->wave_out_device = -1;
    CSoundcardDlg d;
    EXPECT_EQ(entries(d.input_device()), (QStringList{" Line card", " USB codec", " Default Device"}));
    EXPECT_EQ(entries(d.output_device()), (QStringList{" Speakers", " HDMI", " Default Device"}));
    EXPECT_EQ(d.input_device()->currentText(), " USB codec");
    EXPECT_EQ(d.output_device()->currentText(), " Default Device");
    // A stored device that is no longer offered leaves the list unchosen.
    db_config()->wave_in_device = 1;
    CSoundcardDlg other;
    EXPECT_EQ(other.input_device()->currentIndex(), -1);
}

TEST_F(SoundcardTest, ListsHoldAtMostTheirTablesWithTheDefaultLast) {
    CSoundcardDlg::set_device_source([](PlatAudioDirection) {
        std::vector<PlatAudioDeviceInfo> many;
        many.reserve(60);
        for (int i = 0; i < 60; ++i) many.push_back({i, "card " + std::to_string(i), true});
        return many;
    });
    CSoundcardDlg d;
    ASSERT_EQ(d.input_device()->count(), CSoundcardDlg::kMaxInputEntries);
    ASSERT_EQ(d.output_device()->count(), CSoundcardDlg::kMaxOutputEntries);
    EXPECT_EQ(d.input_device()->itemText(49), " Default Device");
    EXPECT_EQ(d.output_device()->itemText(48), " Default Device");
}

TEST_F(SoundcardTest, TheStreamBackendOffersOnlyTheDefaultDevice) {
    CSoundcardDlg::set_device_source(nullptr);  // the system's own lists
    EXPECT_TRUE(plat_audio_devices(PLAT_AUDIO_INPUT).empty());
    CSoundcardDlg d;
    EXPECT_EQ(entries(d.input_device()), QStringList{" Default Device"});
    EXPECT_EQ(entries(d.output_device()), QStringList{" Default Device"});
}

TEST_F(SoundcardTest, OkStoresTheChoicesAndRestartsTheSoundCard) {
    db_config()->wave_in_device = -1;
    db_config()->wave_out_device = 3;
    db_config()->rxal = 5;
    db_config()->txal = 10;
    db_config()->input_select = 0;
    EXPECT_FALSE(snd_output_open());
    CSoundcardDlg d;
    EXPECT_EQ(d.rx_level()->value(), 5);
    EXPECT_EQ(d.tx_level()->value(), 10);
    EXPECT_EQ(d.rx_level()->maximum(), 100);
    EXPECT_EQ(d.rx_level()->tickInterval(), 10);
    EXPECT_TRUE(d.line_in()->isChecked());
    EXPECT_FALSE(d.mic_in()->isChecked());
    d.input_device()->setCurrentIndex(0);   // " Line card", device 0
    d.output_device()->setCurrentIndex(2);  // " Default Device"
    d.rx_level()->setValue(70);
    d.tx_level()->setValue(35);
    d.mic_in()->click();
    EXPECT_FALSE(d.line_in()->isChecked());
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const StationConfig* c = db_config();
    EXPECT_EQ(c->wave_in_device, 0);
    EXPECT_EQ(c->wave_out_device, -1);
    // The mixer takes the percentages; the stored levels are 0..31.
    EXPECT_EQ(c->rxal, 31);
    EXPECT_EQ(c->txal, 31);
    EXPECT_EQ(c->input_select, 1);
    EXPECT_TRUE(snd_input_open());
    EXPECT_TRUE(snd_output_open());
    EXPECT_EQ(lines_with("Soundcard Input: stream rx"), 1);

    // Again, in the middle of reception: closed and opened once more.
    CSoundcardDlg again;
    EXPECT_TRUE(again.mic_in()->isChecked());
    again.line_in()->click();
    EXPECT_FALSE(again.mic_in()->isChecked());
    again.OnOK();
    EXPECT_EQ(lines_with("Soundcard Input: stream rx"), 2);
    EXPECT_EQ(db_config()->input_select, 0);
}

TEST_F(SoundcardTest, AnUnchosenListKeepsTheStoredDevice) {
    db_config()->wave_in_device = 0;
    CSoundcardDlg d;
    d.input_device()->setCurrentIndex(-1);
    d.OnOK();
    EXPECT_EQ(db_config()->wave_in_device, 0);
}

TEST_F(SoundcardTest, ADeviceThatDoesNotOpenFallsBackToTheDefault) {
    CSoundcardDlg d;
    d.output_device()->setCurrentIndex(1);  // " HDMI", device 3: the stream backend has no such device
    d.OnOK();
    EXPECT_EQ(db_config()->wave_out_device, -1);
    EXPECT_TRUE(snd_output_open());
}

TEST_F(SoundcardTest, CancelStoresNothing) {
    const StationConfig before = *db_config();
    CSoundcardDlg d;
    d.input_device()->setCurrentIndex(0);
    d.rx_level()->setValue(99);
    d.reject();
    EXPECT_EQ(std::memcmp(&before, db_config(), sizeof before), 0);
    EXPECT_FALSE(snd_output_open());
}

TEST_F(SoundcardTest, Screenshot) {
    CSoundcardDlg d;
    EXPECT_FALSE(QImage(QString::fromStdString(save_dialog_shot(&d, "dlg-soundcard"))).isNull());
}

}  // namespace
