// Helpers of the radio and sound-card dialog tests: a fresh station database in a working
// directory of its own, a console that records, pauses that advance the
// software timers instead of sleeping (so the paced CAT queue drains as on
// the air), the CAT port on a pseudo-terminal, and answers to the modal
// boxes a dialog opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ale_events.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "support/test_console.h"
#include "ui/picture_check.h"  // last: Qt defines "slots"
#include "ui/ui_test_support.h"

// Event handling of the tests (outside Qt's headers, whose "slots" macro
// the queue's header does not survive).
void dlg_test_run_ticks(int n, std::vector<int>* kept);
void dlg_test_take_events(std::vector<int>* kept);

// What a modal box showed, and the button the test pressed on it.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
};

// Presses `button` on the next message box that opens (polled from the
// event loop of the box itself), recording what it showed.
inline void answer_next_box(BoxSeen* seen, QMessageBox::StandardButton button = QMessageBox::Ok) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        if (QAbstractButton* b = box->button(button)) b->click();
        else box->reject();
        poll->deleteLater();
        poll->stop();
    });
    poll->start(5);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        console = std::make_unique<RecordingConsole>();
        evt_queue_create();
        take_events();
        timer_init_no_tick();
        // A fresh station (no "ALE.DAT" in the new working directory):
        // the defaults, loaded, so that a save writes the file.
        db_reset_for_test();
        db_load();
        db_select_channel(0);
        radio_queues_clear_for_test();
        radio_set_link_state_source(nullptr);
        radio_muted = 0;
        radio_ptt_state = 0;
        plat_set_sleeper([this](int ms) { run_ticks(ms / kTickMs); });
    }
    void TearDown() override {
        plat_set_sleeper(nullptr);
        if (pty_) {
            radio_cat_port().set_port_open(false);
            plat_serial_set_device(kPtyPort, "");
        }
        radio_queues_clear_for_test();
        take_events();
        console.reset();
    }

    // Puts the CAT port on a pseudo-terminal as serial port kPtyPort (the
    // options dialog takes port numbers 1 to 9) and opens it with settings.
    TestPty& cat_on_pty(const char* settings = "9600,N,8,1") {
        pty_ = std::make_unique<TestPty>();
        EXPECT_TRUE(pty_->ok());
        plat_serial_set_device(kPtyPort, pty_->slave_path());
        radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
        db_config()->radio_port = kPtyPort;
        radio_cat_port().set_comm_port(kPtyPort);
        radio_cat_port().set_settings(settings);
        EXPECT_TRUE(radio_cat_port().set_port_open(true)) << radio_cat_port().last_error();
        return *pty_;
    }
    // Everything the station wrote to the radio so far (the paced queue is
    // run down first).
    std::string wire(int wait_ms = 200) {
        run_ticks(30);
        std::vector<std::uint8_t> b = pty_->read(1, wait_ms);
        return std::string(b.begin(), b.end());
    }

    // Counts the tick down n times; expiries of the CAT queue's pacing run
    // as on the engine thread, other events are kept for the test.
    void run_ticks(int n) { dlg_test_run_ticks(n, &kept_); }
    // Types of the events posted (timer expiries aside), oldest first.
    std::vector<int> take_events() {
        dlg_test_take_events(&kept_);
        std::vector<int> out;
        out.swap(kept_);
        return out;
    }
    int lines_with(const std::string& text) {
        int n = 0;
        for (const std::string& l : console->lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    static constexpr int kPtyPort = 7;
    ScopedWorkDir dir_;
    std::unique_ptr<RecordingConsole> console;
    std::unique_ptr<TestPty> pty_;
    std::vector<int> kept_;
};

// Checks what the dialog's picture shows a person and saves it in the
// test's own folder for a look at its layout.
inline std::string save_dialog_shot(QWidget* dialog, const char* name) {
    UI_EXPECT_GOOD_PICTURE(dialog, std::string(name));
    std::string file = ui_picture_path(name);
    ui_save_picture(dialog->grab().toImage(), file);
    return file;
}
