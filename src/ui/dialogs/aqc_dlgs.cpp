#include "ui/dialogs/aqc_dlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/db.h"

namespace {

// AQC-ALE addresses are at most 6 characters.
constexpr int kAqcAddressMax = 6;
constexpr int kModeLsb = 0;
constexpr int kModeUsb = 1;

}  // namespace

// ---- Link dialogs ----------------------------------------------------------------------

COperatorAckConfirmDlg::COperatorAckConfirmDlg(QWidget* parent) : CAleDialog(parent, "Operator ACK Confirm") {
    set_body(nullptr);
}

void COperatorAckConfirmDlg::OnOK() {
    aqc_send_operator_ack();
    accept();
}

CTerminateOwnDlg::CTerminateOwnDlg(QWidget* parent) : CAleDialog(parent, "Terminate Own Address") { set_body(nullptr); }

void CTerminateOwnDlg::OnOK() {
    aqc_send_terminate_all();
    accept();
}

CLinkAddressDlg::CLinkAddressDlg(QWidget* parent, const QString& caption) : CAleDialog(parent, caption) {
    auto* body = new QFormLayout;
    address_ = dlg_make_address_box(this);
    body->addRow("Address", address_);
    set_body(body);
    dlg_fill_sorted(address_, dlg_first_linked().empty() ? std::vector<std::string>() : dlg_linked_names());
}

bool CLinkAddressDlg::exchange() { return dlg_exchange_text(this, address_, kAqcAddressMax, &address_text_); }

COperatorAckRequestDlg::COperatorAckRequestDlg(QWidget* parent) : CLinkAddressDlg(parent, "Operator ACK Request") {}

void COperatorAckRequestDlg::OnOK() {
    if (!exchange()) return;
    aqc_send_operator_req(address().c_str());
    accept();
}

CTerminateOtherDlg::CTerminateOtherDlg(QWidget* parent) : CLinkAddressDlg(parent, "Terminate Other Address") {}

void CTerminateOtherDlg::OnOK() {
    if (!exchange()) return;
    aqc_send_terminate(address().c_str());
    accept();
}

// ---- DE dialogs ------------------------------------------------------------------------

CAqcDeDlg::CAqcDeDlg(QWidget* parent, const QString& caption) : CAleDialog(parent, caption) {
    add_ = dlg_make_address_box(this, false);
    delete_ = dlg_make_address_box(this, false);
    ack_ = new QCheckBox("Ack This", this);
    addresses_ = new QLabel(this);
    addresses_->setFrameShape(QFrame::Panel);
    addresses_->setFrameShadow(QFrame::Sunken);
    addresses_->setMinimumHeight(36);
    addresses_->setMinimumWidth(320);
    addresses_->setWordWrap(true);

    const std::vector<std::string> names = dlg_other_names();
    dlg_fill_sorted(add_, names);
    dlg_fill_sorted(delete_, names);
    connect(add_, &QComboBox::activated, this, [this](int i) {
        slots_.add(add_->itemText(i).toStdString());
        addresses_->setText(QString::fromStdString(slots_.text()));
    });
    connect(delete_, &QComboBox::activated, this, [this](int i) {
        slots_.remove(delete_->itemText(i).toStdString());
        addresses_->setText(QString::fromStdString(slots_.text()));
    });
}

void CAqcDeDlg::set_fields(QLayout* fields) {
    auto* body = new QVBoxLayout;
    body->addLayout(fields);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Add Address", this), 0, 0);
    grid->addWidget(add_, 0, 1);
    grid->addWidget(ack_, 0, 2);
    grid->addWidget(new QLabel("Delete Address", this), 1, 0);
    grid->addWidget(delete_, 1, 1);
    grid->addWidget(addresses_, 2, 0, 1, 3);
    body->addLayout(grid);
    set_body(body);
}

bool CAqcDeDlg::base_request(AqcDeRequest* r) {
    if (!dlg_targets_callable(this, slots_)) return false;
    *r = AqcDeRequest{};
    for (const std::string& t : slots_.targets()) dlg_copy_field(r->called[r->count++], t);
    r->ack = ack_->isChecked() ? 1 : 0;
    return true;
}

CMeetMeDlg::CMeetMeDlg(QWidget* parent) : CAqcDeDlg(parent, "Meet Me") {
    auto* fields = new QHBoxLayout;
    auto side = [&](const QString& caption, QLineEdit** edit, QCheckBox** lsb) {
        auto* group = new QGroupBox(caption, this);
        auto* layout = new QHBoxLayout(group);
        *edit = new QLineEdit("0", group);
        *lsb = new QCheckBox("LSB", group);
        layout->addWidget(*edit);
        layout->addWidget(*lsb);
        fields->addWidget(group);
    };
    side("RX Frequency (Hz)", &rx_, &rx_lsb_);
    side("TX Frequency (Hz)", &tx_, &tx_lsb_);
    set_fields(fields);
}

void CMeetMeDlg::OnOK() {
    long long rx = 0, tx = 0;
    if (!dlg_exchange_int(this, rx_, kFreqMin, kFreqMax, &rx) || !dlg_exchange_int(this, tx_, kFreqMin, kFreqMax, &tx))
        return;
    AqcDeRequest r;
    if (!base_request(&r)) return;
    r.channel = 0;
    r.rx_mode = rx_lsb_->isChecked() ? kModeLsb : kModeUsb;
    r.tx_mode = tx_lsb_->isChecked() ? kModeLsb : kModeUsb;
    r.rx_freq = static_cast<int>(rx);
    r.tx_freq = static_cast<int>(tx);
    request_ = r;
    aqc_send_de_call(request_);
    accept();
}

CChannelDefinitionDlg::CChannelDefinitionDlg(QWidget* parent) : CAqcDeDlg(parent, "Channel Definition") {
    auto* fields = new QFormLayout;
    channel_ = new QComboBox(this);
    channel_->setMinimumContentsLength(36);
    fields->addRow("Channel", channel_);
    set_fields(fields);
    dlg_fill_sorted(channel_, dlg_channel_lines_where([](const ChannelRecord& r) { return r.in_use == 1; }));
}

void CChannelDefinitionDlg::OnOK() {
    const int n = dlg_leading_number(channel_->currentText().toStdString());
    sent_ = false;
    if (const ChannelRecord* ch = n >= 0 ? db_channel(n) : nullptr) {
        AqcDeRequest r;
        if (!base_request(&r)) return;
        r.channel = n;
        r.rx_mode = ch->rx_mode;
        r.tx_mode = ch->tx_mode;
        r.rx_freq = ch->rx_freq;
        r.tx_freq = ch->tx_freq;
        request_ = r;
        aqc_send_de_call(request_);
        sent_ = true;
    }
    accept();
}

CSlotAssignmentDlg::CSlotAssignmentDlg(QWidget* parent) : CAqcDeDlg(parent, "Slot Assignment") {
    auto* fields = new QFormLayout;
    slot_ = new QLineEdit("0", this);
    width_ = new QLineEdit("0", this);
    fields->addRow("Slot Number", slot_);
    fields->addRow("Slot Width (TW)", width_);
    set_fields(fields);
}

void CSlotAssignmentDlg::OnOK() {
    unsigned width = 0, slot = 0;
    if (!dlg_exchange_uint(this, width_, &width) || !dlg_exchange_uint(this, slot_, &slot)) return;
    AqcDeRequest r;
    if (!base_request(&r)) return;
    r.slot = static_cast<int>(slot);
    r.slot_value = static_cast<int>(width);
    request_ = r;
    aqc_send_slot_assignment(request_);
    accept();
}

void dlg_open_operator_ack_confirm(QWidget* parent) {
    COperatorAckConfirmDlg dlg(parent);
    dlg.exec();
}

void dlg_open_operator_ack_request(QWidget* parent) {
    COperatorAckRequestDlg dlg(parent);
    dlg.exec();
}

void dlg_open_terminate_other(QWidget* parent) {
    CTerminateOtherDlg dlg(parent);
    dlg.exec();
}

void dlg_open_terminate_own(QWidget* parent) {
    CTerminateOwnDlg dlg(parent);
    dlg.exec();
}

void dlg_open_meet_me(QWidget* parent) {
    CMeetMeDlg dlg(parent);
    dlg.exec();
}

void dlg_open_channel_definition(QWidget* parent) {
    CChannelDefinitionDlg dlg(parent);
    dlg.exec();
}

void dlg_open_slot_assignment(QWidget* parent) {
    CSlotAssignmentDlg dlg(parent);
    dlg.exec();
}
