// Helpers of the dialog tests: a fresh station database per test, and a
// driver for the modal dialogs and warning boxes that the dialogs open
// inside their own event loops.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "support/test_console.h"
#include "ui/dialogs/dlg_exchange.h"
#include "ui/picture_check.h"  // last: Qt defines "slots"
#include "ui/ui_test_support.h"

// Closes every warning box that opens (recording its text) and hands each
// next dialog to the next queued step, from inside that dialog's modal loop.
class ModalDriver {
public:
    ModalDriver() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    // The step for the next dialog to open (not a warning box).
    void then(std::function<void(QDialog*)> step) { steps_.push_back(std::move(step)); }
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Object names of the dialogs handed to steps, in order.
    const std::vector<std::string>& dialogs() const { return dialogs_; }

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            warnings_.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        auto* dlg = qobject_cast<QDialog*>(w);
        if (dlg == nullptr || dlg == current_.data()) return;
        current_ = dlg;
        dialogs_.push_back(dlg->objectName().toStdString());
        if (steps_.empty()) {
            dlg->reject();  // not expected: never leave a test hanging
            return;
        }
        auto step = std::move(steps_.front());
        steps_.pop_front();
        // Outside this timer's slot: a dialog the step opens runs its own
        // loop, in which this timer must fire again.
        QPointer<QDialog> target = dlg;
        QTimer::singleShot(0, dlg, [step = std::move(step), target] {
            if (target) step(target.data());
        });
    }

    QTimer timer_;
    QPointer<QDialog> current_;
    std::deque<std::function<void(QDialog*)>> steps_;
    std::vector<std::string> warnings_;
    std::vector<std::string> dialogs_;
};

class DlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        db_select_channel(0);
    }
    // Presses OK as the operator would.
    static void press_ok(ExchangeDialog& dlg) {
        QDialogButtonBox* box = dlg.buttons();
        if (box == nullptr) box = dlg.findChild<QDialogButtonBox*>();
        box->button(QDialogButtonBox::Ok)->click();
        QApplication::processEvents();
    }
    static void press_cancel(ExchangeDialog& dlg) {
        dlg.buttons()->button(QDialogButtonBox::Cancel)->click();
        QApplication::processEvents();
    }
    static void add_own(const char* name) {
        OwnAddressRecord r{};
        dlg_copy_field(r.name, name);
        ASSERT_NE(db_add_own(&r), nullptr) << name;
    }
    static OtherAddressRecord* add_other(const char* name, bool dynamic = false) {
        OtherAddressRecord r{};
        dlg_copy_field(r.name, name);
        r.dynamic = dynamic ? 1 : 0;
        return db_add_other(&r);
    }
    static void put_channel(int n, int rx, int tx, int groups = 1) {
        ChannelRecord r{};
        r.rx_freq = rx;
        r.tx_freq = tx;
        r.rx_mode = 1;
        r.tx_mode = 1;
        r.permission = kPermTxRx;
        r.groups = groups;
        db_put_channel(&r, n);
    }
    // Checks what the dialog's picture shows a person and saves it for the
    // eye; returns its path.
    static std::string shoot(QWidget& w, const char* name) {
        w.adjustSize();
        UI_EXPECT_GOOD_PICTURE(&w, std::string(name));
        std::string path = ui_picture_path("dlgtable-" + std::string(name));
        ui_save_picture(w.grab().toImage(), path);
        return path;
    }

    ScopedWorkDir dir_;
    RecordingConsole console_;
};
