#include "ui/dialogs/info_dlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "ale/coding/lqa.h"
#include "ale/frames/amd.h"
#include "ale/link/ale_ctrl.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_report.h"
#include "core/db.h"

namespace {

// printf-style append.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (n < static_cast<int>(sizeof buf)) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    out.append(big.data(), static_cast<std::size_t>(n));
}

// The slot directory: four 19-character entries a line.
template <class NameOf>
std::string slot_directory(int count, NameOf name_of) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        if (!name.empty()) add(out, "%.2d %-15s ", i, name.c_str());
        else add(out, "%.2d ............... ", i);
        if (i % 4 == 3) out += "\r\n";
    }
    return out;
}

// Name of a record in use, else empty.
template <class Record>
std::string name_in_use(const Record* r) {
    return r != nullptr && r->in_use ? dlg_field_text(r->name) : std::string();
}

const char* const kRule = "-----------------------------------------------------\r\n";

// "%d " of a SINAD or multipath field, "- " without a value; shown two wide.
std::string field_or_dash(int v, int none) { return v == none ? "- " : std::to_string(v) + " "; }

void add_lqa_line(std::string& out, const char* label, std::int32_t value, int age) {
    add(out, "%s%.2s       %.2s     %.2s    %s\r\n", label, ale_ber_text(lqa_ber(value)),
        field_or_dash(lqa_sinad(value), kLqaNoSinad).c_str(),
        field_or_dash(lqa_multipath(value), kLqaNoMultipath).c_str(), con_age_text(age).c_str());
}

std::string one_station(int s, int c) {
    const OtherAddressRecord& o = *db_other(s);
    std::string out = "ID OTHER ADDRESS   TYPE TWR(ms) TT(ms)  DD:HH:MM  CH\r\n";
    out += "-- --------------- ---- ------- ------- --------  --\r\n";
    const std::string name = dlg_field_text(o.name);
    add(out, "%.2d ", s);
    add(out, "%-15s ", name.c_str());
    add(out, "%s ", o.dynamic ? "  D " : "  S ");
    add(out, "%-7d ", static_cast<int>(o.twr_ms));
    add(out, "%-7d ", static_cast<int>(o.tt_ms));
    add(out, "%s  ", con_age_text(o.age).c_str());
    add(out, "%.2d\r\n", static_cast<int>(o.last_channel));

    // Link quality heard here on channels 0..99.
    out += kRule;
    out += "     0    1    2    3    4    5    6    7    8    9  \r\n";
    out += kRule;
    for (int r = 0; r < 10; ++r) {
        std::string cells;
        for (int ch = 10 * r; ch < 10 * r + 10; ++ch) {
            if (!db_channel_valid(ch)) cells += "  A  ";
            else if (!db_channel_in_group(ch)) cells += "  N  ";
            else add(cells, " %s  ", ale_lqa_value_text(lqa_sinad(o.cells[ch].other)));
        }
        add(out, "%d  %s \r\n", r, cells.c_str());
    }
    out += kRule;

    // The channels an individual call to the station would try, in order.
    const char* addresses[] = {o.name};
    std::vector<int> ranked(kCallChannelsMax);
    int count = 0;
    if (lqa_rank_channels(addresses, 1, ranked.data(), &count) == 0 && count > 0) {
        out += "Channel Rankings\r\n";
        out += "----------------\r\n";
        for (int i = 0; i < count; ++i) {
            add(out, "%.2d ", ranked[static_cast<std::size_t>(i)]);
            if (i % 20 == 19) out += "\r\n";
        }
        out += "\r\n";
    }

    if (c >= 0 && c < 100 && db_channel_in_group(c)) {
        const LqaCell& cell = o.cells[c];
        add(out, "\r\nLQA Cell for Channel %d\r\n", c);
        out += "\r\n        BER    SINAD    MP    AGE\r\n";
        add_lqa_line(out, "OWN     ", cell.own, cell.own_age);
        add_lqa_line(out, "OTHER   ", cell.other, cell.other_age);
    }
    return out;
}

std::string one_net(int n) {
    const NetRecord& net = *db_net(n);
    std::string out;
    add(out, "NET  [%-.2d] : %-15s \r\n", n, dlg_field_text(net.name).c_str());
    out += "Slot [00] : \r\n";
    const OwnAddressRecord* self = db_own(net.self_index);
    const std::string self_name = self != nullptr ? dlg_field_text(self->name) : std::string();
    const int count = std::min<int>(net.member_count, kDbNetMembers);
    bool self_listed = false;
    for (int p = 0; p < count; ++p) {
        std::string name;
        if (p == net.self_slot) {
            name = self_name;
            self_listed = true;
        } else if (const OtherAddressRecord* o = db_other(net.members[p])) {
            name = dlg_field_text(o->name);
        }
        add(out, "Slot [%-.2d] : %-15s\r\n", p + 1, name.c_str());
    }
    if (self_listed) add(out, "Self [%-.2d] : %-15s\r\n", static_cast<int>(net.self_member), self_name.c_str());
    return out;
}

}  // namespace

// ---- Report texts ----------------------------------------------------------------------

std::string info_address_report(int slot, int channel) {
    CriticalLock guard(db_lock());
    if (slot >= 0 && slot < kDbOtherAddresses) return one_station(slot, channel);
    return slot_directory(kDbOtherAddresses, [](int i) { return name_in_use(db_other(i)); });
}

std::string info_channels_header() {
    return "ID RX FREQ    MODE TX FREQ    MODE T/R GROUPS.......... SND OWN/SELF        ANT PWR USE ATTN ATU\r\n";
}

std::string info_channels_rows() {
    CriticalLock guard(db_lock());
    std::string out;
    for (int n = 1; n < kDbChannels; ++n) {
        const ChannelRecord* ch = db_channel(n);
        if (ch == nullptr || !ch->in_use) continue;
        const ChannelRecord r = *ch;
        const OwnAddressRecord* self = db_own(r.self_index);
        const std::string own = self != nullptr ? dlg_field_text(self->name) : std::string();
        add(out, "%.2d %-9ldHz %s %-9ldHz %s %s %s %3d %-15s %.3d %.3d  %s  %s  %s\r\n", n,
            static_cast<long>(r.rx_freq), con_mode_name(r.rx_mode), static_cast<long>(r.tx_freq),
            con_mode_name(r.tx_mode), con_permission_name(r.permission), con_group_letters(r.groups).c_str(),
            static_cast<int>(r.sound_countdown), own.c_str(), static_cast<int>(r.antenna), static_cast<int>(r.tx_audio),
            con_usage_name(r.usage), r.attn ? "YES" : "NO ", r.atu ? "YES" : "NO ");
    }
    return out;
}

std::string info_own_report() {
    CriticalLock guard(db_lock());
    return slot_directory(kDbOwnAddresses, [](int i) { return name_in_use(db_own(i)); });
}

std::string info_amd_report() {
    std::vector<AmdRecord> records;
    {
        CriticalLock guard(db_lock());
        int start = db_amd_write_index();
        if (start < 0 || start >= kDbAmdRecords) start = 0;
        // From the oldest (the next to be overwritten) once round the ring.
        for (int k = 0; k < kDbAmdRecords; ++k) {
            const AmdRecord& r = db_amd_store()[(start + k) % kDbAmdRecords];
            if (r.used) records.push_back(r);
        }
    }
    if (records.empty()) return " NO AMD HAS BEEN RECEIVED\r\n";
    std::string out;
    for (const AmdRecord& r : records) {
        std::string text = dlg_field_text(r.text);
        // A first byte of 0x80 marks a dictionary-coded text: the codes follow.
        if (!text.empty() && static_cast<unsigned char>(text[0]) == 0x80)
            text = amd_decode_text(reinterpret_cast<const std::uint8_t*>(text.data()) + 1,
                                   static_cast<int>(text.size()) - 1);
        add(out, "[%s][CH %.2d][%-15s][%s]\r\n", con_date_time_text(static_cast<std::time_t>(r.time)).c_str(),
            static_cast<int>(r.channel), dlg_field_text(r.sender).c_str(), text.c_str());
    }
    return out;
}

std::string info_net_report(int slot) {
    CriticalLock guard(db_lock());
    if (slot >= 0 && slot < kDbNets) return one_net(slot);
    return slot_directory(kDbNets, [](int i) { return name_in_use(db_net(i)); });
}

std::string info_linked_report() {
    if (ale_is_idle()) return "NOT LINKED\r\n";
    std::string out;
    CriticalLock guard(ale_ctrl_lock());
    for (const OtherAddressRecord* o : ale_ctrl().linked)
        if (o != nullptr) out += dlg_field_text(o->name) + "\r\n";
    return out;
}

// ---- Dialogs ----------------------------------------------------------------------------

InfoDlgBase::InfoDlgBase(QWidget* parent, const char* name, const char* caption) : ExchangeDialog(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    auto* top = new QVBoxLayout(this);
    text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier("Courier", 8);
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    text->setFont(courier);
    text->setMinimumSize(560, 420);
    top->addWidget(text);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &ExchangeDialog::accept);
    top->addWidget(box);
}

void InfoDlgBase::DoDataExchange(DataExchange& dx) {
    if (dx.saving()) return;
    QString shown = QString::fromLatin1(m_text.data(), static_cast<int>(m_text.size()));
    shown.replace("\r\n", "\n");
    text->setPlainText(shown);
}

CAddressInfoDlg::CAddressInfoDlg(QWidget* parent) : InfoDlgBase(parent, "CAddressInfoDlg", "Address Information") {}

void CAddressInfoDlg::OnInitDialog() {
    m_text = info_address_report(m_slot, m_channel);
    InfoDlgBase::OnInitDialog();
}

CChannelsInfoDlg::CChannelsInfoDlg(QWidget* parent) : InfoDlgBase(parent, "CChannelsInfoDlg", "Channels Information") {
    header = new QLabel(this);
    header->setFont(text->font());
    // The header's columns stand over the rows' columns.
    header->setContentsMargins(text->frameWidth() + static_cast<int>(text->document()->documentMargin()), 0, 0, 0);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header);
    text->setMinimumWidth(760);
}

void CChannelsInfoDlg::OnInitDialog() {
    m_header = info_channels_header();
    m_text = info_channels_rows();
    std::string shown = m_header;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    header->setText(QString::fromLatin1(shown.c_str()));
    InfoDlgBase::OnInitDialog();
}

COwnAddressesInfoDlg::COwnAddressesInfoDlg(QWidget* parent)
    : InfoDlgBase(parent, "COwnAddressesInfoDlg", "Own Addresses ") {}

void COwnAddressesInfoDlg::OnInitDialog() {
    m_text = info_own_report();
    InfoDlgBase::OnInitDialog();
}

CAmdReceivedDlg::CAmdReceivedDlg(QWidget* parent) : InfoDlgBase(parent, "CAmdReceivedDlg", "AMD Received ") {}

void CAmdReceivedDlg::OnInitDialog() {
    m_text = info_amd_report();
    InfoDlgBase::OnInitDialog();
}

CNetAddressesInfoDlg::CNetAddressesInfoDlg(QWidget* parent)
    : InfoDlgBase(parent, "CNetAddressesInfoDlg", "NET Addresses") {}

void CNetAddressesInfoDlg::OnInitDialog() {
    m_text = info_net_report(m_slot);
    InfoDlgBase::OnInitDialog();
}

CStationsLinkedDlg::CStationsLinkedDlg(QWidget* parent)
    : InfoDlgBase(parent, "CStationsLinkedDlg", "Stations Linked") {}

void CStationsLinkedDlg::OnInitDialog() {
    m_text = info_linked_report();
    InfoDlgBase::OnInitDialog();
}

// ---- Openers -----------------------------------------------------------------------------

void dlg_open_address_info(QWidget* parent, int slot, int channel) {
    CAddressInfoDlg dlg(parent);
    dlg.m_slot = slot;
    dlg.m_channel = channel;
    dlg.exec();
}

void dlg_open_channels_info(QWidget* parent) {
    CChannelsInfoDlg dlg(parent);
    dlg.exec();
}

void dlg_open_own_addresses_info(QWidget* parent) {
    COwnAddressesInfoDlg dlg(parent);
    dlg.exec();
}

void dlg_open_amd_received(QWidget* parent) {
    CAmdReceivedDlg dlg(parent);
    dlg.exec();
}

void dlg_open_net_addresses_info(QWidget* parent, int slot) {
    CNetAddressesInfoDlg dlg(parent);
    dlg.m_slot = slot;
    dlg.exec();
}

void dlg_open_stations_linked(QWidget* parent) {
    CStationsLinkedDlg dlg(parent);
    dlg.exec();
}
