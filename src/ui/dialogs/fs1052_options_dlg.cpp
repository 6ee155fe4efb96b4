#include "ui/dialogs/fs1052_options_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>
#include <cstdio>

#include "core/con.h"
#include "core/db.h"
#include "datalink/bridge.h"
#include "ui/dialogs/dlg_common.h"
#include "ui/ui_status.h"

namespace {

// Broadcast rates by their index (the modem mode index).
constexpr auto kBroadcastNames =
    std::to_array<const char*>({"75S", "75L", "150S", "150L", "300S", "300L", "600S", "600L", "1200S", "1200L", "2400S",
                                "2400L", "2400V", "4800S"});
static_assert(kBroadcastNames.size() == 14);
// The names the list offers, in this order.
constexpr const char* kBroadcastOffered[12] = {"75S",  "75L",  "150L",  "150S",  "300L",  "300S",
                                               "600L", "600S", "1200L", "1200S", "2400L", "2400S"};
constexpr int kMinRates[5] = {75, 150, 300, 600, 1200};
constexpr int kBroadcastRateMaxChars = 10;

// The ARQ-mode buttons: Fixed, Variable, Circuit.
constexpr int kArqModeOfButton[3] = {3, 0, 2};
// The interleave buttons: Long (600L), Short (600S).
constexpr int kStartModeOfButton[2] = {7, 6};

QString min_rate_text(int bps) { return QString("%1 BPS").arg(bps); }

std::string number_text(const char* prefix, int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, v);
    return buf;
}

}  // namespace

CFs1052OptionsDlg::CFs1052OptionsDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("FS-1052 Options");
    auto* top = new QVBoxLayout(this);

    negotiate_ = new QCheckBox("Negotiate Every Series");
    immediate_ = new QCheckBox("Immediate Mode");
    top->addWidget(negotiate_);
    top->addWidget(immediate_);

    auto* form = new QFormLayout;
    frame_size_ = new QLineEdit;
    retries_ = new QLineEdit;
    form->addRow("Frame Size", frame_size_);
    form->addRow("Retry Count", retries_);
    top->addLayout(form);

    auto* modes = new QHBoxLayout;
    auto* arq_box = new QGroupBox("ARQ Mode");
    auto* arq_lay = new QVBoxLayout(arq_box);
    arq_group_ = new QButtonGroup(this);
    const char* arq_labels[3] = {"Fixed", "Variable", "Circuit"};
    for (int i = 0; i < 3; ++i) {
        arq_[i] = new QRadioButton(arq_labels[i]);
        arq_group_->addButton(arq_[i], i);
        arq_lay->addWidget(arq_[i]);
    }
    arq_[2]->setEnabled(false);
    modes->addWidget(arq_box);

    auto* start_box = new QGroupBox("Interleave");
    auto* start_lay = new QVBoxLayout(start_box);
    start_group_ = new QButtonGroup(this);
    const char* start_labels[2] = {"Long Interleave", "Short Interleave"};
    for (int i = 0; i < 2; ++i) {
        start_[i] = new QRadioButton(start_labels[i]);
        start_group_->addButton(start_[i], i);
        start_lay->addWidget(start_[i]);
    }
    modes->addWidget(start_box);
    top->addLayout(modes);

    auto* brd_box = new QGroupBox("Broadcast Mode");
    auto* brd_form = new QFormLayout(brd_box);
    broadcast_rate_ = new QComboBox;  // not editable, not sorted
    for (const char* name : kBroadcastOffered) broadcast_rate_->addItem(name);
    broadcast_rate_->setCurrentIndex(-1);
    transmissions_ = new QLineEdit;
    brd_form->addRow("Datarate", broadcast_rate_);
    brd_form->addRow("Transmissions", transmissions_);
    top->addWidget(brd_box);

    auto* min_form = new QFormLayout;
    min_rate_ = new QComboBox;
    min_rate_->setEditable(true);
    min_rate_->setInsertPolicy(QComboBox::NoInsert);
    for (int bps : kMinRates) min_rate_->addItem(min_rate_text(bps));
    min_form->addRow("Minimum ARQ Datarate", min_rate_);
    top->addLayout(min_form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFs1052OptionsDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CFs1052OptionsDlg::DoDataExchange(bool save) {
    if (!save) {
        negotiate_->setChecked(negotiate_on_ != 0);
        immediate_->setChecked(immediate_on_ != 0);
        frame_size_->setText(QString::number(frame_size_value_));
        retries_->setText(QString::number(retry_value_));
        arq_group_->setExclusive(false);
        for (int i = 0; i < 3; ++i) arq_[i]->setChecked(i == arq_index_);
        arq_group_->setExclusive(true);
        start_group_->setExclusive(false);
        for (int i = 0; i < 2; ++i) start_[i]->setChecked(i == start_index_);
        start_group_->setExclusive(true);
        broadcast_rate_->setCurrentIndex(broadcast_rate_->findText(broadcast_rate_text_, Qt::MatchExactly));
        transmissions_->setText(QString::number(transmissions_value_));
        min_rate_->setEditText(min_rate_text_);
        return true;
    }
    long long v = 0;
    negotiate_on_ = negotiate_->isChecked() ? 1 : 0;
    immediate_on_ = immediate_->isChecked() ? 1 : 0;
    if (!dlg_exchange_int(this, frame_size_, 56, 1023, &v)) return false;
    frame_size_value_ = static_cast<int>(v);
    if (!dlg_exchange_int(this, retries_, 1, 100, &v)) return false;
    retry_value_ = static_cast<int>(v);
    arq_index_ = arq_group_->checkedId();
    start_index_ = start_group_->checkedId();
    broadcast_rate_text_ = broadcast_rate_->currentText();
    if (!dlg_exchange_max_chars(this, broadcast_rate_, broadcast_rate_text_, kBroadcastRateMaxChars)) return false;
    if (!dlg_exchange_int(this, transmissions_, 1, 50, &v)) return false;
    transmissions_value_ = static_cast<int>(v);
    min_rate_text_ = min_rate_->currentText();
    // The box takes only its own rates: a typed rate it does not offer
    // would be dropped without a word.
    if (min_rate_->findText(min_rate_text_, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        dlg_message_box(this,
                        QString("\"%1\" is not one of the choices: choose one from the list.").arg(min_rate_text_),
                        windowTitle(), DLG_BOX_WARNING);
        min_rate_->setFocus();
        if (min_rate_->lineEdit() != nullptr) min_rate_->lineEdit()->selectAll();
        return false;
    }
    return true;
}

void CFs1052OptionsDlg::OnInitDialog() {
    const Fs1052Parameters& p = db_config()->fs1052;
    immediate_on_ = p.immediate_mode == 1;
    negotiate_on_ = p.negotiate_mode == 1;
    switch (p.arq_mode) {
        case 0: arq_index_ = 1; break;
        case 2: arq_index_ = 2; break;
        case 3: arq_index_ = 0; break;
        default: arq_index_ = -1; break;  // BROADCAST has no button
    }
    start_index_ = p.start_mode == 6 ? 1 : p.start_mode == 7 ? 0 : -1;
    frame_size_value_ = p.bytes_per_frame;
    retry_value_ = p.retries;
    transmissions_value_ = p.broadcast_count;
    min_rate_text_ = min_rate_text(300);
    for (int bps : kMinRates)
        if (p.min_arq_rate == bps) min_rate_text_ = min_rate_text(bps);
    broadcast_rate_text_ = p.broadcast_rate >= 0 && p.broadcast_rate < 14
                               ? kBroadcastNames[static_cast<std::size_t>(p.broadcast_rate)]
                               : "";
    DoDataExchange(false);
}

int CFs1052OptionsDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CFs1052OptionsDlg::OnOK() {
    if (!DoDataExchange(true)) return;
    Fs1052Parameters p{};
    {
        CriticalLock hold(db_lock());
        Fs1052Parameters& s = db_config()->fs1052;
        s.immediate_mode = immediate_on_;
        s.negotiate_mode = negotiate_on_;
        if (arq_index_ >= 0 && arq_index_ < 3) s.arq_mode = kArqModeOfButton[arq_index_];
        if (start_index_ >= 0 && start_index_ < 2) s.start_mode = kStartModeOfButton[start_index_];
        s.bytes_per_frame = frame_size_value_;
        s.retries = retry_value_;
        for (int bps : kMinRates)
            if (min_rate_text_ == min_rate_text(bps)) s.min_arq_rate = bps;
        s.broadcast_count = transmissions_value_;
        for (int i = 0; i < 14; ++i) {
            if (broadcast_rate_text_ == kBroadcastNames[static_cast<std::size_t>(i)]) {
                s.broadcast_rate = i;
                ui_set_status_text(PANE_BROADCAST_RATE, ui_broadcast_rate_text(i));
            }
        }
        p = s;
    }
    bridge_set_parameters(p.immediate_mode, p.negotiate_mode, p.arq_mode, p.start_mode, p.bytes_per_frame, p.retries,
                          p.trace, p.broadcast_rate, p.broadcast_count, p.min_arq_rate);

    ui_set_status_text(PANE_BROADCAST_COUNT, number_text("BRDT=", p.broadcast_count));
    ui_set_status_text(PANE_IMMEDIATE, p.immediate_mode == 1 ? "I" : " ");
    ui_set_status_text(PANE_NEGOTIATE, p.negotiate_mode == 1 ? "N" : " ");
    switch (p.arq_mode) {
        case 0: ui_set_status_text(PANE_ARQ_MODE, "V"); break;
        case 2: ui_set_status_text(PANE_ARQ_MODE, "C"); break;
        case 3: ui_set_status_text(PANE_ARQ_MODE, "F"); break;
        default: break;
    }
    if (p.start_mode == 6) ui_set_status_text(PANE_START_MODE, "S");
    if (p.start_mode == 7) ui_set_status_text(PANE_START_MODE, "L");
    ui_set_status_text(PANE_MIN_RATE, number_text("MIN=", p.min_arq_rate));
    ui_set_status_text(PANE_FRAME_SIZE, number_text("FS=", p.bytes_per_frame));
    ui_set_status_text(PANE_RETRIES, number_text("RC=", p.retries));
    con_update_status();
    accept();
}

void dlg_open_fs1052_options(QWidget* parent) {
    CFs1052OptionsDlg dlg(parent);
    dlg.DoModal();
}
