#include "ui/dialogs/modem_options_dlg.h"
#include "ui/dialogs/dlg_exchange.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>
#include <string_view>

#include "audio/m110/m110_modem.h"
#include "audio/m110/m110_modes.h"
#include "core/con.h"
#include "core/db.h"
#include "ui/ui_status.h"

namespace {

struct DataRateItem {
    const char* label;
    const char* name;
};
constexpr auto kDataRates = std::to_array<DataRateItem>({
    {"75 BPS LONG", "75NL"},
    {"75 BPS SHORT", "75NS"},
    {"150 BPS LONG", "150L"},
    {"150 BPS SHORT", "150S"},
    {"300 BPS LONG", "300L"},
    {"300 BPS SHORT", "300S"},
    {"600 BPS LONG", "600L"},
    {"600 BPS SHORT", "600S"},
    {"1200 BPS LONG", "1200L"},
    {"1200 BPS SHORT", "1200S"},
    {"2400 BPS LONG", "2400L"},
    {"2400 BPS SHORT", "2400S"},
    {"4800 BPS NONE", "4800S"},
});

// Every item names one of the modem's modes.
constexpr bool names_a_mode(std::string_view name) {
    for (const ModemModeInfo& m : kM110Modes)
        if (name == m.name) return true;
    return false;
}
constexpr bool all_items_name_modes() {
    for (const DataRateItem& item : kDataRates)
        if (!names_a_mode(item.name)) return false;
    return true;
}
static_assert(kDataRates.size() == 13 && all_items_name_modes());

constexpr int kCarrierHz[3] = {1800, 1500, 1200};
constexpr const char* kCarrierText[3] = {"1800hz", "1500hz", "1200hz"};
// The modem rate is four times the symbol rate of the caption.
constexpr int kModemRate[4] = {6400, 7200, 8000, 9600};
// Stored rates that open with the rate button of their row checked.
constexpr int kRateLow[4] = {6300, 7100, 7900, 9500};
constexpr int kRateHigh[4] = {6400, 7300, 8100, 9700};
constexpr const char* kBandwidthText[4] = {"2.0Khz ", "2.25Khz", "2.5Khz ", "3.0Khz "};
constexpr const char* kUseText[3] = {" OFF      ", " LINKED   ", " ALWAYS   "};
constexpr const char* kProtocolText[3] = {" ASYNC    ", " FS1052   ", " 5066     "};

// Checks button id alone (-1: none) in a group that may also be empty.
void check_only(QButtonGroup* group, int id) {
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(group->id(b) == id);
    group->setExclusive(true);
}

QButtonGroup* radio_row(QWidget* owner, QBoxLayout* into, const QStringList& labels, QRadioButton** out) {
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QRadioButton(labels[i]);
        group->addButton(b, i);
        into->addWidget(b);
        if (out != nullptr) out[i] = b;
    }
    return group;
}

// A greyed group of radio buttons that does nothing.
QGroupBox* greyed_group(const QString& title, const QStringList& labels) {
    auto* box = new QGroupBox(title);
    auto* lay = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (const QString& l : labels) {
        auto* b = new QRadioButton(l);
        group->addButton(b);
        lay->addWidget(b);
    }
    box->setEnabled(false);
    return box;
}

}  // namespace

CModemOptionsDlg::CModemOptionsDlg(QWidget* parent) : QDialog(parent) {
    dlg_open_with_first_field(this);
    setWindowTitle("MIL-STD 188-110 Options");
    auto* top = new QVBoxLayout(this);

    auto* use_row = new QHBoxLayout;
    use_group_ = radio_row(this, use_row, {"OFF", "LINKED", "ALWAYS"}, use_);
    top->addLayout(use_row);

    auto* middle = new QHBoxLayout;
    auto* mode_box = new QGroupBox("Mode");
    auto* mode_lay = new QVBoxLayout(mode_box);
    mode_group_ = radio_row(this, mode_lay, {"ASYNC", "FS-1052 DLP", "S-5066 DLP"}, mode_);
    // Only the FED-STD-1052 data link is offered.
    mode_[0]->setEnabled(false);
    mode_[2]->setEnabled(false);
    data_rate_ = new QPushButton("DATARATE");
    mode_lay->addWidget(data_rate_);
    middle->addWidget(mode_box);

    auto* carrier_box = new QGroupBox("PSK Carrier Frequency");
    auto* carrier_lay = new QVBoxLayout(carrier_box);
    carrier_group_ = radio_row(this, carrier_lay, {"1800hz (STD)", "1500hz (STD2)", "1200hz (VORN)"}, carrier_);
    middle->addWidget(carrier_box);

    auto* rate_box = new QGroupBox("Symbol Rate (Band Width)");
    auto* rate_lay = new QVBoxLayout(rate_box);
    rate_group_ = radio_row(this, rate_lay,
                            {"1600BPS (2.0Khz)", "1800BPS (2.25Khz)", "2000BPS (2.50Khz)", "2400BPS (3.0Khz)"}, rate_);
    middle->addWidget(rate_box);
    top->addLayout(middle);

    auto* params = new QGroupBox("Modem Parameters");
    auto* params_lay = new QHBoxLayout(params);
    params_lay->addWidget(greyed_group("Data Bits", {"5", "6", "7", "8", "9"}));
    params_lay->addWidget(greyed_group("Start Bits", {"0", "1"}));
    params_lay->addWidget(greyed_group("Stops Bits", {"0", "1", "2"}));
    params_lay->addWidget(greyed_group("Parity", {"NONE", "EVEN", "ODD"}));
    params_lay->addWidget(greyed_group("Alphabet", {"ASCII", "BAUDOT"}));
    auto* sync = new QPushButton("SYNC");
    sync->setEnabled(false);
    params_lay->addWidget(sync, 0, Qt::AlignTop);
    top->addWidget(params);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CModemOptionsDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    menu_ = new QMenu("DATARATE", this);
    for (const DataRateItem& item : kDataRates) {
        const char* name = item.name;
        connect(menu_->addAction(item.label), &QAction::triggered, this, [this, name] { on_data_rate(name); });
    }
    connect(data_rate_, &QPushButton::clicked, this, &CModemOptionsDlg::show_data_rate_menu);
    for (int i = 0; i < 3; ++i) connect(carrier_[i], &QRadioButton::clicked, this, [this, i] { on_carrier(i); });
    for (int i = 0; i < 4; ++i) connect(rate_[i], &QRadioButton::clicked, this, [this, i] { on_rate(i); });
}

void CModemOptionsDlg::DoDataExchange(bool save) {
    if (save) {
        modem_use_ = use_group_->checkedId();
        protocol_ = mode_group_->checkedId();
    } else {
        check_only(use_group_, modem_use_);
        check_only(mode_group_, protocol_);
    }
}

void CModemOptionsDlg::set_wide_rates_enabled(bool on) {
    for (int i = RATE_7200; i <= RATE_9600; ++i) rate_[i]->setEnabled(on);
}

void CModemOptionsDlg::OnInitDialog() {
    StationConfig* c = db_config();
    const int carrier = c->modem_carrier_hz;
    const int rate = c->modem_rate;
    m110_carrier_hz = carrier;
    m110_sample_rate = rate;

    if (carrier >= 1800) check_only(carrier_group_, CARRIER_1800);
    else if (carrier >= 1500) check_only(carrier_group_, CARRIER_1500);
    else check_only(carrier_group_, -1);

    check_only(rate_group_, -1);
    for (int i = 0; i < 4; ++i) {
        if (rate >= kRateLow[i] && rate <= kRateHigh[i]) {
            set_wide_rates_enabled(true);
            check_only(rate_group_, i);
        }
    }
    if (carrier <= 1200 && rate <= 6400) {
        check_only(carrier_group_, CARRIER_1200);
        check_only(rate_group_, RATE_6400);
        set_wide_rates_enabled(false);
    }

    const int protocol = db_get_data_link_protocol();
    protocol_ = protocol == 1 || protocol == 2 ? protocol : 0;
    const int use = db_get_modem_use();
    modem_use_ = use == 1 || use == 2 ? use : 0;
    data_rate_->setText(QString::fromLatin1(db_data_rate_text()));
    DoDataExchange(false);
}

int CModemOptionsDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CModemOptionsDlg::on_carrier(int which) {
    StationConfig* c = db_config();
    if (which == CARRIER_1200) {
        ui_set_status_text(PANE_CARRIER, kCarrierText[CARRIER_1200]);
        ui_set_status_text(PANE_SYMBOL_RATE, kBandwidthText[RATE_6400]);
        con_update_status();
        {
            CriticalLock hold(db_lock());
            c->modem_carrier_hz = 1200;
            c->modem_rate = 6400;
        }
        m110_carrier_hz = 1200;
        m110_sample_rate = 6400;
        check_only(rate_group_, RATE_6400);
        set_wide_rates_enabled(false);
        return;
    }
    c->modem_carrier_hz = kCarrierHz[which];
    m110_carrier_hz = kCarrierHz[which];
    ui_set_status_text(PANE_CARRIER, kCarrierText[which]);
    con_update_status();
    set_wide_rates_enabled(true);
}

void CModemOptionsDlg::on_rate(int which) {
    db_config()->modem_rate = kModemRate[which];
    m110_sample_rate = kModemRate[which];
    ui_set_status_text(PANE_SYMBOL_RATE, kBandwidthText[which]);
    con_update_status();
}

void CModemOptionsDlg::show_data_rate_menu() { menu_->popup(data_rate_->mapToGlobal(data_rate_->rect().bottomLeft())); }

void CModemOptionsDlg::on_data_rate(const char* name) {
    db_set_data_rate_text(name);
    data_rate_->setText(QString::fromLatin1(name));
    // Shown at the status bar's next update.
    ui_set_status_text(PANE_DATA_RATE, std::string("ARQ") + name);
}

void CModemOptionsDlg::OnOK() {
    DoDataExchange(true);
    if (protocol_ >= 0 && protocol_ <= 2) {
        db_set_data_link_protocol(protocol_);
        ui_set_status_text(PANE_DATA_LINK, kProtocolText[protocol_]);
        con_update_status();
    }
    if (modem_use_ >= 0 && modem_use_ <= 2) {
        db_set_modem_use(modem_use_);
        ui_set_status_text(PANE_MODEM_USE, kUseText[modem_use_]);
        con_update_status();
    }
    accept();
}

void dlg_open_modem_options(QWidget* parent) {
    CModemOptionsDlg dlg(parent);
    dlg.DoModal();
}
