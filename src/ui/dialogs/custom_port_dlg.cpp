#include "ui/dialogs/custom_port_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "core/db.h"
#include "ui/dialogs/dlg_field.h"

namespace {

// Data bits, parity and stop bits are sorted lists; the baud list keeps
// its order.
QComboBox* editable_list(QWidget* parent, QStringList entries, bool sorted) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    if (sorted) entries.sort();
    box->addItems(entries);
    return box;
}

// Shows the entry that begins with the text, else the text itself.
void show_text(QComboBox* box, const QString& text) {
    int row = text.isEmpty() ? -1 : box->findText(text, Qt::MatchStartsWith);
    if (row >= 0) {
        box->setCurrentIndex(row);
    } else {
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }
}

QString one_char(char c) { return c ? QString(QChar::fromLatin1(c)) : QString(); }

}  // namespace

CCustomPortDlg::CCustomPortDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("Radio 1 Custom Port Parameters");
    use_custom_ = new QCheckBox("Use Custom Port Parameters", this);
    setup_note_ = new QLineEdit(this);
    radio_address_ = new QLineEdit(this);
    baud_rate_ =
        editable_list(this, {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "240000"}, false);
    data_bits_ = editable_list(this, {"7", "8"}, true);
    parity_ = editable_list(this, {"N", "E", "O"}, true);
    stop_bits_ = editable_list(this, {"1", "2"}, true);
    // Shown as the template has it; nothing reads it.
    auto* handshake = new QCheckBox("Use Hardware Handshaking", this);

    auto* form = new QFormLayout;
    form->addRow(use_custom_);
    form->addRow("Setup Note", setup_note_);
    form->addRow("Radio Address", radio_address_);
    form->addRow("Baud Rate", baud_rate_);
    form->addRow("Data Bits", data_bits_);
    form->addRow("Parity", parity_);
    form->addRow("Stop Bits", stop_bits_);
    form->addRow(handshake);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &CCustomPortDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
    OnInitDialog();
}

void CCustomPortDlg::OnInitDialog() {
    const StationConfig* c = db_config();
    use_custom_->setChecked(c->custom_port != 0);
    setup_note_->setText(
        QString::fromLatin1(c->port_note, static_cast<int>(qstrnlen(c->port_note, sizeof c->port_note))));
    radio_address_->setText(QString::asprintf("%.2X", c->civ_address));
    show_text(baud_rate_, QString::number(c->custom_baud));
    show_text(data_bits_, one_char(c->custom_data_bits));
    show_text(parity_, one_char(c->custom_parity));
    show_text(stop_bits_, one_char(c->custom_stop_bits));
}

void CCustomPortDlg::OnOK() {
    QString note, address, baud, data, parity, stop;
    // Data bits, parity and stop bits take only their lists' values (an
    // emptied list keeps what is stored); a baud rate is any number.
    auto listed = [this](QComboBox* box, QString* out) {
        return box->currentText().isEmpty() ? dlg_field_text(this, box, 1, out)
                                            : dlg_field_choice(this, box, {}, 1, out);
    };
    if (!dlg_field_text(this, setup_note_, 39, &note) || !dlg_field_text(this, radio_address_, 2, &address) ||
        !dlg_field_number_choice(this, baud_rate_, 10, &baud) || !listed(data_bits_, &data) ||
        !listed(parity_, &parity) || !listed(stop_bits_, &stop)) {
        return;
    }
    StationConfig* c = db_config();
    CriticalLock guard(db_lock());
    std::snprintf(c->port_note, sizeof c->port_note, "%s", note.toLatin1().constData());
    // An emptied list keeps its character: a NUL would cut the line
    // settings text short and the port would not open.
    if (!stop.isEmpty()) c->custom_stop_bits = stop.at(0).toLatin1();
    c->custom_baud = static_cast<std::int32_t>(dlg_field_leading_number(baud, 10));
    if (!data.isEmpty()) c->custom_data_bits = data.at(0).toLatin1();
    if (!parity.isEmpty()) c->custom_parity = parity.at(0).toLatin1();
    c->custom_port = use_custom_->isChecked() ? 1 : 0;
    c->civ_address = static_cast<std::uint8_t>(dlg_field_leading_number(address, 16) & 0xFF);
    accept();
}

void dlg_open_custom_port(QWidget* parent) {
    CCustomPortDlg dlg(parent);
    dlg.exec();
}
