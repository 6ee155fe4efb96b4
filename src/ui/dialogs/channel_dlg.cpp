#include "ui/dialogs/channel_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "commands/field_limits.h"
#include "core/db.h"

namespace {

// Frequency limits, Hz. Add takes what the radios tune (as the text
// commands do); Modify keeps to HF.
constexpr long long kAddRxMinHz = kChannelRxMinHz;
constexpr long long kAddMaxHz = kChannelMaxHz;
constexpr long long kModifyMaxHz = 30000000;

QLineEdit* make_edit(QWidget* parent, int width) {
    auto* e = new QLineEdit(parent);
    e->setFixedWidth(width);
    return e;
}

QComboBox* make_choice(QWidget* parent, const std::vector<std::string>& items) {
    QComboBox* c = dlg_make_list(parent, true);
    dlg_fill_sorted(c, items);
    return c;
}

}  // namespace

int dlg_mode_value(const std::string& text) {
    if (text == "USB") return 1;
    if (text == "LSB") return 0;
    return -1;
}

int dlg_usage_value(const std::string& text) {
    if (text == "DATA") return kUsageData;
    if (text == "VOICE") return kUsageVoice;
    if (text == "BOTH") return kUsageBoth;
    return -1;
}

int dlg_permission_value(const std::string& text) {
    if (text == "TX") return kPermTx;
    if (text == "RX") return kPermRxOnly;
    if (text == "TXRX") return kPermTxRx;
    return -1;
}

// ---- ChannelDlgBase ------------------------------------------------------------------

ChannelDlgBase::ChannelDlgBase(QWidget* parent) : ExchangeDialog(parent) {
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);

    rx_freq = make_edit(this, 110);
    tx_freq = make_edit(this, 110);
    rx_mode = make_choice(this, {"USB", "LSB"});
    tx_mode = make_choice(this, {"USB", "LSB"});
    usage = make_choice(this, {"VOICE", "DATA", "BOTH"});
    permission = make_choice(this, {"TX", "RX", "TXRX"});
    own = dlg_make_list(this, true);
    own->setMinimumWidth(150);
    tx_audio = make_edit(this, 50);
    key = make_edit(this, 50);
    antenna = make_edit(this, 50);
    attn = new QCheckBox("ATTN", this);
    atu = new QCheckBox("ATU Enable", this);

    grid->addWidget(new QLabel("Mode", this), 0, 3);
    grid->addWidget(new QLabel("RX", this), 1, 0);
    grid->addWidget(rx_freq, 1, 1);
    grid->addWidget(new QLabel("Hz", this), 1, 2);
    grid->addWidget(rx_mode, 1, 3);
    grid->addWidget(new QLabel("TX", this), 2, 0);
    grid->addWidget(tx_freq, 2, 1);
    grid->addWidget(new QLabel("Hz", this), 2, 2);
    grid->addWidget(tx_mode, 2, 3);
    grid->addWidget(new QLabel("Usage", this), 3, 0);
    grid->addWidget(usage, 3, 1);
    grid->addWidget(new QLabel("Permission", this), 4, 0);
    grid->addWidget(permission, 4, 1);
    grid->addWidget(new QLabel("Own Address", this), 5, 0);
    grid->addWidget(own, 5, 1, 1, 2);
    grid->addWidget(new QLabel("TX Audio Level", this), 6, 0);
    grid->addWidget(tx_audio, 6, 1);
    grid->addWidget(new QLabel("Key", this), 7, 0);
    grid->addWidget(key, 7, 1);
    grid->addWidget(new QLabel("TX/RX Ant Port", this), 8, 0);
    grid->addWidget(antenna, 8, 1);
    auto* rx_ant_label = new QLabel("RX Ant Port", this);
    auto* rx_ant = make_edit(this, 50);
    grid->addWidget(rx_ant_label, 9, 0);
    grid->addWidget(rx_ant, 9, 1);
    rx_ant_label->hide();
    rx_ant->hide();

    auto* flags = new QVBoxLayout;
    flags->addWidget(attn);
    flags->addWidget(atu);
    for (const char* caption :
         {"PREAMP", "NR", "No Sounding this channel", "No Calling this channel", "AT-200PC Manual"}) {
        auto* c = new QCheckBox(caption, this);
        c->setEnabled(false);
        flags->addWidget(c);
        inert.push_back(c);
    }
    auto* rf_amp = new QCheckBox("RF AMP", this);
    rf_amp->hide();
    inert.push_back(rf_amp);
    inert.push_back(rx_ant);
    auto* agc = new QGroupBox("AGC", this);
    auto* agc_row = new QHBoxLayout(agc);
    for (const char* caption : {"FST", "MED", "SLW", "OFF"}) {
        auto* r = new QRadioButton(caption, agc);
        r->setEnabled(false);
        agc_row->addWidget(r);
        inert.push_back(r);
    }
    flags->addWidget(agc);
    flags->addStretch();
    grid->addLayout(flags, 3, 3, 7, 1);

    auto* groups_box = new QGroupBox("Scan Groups", this);
    auto* groups_grid = new QGridLayout(groups_box);
    for (int g = 0; g < 16; ++g) {
        group[static_cast<std::size_t>(g)] = new QCheckBox(QString("Group %1").arg(g + 1), groups_box);
        groups_grid->addWidget(group[static_cast<std::size_t>(g)], g % 8, g / 8);
    }
    grid->addWidget(groups_box, 0, 4, 10, 1);

    add_buttons(top);
}

void ChannelDlgBase::start_fields() {
    const StationConfig* config = db_config();
    for (int g = 0; g < 16; ++g)
        group[static_cast<std::size_t>(g)]->setText(
            QString::fromLatin1(dlg_field_text(config->groups[g].label).c_str()));
    dlg_fill_sorted(own, dlg_own_names());
    UpdateData(false);
}

void ChannelDlgBase::exchange_groups_and_atu(DataExchange& dx) {
    dx.check(attn, m_attn);
    auto one = [&](int g) {
        dx.check(group[static_cast<std::size_t>(g - 1)], m_group[static_cast<std::size_t>(g - 1)]);
    };
    one(1);
    for (int g = 10; g <= 16; ++g) one(g);
    for (int g = 2; g <= 8; ++g) one(g);
    one(9);
    dx.check(atu, m_atu);
}

void ChannelDlgBase::check_listed(DataExchange& dx, QComboBox* combo, const std::string& text, int value,
                                  bool empty_ok) {
    if (!dx.saving() || dx.failed() || value >= 0 || (empty_ok && text.empty())) return;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    dx.fail(combo, QString("Please choose one of: %1.").arg(items.join(", ")));
}

void ChannelDlgBase::fill_record(ChannelRecord& r) const {
    r.rx_freq = m_rx_freq;
    r.tx_freq = m_tx_freq;
    r.key_index = m_key;
    int mask = 0;
    for (int g = 0; g < 16; ++g)
        if (m_group[static_cast<std::size_t>(g)]) mask |= 1 << g;
    r.groups = mask;
    r.attn = m_attn;
    r.tx_audio = m_tx_audio;
    if (int v = dlg_mode_value(m_rx_mode); v >= 0) r.rx_mode = v;
    if (int v = dlg_mode_value(m_tx_mode); v >= 0) r.tx_mode = v;
    if (int v = dlg_usage_value(m_usage); v >= 0) r.usage = v;
    if (int v = dlg_permission_value(m_permission); v >= 0) r.permission = v;
    r.antenna = m_antenna;
    r.atu = m_atu;
    const OwnAddressRecord* self = db_find_own(m_own.c_str());
    r.self_index = self != nullptr ? self->index : 0;
}

// ---- CAddChannelDlg ---------------------------------------------------------------------

CAddChannelDlg::CAddChannelDlg(QWidget* parent) : ChannelDlgBase(parent) {
    setObjectName("CAddChannelDlg");
    setWindowTitle("Add Channel");
    m_rx_mode = "USB";
    m_tx_mode = "USB";
    m_usage = "BOTH";
    m_permission = "TXRX";
    m_tx_audio = 10;
}

void CAddChannelDlg::OnInitDialog() {
    // A channel in no group is never scanned: start with the group in use.
    const int current = db_config()->scan_group;
    if (current >= 0 && current < 16) m_group[static_cast<std::size_t>(current)] = true;
    start_fields();
    rx_freq->setFocus(Qt::OtherFocusReason);
    rx_freq->selectAll();
}

void CAddChannelDlg::DoDataExchange(DataExchange& dx) {
    dx.text(own, m_own, 15);
    dx.text(rx_mode, m_rx_mode, 3);
    check_listed(dx, rx_mode, m_rx_mode, dlg_mode_value(m_rx_mode), false);
    dx.text(tx_mode, m_tx_mode, 3);
    check_listed(dx, tx_mode, m_tx_mode, dlg_mode_value(m_tx_mode), false);
    dx.number(antenna, m_antenna, 0, kChannelAntennaMax);
    dx.number(rx_freq, m_rx_freq, kAddRxMinHz, kAddMaxHz);
    dx.number(tx_freq, m_tx_freq, 0, kAddMaxHz);
    dx.text(permission, m_permission, 5);
    check_listed(dx, permission, m_permission, dlg_permission_value(m_permission), false);
    dx.number(tx_audio, m_tx_audio, 1, 100);
    dx.text(usage, m_usage, 5);
    check_listed(dx, usage, m_usage, dlg_usage_value(m_usage), false);
    dx.number(key, m_key, 0, kChannelKeyMax);
    exchange_groups_and_atu(dx);
}

void CAddChannelDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (m_tx_freq == 0) {
        m_tx_freq = m_rx_freq;
        tx_freq->setText(QString::number(m_tx_freq));
    }
    ChannelRecord r{};
    fill_record(r);
    // A full table stores nothing and says nothing.
    db_add_channel(&r);
    EndDialog();
}

// ---- CModifyChannelDlg ---------------------------------------------------------------------

CModifyChannelDlg::CModifyChannelDlg(QWidget* parent) : ChannelDlgBase(parent) {
    setObjectName("CModifyChannelDlg");
    setWindowTitle("Modify Channel");
}

void CModifyChannelDlg::OnInitDialog() {
    if (const ChannelRecord* ch = db_channel(m_channel)) {
        const ChannelRecord r = *ch;
        m_rx_freq = r.rx_freq;
        m_tx_freq = r.tx_freq;
        for (int g = 0; g < 16; ++g)
            m_group[static_cast<std::size_t>(g)] = (static_cast<std::uint32_t>(r.groups) >> g) & 1u;
        m_atu = r.atu;
        m_attn = r.attn;
        m_tx_audio = r.tx_audio;
        m_antenna = r.antenna;
        m_key = r.key_index;
        m_rx_mode = r.rx_mode == 1 ? "USB" : r.rx_mode == 0 ? "LSB" : "";
        m_tx_mode = r.tx_mode == 1 ? "USB" : r.tx_mode == 0 ? "LSB" : "";
        m_usage = r.usage == kUsageData    ? "DATA"
                  : r.usage == kUsageVoice ? "VOICE"
                  : r.usage == kUsageBoth  ? "BOTH"
                                           : "";
        m_permission = r.permission == kPermTx       ? "TX"
                       : r.permission == kPermRxOnly ? "RX"
                       : r.permission == kPermTxRx   ? "TXRX"
                                                     : "";
        // The name in the slot the record names, in use or not.
        const OwnAddressRecord* self = db_own(r.self_index);
        m_own = self != nullptr ? dlg_field_text(self->name) : std::string();
    }
    start_fields();
}

void CModifyChannelDlg::showEvent(QShowEvent* e) {
    ChannelDlgBase::showEvent(e);
    rx_freq->setFocus(Qt::OtherFocusReason);
    rx_freq->selectAll();
}

void CModifyChannelDlg::DoDataExchange(DataExchange& dx) {
    dx.number(rx_freq, m_rx_freq, 0, kModifyMaxHz);
    dx.number(tx_freq, m_tx_freq, 0, kModifyMaxHz);
    dx.text(own, m_own, 15);
    dx.text(rx_mode, m_rx_mode, 5);
    check_listed(dx, rx_mode, m_rx_mode, dlg_mode_value(m_rx_mode), true);
    dx.text(tx_mode, m_tx_mode, 15);
    check_listed(dx, tx_mode, m_tx_mode, dlg_mode_value(m_tx_mode), true);
    dx.text(usage, m_usage, 5);
    check_listed(dx, usage, m_usage, dlg_usage_value(m_usage), true);
    dx.text(permission, m_permission, 5);
    check_listed(dx, permission, m_permission, dlg_permission_value(m_permission), true);
    dx.number(antenna, m_antenna, 0, kChannelAntennaMax);
    dx.number(tx_audio, m_tx_audio, 0, 100);
    dx.number(key, m_key, 0, kChannelKeyMax);
    exchange_groups_and_atu(dx);
}

void CModifyChannelDlg::OnOK() {
    if (!UpdateData(true)) return;
    if (m_tx_freq == 0) {
        m_tx_freq = m_rx_freq;
        tx_freq->setText(QString::number(m_tx_freq));
    }
    const ChannelRecord* stored = db_channel(m_channel);
    if (stored == nullptr) {
        EndDialog();
        return;
    }
    // A mode, usage or permission left empty keeps what the record holds.
    ChannelRecord r = *stored;
    r.number = static_cast<std::uint8_t>(m_channel & 0xFF);
    r.in_use = 1;
    r.sound_countdown = db_get_sound_every();
    fill_record(r);
    db_put_channel(&r, m_channel);
    EndDialog();
}

// ---- Select and Delete ----------------------------------------------------------------

ChannelListDlgBase::ChannelListDlgBase(QWidget* parent) : ExchangeDialog(parent) {
    auto* top = new QVBoxLayout(this);
    list = dlg_make_list(this, true);
    list->setMinimumWidth(320);
    QFont mono("Courier");
    mono.setStyleHint(QFont::TypeWriter);
    list->setFont(mono);
    top->addWidget(list);
    add_buttons(top);
}

void ChannelListDlgBase::OnInitDialog() {
    dlg_fill_sorted(list, dlg_channel_lines());
    UpdateData(false);
    list->setFocus(Qt::OtherFocusReason);
}

void ChannelListDlgBase::DoDataExchange(DataExchange& dx) {
    dx.text(list, m_text, 50);
    // A text that names no channel would act on channel 0.
    if (dx.saving() && !dx.failed() && !m_text.empty() && !dlg_is_channel_choice(list, m_text))
        dx.fail(list, dlg_no_channel_text(m_text));
}

CSelectChannelDlg::CSelectChannelDlg(QWidget* parent) : ChannelListDlgBase(parent) {
    setObjectName("CSelectChannelDlg");
    setWindowTitle("Select Channel to Modify");
}

void CSelectChannelDlg::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
    if (m_text.empty()) return;
    const int n = dlg_leading_number(m_text);
    // A number that names no channel 0..256 opens nothing.
    if (n < 0 || n >= kDbChannels) return;
    dlg_open_modify_channel(parentWidget(), n);
}

CDeleteChannelDlg::CDeleteChannelDlg(QWidget* parent) : ChannelListDlgBase(parent) {
    setObjectName("CDeleteChannelDlg");
    setWindowTitle("Delete Channel");
}

void CDeleteChannelDlg::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog();
    if (m_text.empty()) return;
    const int n = dlg_leading_number(m_text);
    if (n < 0 || n >= kDbChannels) return;
    db_delete_channel(n);
}

// ---- Openers -----------------------------------------------------------------------------

void dlg_open_add_channel(QWidget* parent) {
    CAddChannelDlg dlg(parent);
    dlg.exec();
}

void dlg_open_select_channel(QWidget* parent) {
    CSelectChannelDlg dlg(parent);
    dlg.exec();
}

void dlg_open_modify_channel(QWidget* parent, int channel) {
    CModifyChannelDlg dlg(parent);
    dlg.m_channel = channel;
    dlg.exec();
}

void dlg_open_delete_channel(QWidget* parent) {
    CDeleteChannelDlg dlg(parent);
    dlg.exec();
}
