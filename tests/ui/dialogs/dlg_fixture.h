// A station for the dialog tests: a fresh database with two channels, an
// own address and three other stations, the link protocol idle on the
// caller's thread (no engine thread, timers armed but never ticked), the
// API queue empty, the console recorded, and every message box recorded
// instead of shown.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/timer.h"
#include "platform/plat_time.h"
#include "support/test_console.h"
#include "ui/dialogs/dlg_common.h"
#include "ui/picture_check.h"  // last: Qt defines "slots"
#include "ui/ui_test_support.h"

// The API queue's events, oldest first (taken off the queue). Kept out of
// this header: the queue's header does not mix with Qt's keywords.
std::vector<ApiEvent*> dlg_test_take_events();
// The transmit item queues emptied.
void dlg_test_flush_tx_queues();
// The DTM and DBM queues made (once) and emptied; records in one of them
// (0 DTM text, 1 DTM binary, 2 DBM text, 3 DBM binary).
void dlg_test_reset_data_messages();
int dlg_test_data_ring_count(int ring);

struct RecordedBox {
    std::string text;
    std::string caption;
    int icon;
};

inline std::vector<RecordedBox>& dlg_test_boxes() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat_set_sleeper([](int) {});
        dlg_test_boxes().clear();
        dlg_set_message_hook([](QWidget*, const QString& text, const QString& caption, int icon) {
            dlg_test_boxes().push_back({text.toStdString(), caption.toStdString(), icon});
        });
        db_reset_for_test();
        db_file_ = dir_.path() + "/ALE.DAT";
        db_set_file_name(db_file_.c_str());
        db_load();
        db_default_all();
        db_clear_channels();
        for (int ch = 1; ch <= 2; ++ch) {
            ChannelRecord r{};
            r.in_use = 1;
            r.groups = 1;
            r.permission = kPermTxRx;
            r.rx_freq = r.tx_freq = 7000000 + ch * 1000;
            db_put_channel(&r, ch);
            db_set_channel_self(ch, 0);
        }
        db_put_own("KLM", 0);
        db_select_channel(1);
        for (const char* name : {"XYZ", "ABC", "MNO"}) add_other(name);

        evt_queue_create();
        drain_events();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        timer_init_no_tick();
        ale_tx_init();
        dlg_test_flush_tx_queues();
        dlg_test_reset_data_messages();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();
        drain_events();
    }
    void TearDown() override {
        dlg_set_message_hook(nullptr);
        // The next test of this process finds the station's own file name.
        db_set_file_name("ALE.DAT");
        timer_init_no_tick();
        drain_events();
        dlg_test_reset_data_messages();
        dlg_test_flush_tx_queues();
        plat_set_sleeper(nullptr);
    }

    static void add_other(const char* name) {
        OtherAddressRecord r{};
        std::strncpy(r.name, name, sizeof r.name - 1);
        db_add_other(&r);
    }
    static std::vector<ApiEvent*> take_events() { return dlg_test_take_events(); }
    static void drain_events() {
        for (ApiEvent* ev : take_events()) evt_free(ev);
    }
    // Events of one type taken off the API queue (the others are freed).
    static std::vector<ApiEvent*> take_events_of(int type) {
        std::vector<ApiEvent*> out;
        for (ApiEvent* ev : take_events()) {
            if (ev->type == type) out.push_back(ev);
            else evt_free(ev);
        }
        return out;
    }
    // Lines printed since the fixture started that hold the text.
    int lines_with(const std::string& text) {
        int n = 0;
        for (const auto& l : console_.lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    // Shows the dialog offscreen, checks what its picture shows a person
    // (saved when DLG_SHOT_DIR names a folder) and hides it.
    static void screenshot(QWidget* w, const std::string& name) {
        UI_EXPECT_GOOD_PICTURE(w, name);
        w->hide();
    }

    ScopedWorkDir dir_;
    std::string db_file_;
    RecordingConsole console_;
};
