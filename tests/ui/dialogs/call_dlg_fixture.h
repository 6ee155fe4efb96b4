// A station for the dialog tests: channels 1 to 3 callable in scan group
// 0, channel 9 in use in another group, own address KLM, the other
// stations XYZ, ABCD and ABCDEFGHI, the link controller in SCANNING
// STOPPED and the software timers stopped, so an armed call stays armed
// for the test to see. The message boxes of the dialogs are recorded
// instead of shown.
#pragma once

// Station headers before Qt: the ring queue has a field named "slots".
#include "ale/ale_test_settings.h"
#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_word.h"
#include "ale/frames/ale_frame.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "radio/radio.h"
#include "support/test_console.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/dialogs/call_dlg_common.h"
#include "ui/picture_check.h"  // last: Qt defines "slots"

struct CallDlgBox {
    std::string text;
    std::string caption;
};

// The boxes shown since the test began.
inline std::vector<CallDlgBox>& call_dlg_boxes() {
    static std::vector<CallDlgBox> boxes;
    return boxes;
}

class DlgFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings settings;
        settings.channel = 1;
        settings.apply();
        put_scan_channels(3);
        ChannelRecord other_group{};
        other_group.in_use = 1;
        other_group.groups = 2;
        other_group.permission = kPermTxRx;
        other_group.rx_freq = 9100000;
        other_group.tx_freq = 9200000;
        db_put_channel(&other_group, 9);
        db_put_own("KLM", 0);
        db_select_channel(1);
        for (const char* n : {"XYZ", "ABCD", "ABCDEFGHI"}) add_other(n);
        evt_queue_create();
        drain_api_queue();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
        ale_controller_init();
        radio_operator_call = 0;
        call_dlg_boxes().clear();
        dlg_set_message_hook([](QWidget*, const QString& text, const QString& caption, int) {
            call_dlg_boxes().push_back({text.toStdString(), caption.toStdString()});
        });
    }

    void TearDown() override {
        dlg_set_message_hook(nullptr);
        ale_set_event_sink(nullptr);
        timer_init_no_tick();
        drain_api_queue();
        ale_flush_tx_queues();
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
        ale_call_reset_for_test();
    }

    static OtherAddressRecord* add_other(const char* name) {
        OtherAddressRecord r{};
        std::string(name).copy(r.name, sizeof r.name - 1);
        return db_add_other(&r);
    }
    static void drain_api_queue() {
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    }
    static void set_aqc(int on) { db_config()->aqc_mode = on; }
    // Linked with these stations, LINKED IDLE.
    static void link_with(const std::vector<const char*>& names) {
        for (const char* n : names) ale_linked_add(n);
        ale_ctrl().link_state = ST_LINKED_IDLE;
    }

    // The texts of the items a transmit queue holds, oldest first.
    static std::vector<std::string> queued_texts(RingQueue* q) {
        std::vector<std::string> out;
        for (int i = 0; i < queue_count(q); ++i) {
            const auto* item = static_cast<const AleTxItem*>(queue_peek_at(q, i));
            out.emplace_back(item->type == ITEM_AMD_TEXT ? ale_item_text_of(item) : "<coded>");
        }
        return out;
    }
    static std::vector<std::string> called() {
        std::vector<std::string> out;
        out.reserve(static_cast<std::size_t>(ale_tx_called_count()));
        for (int i = 0; i < ale_tx_called_count(); ++i) out.emplace_back(ale_tx_called(i));
        return out;
    }
    // Lines printed that end with the bracketed tag, e.g. "[ALE NET CALL LINK]\n".
    int log_lines(const std::string& tag) {
        int n = 0;
        const std::string end = "[" + tag + "]\n";
        for (const auto& l : console.lines())
            n += l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0 && l[0] == '[';
        return n;
    }
    static std::vector<std::string> items(const QComboBox* box) {
        std::vector<std::string> out;
        out.reserve(static_cast<std::size_t>(box->count()));
        for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
        return out;
    }
    static void press_ok(CAleDialog& dlg) { dlg.ok_button()->click(); }

    // What the dialog's picture shows a person (saved when DLG_SHOT_DIR
    // names a folder).
    static void shot(QWidget& w, const char* name) {
        UI_EXPECT_GOOD_PICTURE(&w, std::string(name));
        w.hide();
    }

    RecordingConsole console;
    std::vector<CallDlgBox>& boxes = call_dlg_boxes();
};

inline const char* const kAqcOwnWarning =
    "OWN Address for the current GROUP/Channel must\n be 6 characters or less for AQC-ALE operation\n";
