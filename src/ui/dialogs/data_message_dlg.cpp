#include "ui/dialogs/data_message_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ale/aqc/aqc.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/db.h"
#include "ui/dialogs/dlg_common.h"

CDataMessageDlg::CDataMessageDlg(QWidget* parent, const QString& title, int text_max, int to_max)
    : QDialog(parent), text_max_(text_max), to_max_(to_max) {
    dlg_open_with_first_field(this);
    setWindowTitle(title);
    auto* top = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel("TO:"));
    to_box_ = new QComboBox;
    to_box_->setEditable(true);
    to_box_->setInsertPolicy(QComboBox::InsertAlphabetically);
    to_box_->lineEdit()->setValidator(new DlgUpperCaseValidator(to_box_));
    if (to_max > 0) to_box_->lineEdit()->setMaxLength(to_max);
    to_box_->setMinimumWidth(160);
    head->addWidget(to_box_);
    mode_group_ = new QButtonGroup(this);
    arq_ = new QRadioButton("ARQ");
    brd_ = new QRadioButton("BRD");
    mode_group_->addButton(arq_, 0);
    mode_group_->addButton(brd_, 1);
    head->addWidget(arq_);
    head->addWidget(brd_);
    terminate_ = new QCheckBox("Terminate when done");
    head->addWidget(terminate_);
    head->addStretch(1);
    top->addLayout(head);

    text_edit_ = new QPlainTextEdit;
    text_edit_->setTabChangesFocus(true);
    text_edit_->setMinimumSize(480, 220);
    top->addWidget(text_edit_, 1);

    button_row_ = new QHBoxLayout;
    button_row_->addStretch(1);
    ok_ = new QPushButton("OK");
    cancel_ = new QPushButton("Cancel");
    // Enter in the text starts a new line; it never presses OK.
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    button_row_->addWidget(ok_);
    button_row_->addWidget(cancel_);
    top->addLayout(button_row_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool CDataMessageDlg::DoDataExchange(bool save) {
    if (!save) {
        text_edit_->setPlainText(text_);
        if (!to_.isEmpty()) to_box_->setEditText(to_);
        mode_group_->setExclusive(false);
        arq_->setChecked(mode_index_ == 0);
        brd_->setChecked(mode_index_ == 1);
        mode_group_->setExclusive(true);
        terminate_->setChecked(terminate_on_ != 0);
        return true;
    }
    text_ = text_edit_->toPlainText();
    if (text_max_ >= 0 && !dlg_exchange_max_chars(this, text_edit_, text_, text_max_)) return false;
    to_ = to_box_->currentText();
    if (to_max_ >= 0 && !dlg_exchange_max_chars(this, to_box_, to_, to_max_)) return false;
    mode_index_ = mode_group_->checkedId();
    terminate_on_ = terminate_->isChecked() ? 1 : 0;
    return true;
}

void CDataMessageDlg::ale_message_init(const AleDataKind& kind) {
    if (!ale_is_linked() && db_aqc_mode()) {
        dlg_message_box(this, kind.aqc_warning, kind.aqc_caption, DLG_BOX_ERROR);
        ok_->setEnabled(false);
    }
    dlg_fill_destinations(to_box_);
    to_ = to_box_->currentText();
    mode_index_ = kind.get_mode() == 1 ? 0 : 1;
    DoDataExchange(false);
}

void CDataMessageDlg::ale_message_ok(const AleDataKind& kind) {
    if (!DoDataExchange(true)) return;
    if (text_.isEmpty() || to_.isEmpty()) {
        accept();
        return;
    }
    const QByteArray to = dlg_station_text(to_);
    if (mode_index_ == 0) {
        aqc_set_ack_flag(1);
        kind.set_arq();
    } else {
        aqc_set_ack_flag(0);
        kind.set_broadcast();
    }
    aqc_set_inlink_flag(1);
    ale_tx_set_data_source(to.constData());
    if (ale_is_idle()) {
        dlg_log_line(kind.idle_line);
        ale_set_tis_termination();
        // The queued message goes out once the link stands.
        ale_call_individual(to.constData(), "");
    }
    if (ale_is_linked()) dlg_log_line(db_aqc_mode() ? kind.aqc_linked_line : kind.linked_line);
    kind.set_bearer();
    ale_send_text_block(dlg_station_text(text_ + "\n").constData(), 0);
    ale_set_clear_after_transfer(terminate_on_);
    accept();
}
