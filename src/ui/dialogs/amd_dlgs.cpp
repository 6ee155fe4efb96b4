#include "ui/dialogs/amd_dlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/coding/amd_entry.h"
#include "ale/frames/amd.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/ale_events.h"

namespace {

constexpr int kAddressMax = 15;

// Bytes of the coded message: code 0 and code 1 are kept as 0x80 and
// 0x81, so that no byte of the string is 0.
constexpr char kSelectDict1 = static_cast<char>(0x80);
constexpr char kSelectDict2 = static_cast<char>(0x81);
constexpr char kBlank = ' ';
constexpr int kFirstControlCode = 2;
constexpr int kLastControlCode = 31;
constexpr int kFirstLineCode = 96;

}  // namespace

// ---- Send AMD Message ----------------------------------------------------------------

CSendAmdMessageDlg::CSendAmdMessageDlg(QWidget* parent) : CAleDialog(parent, "Send AMD Message") {
    auto* body = new QVBoxLayout;
    auto* top = new QFormLayout;
    address_ = dlg_make_address_box(this);
    top->addRow("Address ", address_);
    body->addLayout(top);
    auto* group = new QGroupBox("Message", this);
    auto* layout = new QVBoxLayout(group);
    text_ = new QLineEdit(group);
    text_->setMinimumWidth(420);
    layout->addWidget(text_);
    layout->addWidget(dlg_make_amd_count(text_, group));
    body->addWidget(group);
    set_body(body);

    if (ale_link_state() != ST_LINKED_IDLE && dlg_aqc_mode()) {
        text_->setEnabled(false);
        dlg_message_box(this, "Send AMD Message is not supported by AQC-ALE at linking", "AQC-ALE Send AMD Warning",
                        DLG_BOX_ERROR);
        ok_button()->setEnabled(false);
    }
    if (ale_is_idle()) {
        dlg_fill_sorted(address_, dlg_other_names());
    } else {
        const std::string first = dlg_first_linked();
        if (!first.empty()) {
            std::vector<std::string> lines{"@?@"};
            for (std::string& n : dlg_linked_names(1)) lines.push_back(std::move(n));
            dlg_fill_sorted(address_, lines);
        }
        address_->setEditText(QString::fromStdString(first));
    }
}

void CSendAmdMessageDlg::OnOK() {
    std::string address, text;
    if (!dlg_exchange_text(this, address_, kAddressMax, &address) || !dlg_exchange_amd_text(this, text_, &text)) return;
    if (text.empty()) return accept();
    // Idle, the text goes out as a call: without an address it would be
    // dropped, so the dialog keeps it and asks for one.
    if (ale_is_idle() && address.find_first_not_of(' ') == std::string::npos) {
        dlg_message_box(this, "Enter the address of the station to send the message to, or choose one from the list.",
                        windowTitle(), DLG_BOX_WARNING);
        address_->setFocus();
        return;
    }
    const bool aqc = dlg_aqc_mode();
    const bool linked = ale_link_state() == ST_LINKED_IDLE;
    const char* tag = aqc ? (linked ? "AQC-ALE AMD MESSAGE SENDING" : "AQC-ALE INDIVIDUAL CALL LINK")
                          : (linked ? "ALE AMD MESSAGE SENDING" : "ALE INDIVIDUAL CALL LINK");
    if (!ale_is_idle()) {
        if (address.empty()) address = "?@?";
        dlg_log_line(tag);
        aqc_set_inlink_flag(1);
        ale_set_tis_termination();
        ale_call_one_in_link(address.c_str(), text.c_str());
    } else if (!address.empty()) {
        dlg_log_line(tag);
        ale_set_tis_termination();
        ale_call_individual(address.c_str(), text.c_str());
    }
    accept();
}

// ---- Quick AMD Message ---------------------------------------------------------------

AmdEditBox::AmdEditBox(CQuickAmdDlg* dlg, QWidget* parent) : QLineEdit(parent), dlg_(dlg) {
    // The text is rewritten from the coded message after every change;
    // the operator changes it only key by key.
    setReadOnly(true);
}

void AmdEditBox::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Backspace) {
        dlg_->RemoveLastChar();
        return;
    }
    const QString t = e->text();
    const bool control_key = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
                             key == Qt::Key_Tab || key == Qt::Key_Backtab;
    if (!control_key && t.size() == 1 && t[0].unicode() >= 0x20 && t[0].unicode() < 0x7F) {
        dlg_->OnTypedChar(t[0].unicode());
        return;
    }
    QLineEdit::keyPressEvent(e);
}

CQuickAmdDlg::CQuickAmdDlg(QWidget* parent) : CAleDialog(parent, "Quick AMD Message") {
    auto* body = new QVBoxLayout;
    edit_ = new AmdEditBox(this, this);
    edit_->setMinimumWidth(560);
    body->addWidget(edit_);

    auto* lists = new QGridLayout;
    const char* captions[3] = {"Dictionary 0", "Dictionary 1", "Dictionary 2"};
    for (int d = 0; d < 3; ++d) {
        lists->addWidget(new QLabel(captions[d], this), 0, d);
        lists_[d] = new QListWidget(this);
        lists->addWidget(lists_[d], 1, d);
    }
    body->addLayout(lists);
    auto* undo = new QPushButton("Undo", this);
    undo->setAutoDefault(false);

    auto* addresses = new QGridLayout;
    add_ = dlg_make_address_box(this, false);
    delete_ = dlg_make_address_box(this, false);
    ack_ = new QCheckBox("Ack This", this);
    addresses_ = new QLabel(this);
    addresses_->setFrameShape(QFrame::Panel);
    addresses_->setFrameShadow(QFrame::Sunken);
    addresses_->setMinimumHeight(36);
    addresses_->setWordWrap(true);
    addresses->addWidget(new QLabel("Add Address", this), 0, 0);
    addresses->addWidget(add_, 0, 1);
    addresses->addWidget(undo, 0, 2);
    addresses->addWidget(new QLabel("Delete Address", this), 1, 0);
    addresses->addWidget(delete_, 1, 1);
    addresses->addWidget(ack_, 1, 2);
    addresses->addWidget(addresses_, 2, 0, 1, 3);
    body->addLayout(addresses);
    set_body(body);

    for (int code = kFirstControlCode; code <= kLastControlCode; ++code)
        lists_[0]->addItem(QString::fromStdString(amd_decode_char(code, nullptr)));
    for (int d = 1; d <= 2; ++d) {
        amd_select_dictionary(d);
        for (int code = kFirstLineCode; code < kFirstLineCode + kAmdDictionaryLines; ++code)
            lists_[d]->addItem(QString::fromStdString(amd_decode_char(code, nullptr)));
    }
    const std::vector<std::string> names = dlg_other_names();
    dlg_fill_sorted(add_, names);
    dlg_fill_sorted(delete_, names);

    connect(lists_[0], &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnDictionary0(lists_[0]->row(item)); });
    connect(lists_[1], &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnDictionary1(lists_[1]->row(item)); });
    connect(lists_[2], &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnDictionary2(lists_[2]->row(item)); });
    connect(undo, &QPushButton::clicked, this, [this] { OnUndo(); });
    connect(add_, &QComboBox::activated, this, [this](int i) {
        slots_.add(add_->itemText(i).toStdString());
        addresses_->setText(QString::fromStdString(slots_.text()));
    });
    connect(delete_, &QComboBox::activated, this, [this](int i) {
        slots_.remove(delete_->itemText(i).toStdString());
        addresses_->setText(QString::fromStdString(slots_.text()));
    });
}

QString CQuickAmdDlg::decoded_text() const { return edit_->text(); }

void CQuickAmdDlg::UpdateDecodedText() {
    const std::string text =
        amd_decode_text(reinterpret_cast<const std::uint8_t*>(coded_.data()), static_cast<int>(coded_.size()));
    edit_->setText(QString::fromStdString(text));
}

void CQuickAmdDlg::append(const std::string& bytes) {
    const std::string next = coded_ + bytes;
    const std::string text =
        amd_decode_text(reinterpret_cast<const std::uint8_t*>(next.data()), static_cast<int>(next.size()));
    if (text.size() > static_cast<std::size_t>(kDecodedMax)) return;
    coded_ = next;
    UpdateDecodedText();
}

void CQuickAmdDlg::OnTypedChar(int ch) {
    std::string bytes;
    if (amd_entry_key(bytes, ch)) append(bytes);
}

void CQuickAmdDlg::OnUndo() { RemoveLastChar(); }

void CQuickAmdDlg::RemoveLastChar() {
    if (!coded_.empty()) coded_.pop_back();
    UpdateDecodedText();
}

void CQuickAmdDlg::OnDictionary0(int i) {
    if (i < 0) return;
    append(std::string{static_cast<char>(kFirstControlCode + i), kBlank, kSelectDict1});
}

void CQuickAmdDlg::OnDictionary1(int i) {
    if (i < 0) return;
    std::string bytes;
    if (dictionary_ != 1) bytes += kSelectDict1;
    bytes += {static_cast<char>(kFirstLineCode + i), kBlank, kSelectDict1};
    append(bytes);
}

void CQuickAmdDlg::OnDictionary2(int i) {
    if (i < 0) return;
    std::string bytes;
    if (dictionary_ != 2) bytes += kSelectDict2;
    bytes += {static_cast<char>(kFirstLineCode + i), kBlank, kSelectDict1};
    append(bytes);
}

void CQuickAmdDlg::OnOK() {
    if (!coded_.empty() && !dlg_targets_callable(this, slots_)) return;
    ale_set_counted_message(1);
    if (!coded_.empty()) {
        const std::vector<std::string> targets = slots_.targets();
        std::vector<const char*> list;
        // NOLINTNEXTLINE(performance-inefficient-vector-operation): a few addresses, once per message.
        for (const std::string& t : targets) list.push_back(t.c_str());
        aqc_set_inlink_flag(1);
        aqc_send_message(list.data(), static_cast<int>(list.size()), coded_.c_str(), ack_->isChecked() ? 1 : 0);
    }
    accept();
}

void dlg_open_send_amd_message(QWidget* parent) {
    CSendAmdMessageDlg dlg(parent);
    dlg.exec();
}

void dlg_open_quick_amd(QWidget* parent) {
    CQuickAmdDlg dlg(parent);
    dlg.exec();
}
