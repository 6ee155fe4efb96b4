#include "ui/dialogs/call_dlg_common.h"

#include <QShowEvent>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <cctype>
#include <charconv>

#include "ui/dialogs/dlg_exchange.h"
#include <climits>
#include <cstdio>
#include <cstring>

#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/db.h"

namespace {

void refuse(QWidget* dlg, QLineEdit* edit, const QString& text) {
    dlg_message_box(dlg, text, QApplication::applicationName(), DLG_BOX_WARNING);
    edit->setFocus();
    edit->selectAll();
}

std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

}  // namespace

CAleDialog::CAleDialog(QWidget* parent, const QString& caption) : QDialog(parent) {
    setWindowTitle(caption);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);  // Enter acts on what was typed
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CAleDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    dlg_focus_first_field(this);
}

QPushButton* CAleDialog::ok_button() const { return buttons_->button(QDialogButtonBox::Ok); }
QPushButton* CAleDialog::cancel_button() const { return buttons_->button(QDialogButtonBox::Cancel); }

void CAleDialog::set_body(QLayout* body) {
    auto* outer = new QVBoxLayout(this);
    if (body != nullptr) outer->addLayout(body);
    outer->addWidget(buttons_);
}

bool dlg_exchange_text(QWidget* dlg, QLineEdit* edit, int limit, std::string* out) {
    const QString text = edit->text();
    if (text.size() > limit) {
        refuse(dlg, edit, QString("Please enter no more than %1 characters.").arg(limit));
        return false;
    }
    *out = text.toStdString();
    return true;
}

bool dlg_exchange_text(QWidget* dlg, QComboBox* box, int limit, std::string* out) {
    QString text = box->currentText();
    if (box->isEditable() && box->lineEdit()->validator() != nullptr) text = text.toUpper();
    if (text.size() > limit) {
        if (box->isEditable()) {
            refuse(dlg, box->lineEdit(), QString("Please enter no more than %1 characters.").arg(limit));
        } else {
            dlg_message_box(dlg, QString("Please enter no more than %1 characters.").arg(limit),
                            QApplication::applicationName(), DLG_BOX_WARNING);
            box->setFocus();
        }
        return false;
    }
    *out = text.toStdString();
    return true;
}

bool dlg_exchange_uint(QWidget* dlg, QLineEdit* edit, unsigned* out) {
    const std::string t = trimmed(edit->text().toStdString());
    unsigned long long v = 0;
    const auto [at, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || at != t.data() + t.size() || v > UINT_MAX) {
        refuse(dlg, edit, "Please enter a positive integer.");
        return false;
    }
    *out = static_cast<unsigned>(v);
    return true;
}

int dlg_amd_bad_char(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].toUpper().unicode();
        if (c > 0x7F || !ale_char_is_expanded(static_cast<int>(c))) return i;
    }
    return -1;
}

bool dlg_exchange_amd_text(QWidget* dlg, QLineEdit* edit, std::string* out) {
    const QString text = edit->text();
    if (text.size() > kDlgAmdMax) {
        refuse(dlg, edit, QString("Please enter no more than %1 characters.").arg(kDlgAmdMax));
        return false;
    }
    const int bad = dlg_amd_bad_char(text);
    if (bad >= 0) {
        const QChar c = text[bad];
        const QString name = c.isPrint() && !c.isSpace()
                                 ? QString("\"%1\"").arg(c)
                                 : QString("U+%1").arg(c.unicode(), 4, 16, QChar('0')).toUpper();
        dlg_message_box(dlg,
                        QString("The character %1 (position %2) is not in the ALE character set: capitals, digits, "
                                "the blank and the signs of the set only. Change it to send the message.")
                            .arg(name)
                            .arg(bad + 1),
                        QApplication::applicationName(), DLG_BOX_WARNING);
        edit->setFocus();
        edit->setSelection(bad, 1);
        return false;
    }
    *out = text.toStdString();
    return true;
}

QLabel* dlg_make_amd_count(QLineEdit* edit, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("amdCount");
    auto show = [edit, label] {
        label->setText(QString("%1 of %2 characters").arg(edit->text().size()).arg(kDlgAmdMax));
    };
    QObject::connect(edit, &QLineEdit::textChanged, label, show);
    show();
    return label;
}

QComboBox* dlg_make_address_box(QWidget* parent, bool editable) {
    auto* box = new QComboBox(parent);
    box->setEditable(editable);
    if (editable) {
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setValidator(new DlgUpperCaseValidator(box));
    }
    box->setMinimumContentsLength(16);
    return box;
}

void dlg_limit(QLineEdit* edit, int limit) { edit->setMaxLength(limit); }

void dlg_limit(QComboBox* box, int limit) {
    if (box->isEditable()) box->lineEdit()->setMaxLength(limit);
}

std::vector<std::string> dlg_short_other_names(std::size_t max_len) {
    std::vector<std::string> names;
    for (std::string& n : dlg_other_names())
        if (n.size() <= max_len) names.push_back(std::move(n));
    return names;
}

std::vector<std::string> dlg_linked_names(int first) {
    std::vector<std::string> names;
    CriticalLock hold(ale_ctrl_lock());
    for (int i = first; i < kLinkedStations; ++i)
        if (const OtherAddressRecord* r = ale_ctrl().linked[i]) names.push_back(dlg_field_text(r->name));
    return names;
}

std::string dlg_first_linked() {
    CriticalLock hold(ale_ctrl_lock());
    const OtherAddressRecord* r = ale_ctrl().linked[0];
    return r != nullptr ? dlg_field_text(r->name) : std::string();
}

std::string dlg_channel_line(int n, const ChannelRecord& r) {
    char line[80];
    std::snprintf(line, sizeof line, "%.2d  RX %9ldHz - TX %9ldHz", n, static_cast<long>(r.rx_freq),
                  static_cast<long>(r.tx_freq));
    return line;
}

std::vector<std::string> dlg_channel_lines_where(const std::function<bool(const ChannelRecord&)>& keep) {
    std::vector<std::string> lines;
    for (int n = 1; n < kDbChannels; ++n) {
        const ChannelRecord* r = db_channel(n);
        if (r != nullptr && keep(*r)) lines.push_back(dlg_channel_line(n, *r));
    }
    return lines;
}

bool dlg_aqc_mode() { return db_aqc_mode() != 0; }

bool dlg_aqc_own_address_ok(QWidget* dlg) {
    const std::size_t n = std::strlen(ale_tx_own_address());
    if (n > 0 && n <= 6) return true;
    dlg_message_box(dlg,
                    "OWN Address for the current GROUP/Channel must\n be 6 characters or less for AQC-ALE operation\n",
                    "AQC-ALE Address Length Warning", DLG_BOX_ERROR);
    return false;
}

void DlgAddressSlots::add(const std::string& name) {
    if (name.empty()) return;
    for (std::string& s : slots_) {
        if (s.empty()) {
            s = name.substr(0, kNameMax);
            return;
        }
    }
}

void DlgAddressSlots::remove(const std::string& name) {
    for (std::string& s : slots_)
        if (s == name) s.clear();
}

std::string DlgAddressSlots::text() const {
    std::string out;
    for (const std::string& s : slots_)
        if (!s.empty()) out += " " + s;
    return out;
}

std::vector<std::string> DlgAddressSlots::targets() const {
    std::vector<std::string> out;
    for (const std::string& s : slots_)
        if (!s.empty()) out.push_back(s);
    if (out.empty()) out.emplace_back("?@?");
    return out;
}

bool dlg_targets_callable(QWidget* dlg, const DlgAddressSlots& chosen) {
    if (chosen.targets().size() <= static_cast<std::size_t>(kAleMaxCalled)) return true;
    dlg_message_box(dlg, QString("No more than %1 addresses can be called at once.").arg(kAleMaxCalled),
                    QApplication::applicationName(), DLG_BOX_WARNING);
    return false;
}
