#include "core/con_report.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/db_age.h"

namespace {

// A text field of a record, cut at its size even when its NUL is missing.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

bool machine_style() { return con_style() != STYLE_HUMAN; }

const char* e_or_d(int v) { return v == 1 ? "E" : "D"; }
const char* y_or_n(int v) { return v == 1 ? "Y" : "N"; }

// Name of own address i, empty when i names no own address in use.
std::string own_name(int i) {
    const OwnAddressRecord* own = db_own(i);
    return own != nullptr && own->in_use ? field_text(own->name) : std::string();
}

// Name of other address i, empty when i names no other address in use.
std::string other_name(int i) {
    const OtherAddressRecord* other = db_other(i);
    return other != nullptr && other->in_use ? field_text(other->name) : std::string();
}

// Channel number of a record: its place in the table (the record's own
// number byte holds 0 for channel 256).
int channel_number(const ChannelRecord* record) {
    const ChannelRecord* table = db_channel_table();
    if (record >= table && record < table + kDbChannels) return static_cast<int>(record - table);
    return record->number;
}

const char* short_radio_name(int model) {
    switch (model) {
        case 2: return "CODAN ";
        case 6: return "IC706 ";
        case 7: return "IC706MkII ";
        case 8: return "IC706MkIIG ";
        case 49:
        case 53: return "TS850 ";
        case 50:
        case 54: return "TS870 ";
        case 51:
        case 55: return "TS2000";
        case 52:
        case 56: return "TS480 ";
        case 58: return "SG2000 ";
        case 86: return "RF350 ";
        case 87: return "RF350ALK ";
        case 88: return "RF350ALK AUD2 ";
        case 89: return "RF350KWT ";
        case 90: return "RF5022 ";
        case 110: return "RF590 ";
        default: return "UNKNOWN ";
    }
}

// Radio names of the OPTIONS report, by RadioModel.
const char* radio_text(int model) {
    static const char* const kIcom4[] = {"ICOM IC78\n",       "ICOM IC703\n", "ICOM IC706\n", "ICOM IC706MkII\n",
                                         "ICOM IC706MkIIG\n", "ICOM IC707\n", "ICOM IC718\n", "ICOM IC725\n",
                                         "ICOM IC726\n",      "ICOM IC728\n", "ICOM IC729\n"};  // models 4..14
    static const char* const kIcom16[] = {"ICOM IC736\n",      "ICOM IC737\n",       "ICOM IC738\n", "ICOM IC746\n",
                                          "ICOM IC746PRO\n",   "ICOM IC751\n",       "ICOM IC756\n", "ICOM IC756PRO\n",
                                          "ICOM IC756PROII\n", "ICOM IC756PROIII\n", "ICOM IC761\n", "ICOM IC765\n",
                                          "ICOM IC775DSP\n",   "ICOM IC781\n"};  // models 16..29
    static const char* const kMarine39[] = {"ICOM ICF700PRO\n", "ICOM ICM710\n",  "ICOM ICM710RT\n", "ICOM ICM801E\n",
                                            "ICOM ICM802\n",    "ICOM ICF7000\n", "JRC JST245\n"};  // models 39..45
    static const char* const kHarris86[] = {"HARRIS RF350\n", "HARRIS RF350ALK\n", "HARRIS RF350ALK AUD2\n",
                                            "HARRIS RF350KWT\n", "HARRIS RF5022\n"};  // models 86..90
    static_assert(std::size(kIcom4) == 14 - 4 + 1);
    static_assert(std::size(kIcom16) == 29 - 16 + 1);
    static_assert(std::size(kMarine39) == 45 - 39 + 1);
    static_assert(std::size(kHarris86) == 90 - 86 + 1);
    if (model >= 4 && model <= 14) return kIcom4[model - 4];
    if (model >= 16 && model <= 29) return kIcom16[model - 16];
    if (model >= 39 && model <= 45) return kMarine39[model - 39];
    if (model >= 86 && model <= 90) return kHarris86[model - 86];
    switch (model) {
        case 2: return "CODAN\n";
        case 3: return "ALINCO DX77T\n";
        case 47: return "KACHAINA 505DSP\n";
        case 49:
        case 53: return "KENWOOD @ 4800\n";
        case 50:
        case 54: return "KENWOOD @ 57600\n";
        case 51:
        case 55: return "KENWOOD @ 9600\n";
        case 52:
        case 56: return "KENWOOD @ 115200\n";
        case 58: return "SG2000\n";
        case 110: return "HARRIS RF590\n";
        default: return "UNKNOWN RADIO\n";
    }
}

// The table form of OWN, NET and OTHER: "%.2d %-15s " per slot in use (as
// two texts for OTHER), "%.2d ............... " per unused slot, a line end
// after every fourth.
template <class NameOf>
void print_slot_table(int slots, bool split, NameOf name_of) {
    for (int i = 0; i < slots; ++i) {
        const std::string name = name_of(i);
        if (!name.empty() && split) {
            con_print("%.2d ", i);
            con_print("%-15s ", name.c_str());
        } else if (!name.empty()) {
            con_print("%.2d %-15s ", i, name.c_str());
        } else {
            con_print("%.2d ............... ", i);
        }
        if (i % 4 == 3) con_print("\n");
    }
}

// "%d " of an LQA SINAD field, "- " without a value (shown two wide).
std::string sinad_text(int v) { return v == kLqaNoSinad ? "- " : std::to_string(v) + " "; }
std::string multipath_text(int v) { return v == kLqaNoMultipath ? "- " : std::to_string(v) + " "; }

void print_lqa_line(const char* label, std::int32_t value, int age) {
    con_print("%s   %.2s       %.2s     %.2s    %s\n", label, ale_ber_text(lqa_ber(value)),
              sinad_text(lqa_sinad(value)).c_str(), multipath_text(lqa_multipath(value)).c_str(),
              con_age_text(age).c_str());
}

// OTHER address channel: the station, the channel and its link quality there.
void print_other_on_channel(const char* address, const char* channel_text) {
    OtherAddressRecord* other = db_find_other(address);
    if (other == nullptr) {
        con_unknown_other(address);
        return;
    }
    if (con_style() == STYLE_AUTO) return;
    int channel = -1;
    const char* end = channel_text + std::strlen(channel_text);
    const auto [p, ec] = std::from_chars(channel_text, end, channel);
    if (ec != std::errc() || p != end || channel < 0 || channel > 256) return;
    const ChannelRecord* record = db_channel(channel);
    if (!record->in_use) {
        con_channel_not_in_use();
        return;
    }
    con_print("ID OTHER ADDRESS   TYPE TWR(ms) TT(ms)  DD:HH:MM  CH\n");
    con_print("-- --------------- ---- ------- ------- --------  --\n");
    con_print("%.2d ", static_cast<int>(other - db_other_table()));
    con_print("%-15s ", field_text(other->name).c_str());
    con_print("%s ", other->dynamic ? "  D " : "  S ");
    con_print("%-7d ", static_cast<int>(other->twr_ms));
    con_print("%-7d ", static_cast<int>(other->tt_ms));
    con_print("%s  ", con_age_text(other->age).c_str());
    con_print("%.2d\n", static_cast<int>(other->last_channel));
    con_print("\n");
    con_print_channel_header();
    con_print_channel(record);
    con_print("\n");
    const LqaCell cell = other->cells[channel];
    con_print("\n        BER    SINAD    MP    AGE\n");
    print_lqa_line("OWN  ", cell.own, cell.own_age);
    print_lqa_line("OTHER", cell.other, cell.other_age);
}

}  // namespace

// ---- Name texts ---------------------------------------------------------------

const char* con_permission_name(int permission) {
    switch (permission) {
        case kPermRxOnly: return "RX ";
        case kPermTx: return "TX ";
        case kPermTxRx: return "BX ";
        default: return "???";
    }
}

const char* con_usage_name(int usage) {
    switch (usage) {
        case kUsageBoth: return "B";
        case kUsageVoice: return "V";
        case kUsageData: return "D";
        default: return "U";
    }
}

const char* con_lp_level_name(int level) {
    static const char* const kNames[] = {"AL0", "AL1", "AL2", "AL3", "AL4"};
    return level >= 0 && level <= 4 ? kNames[level] : "???";
}

std::string con_age_text(int minutes) {
    if (minutes == kAgeNever) return "??:??:??";
    if (minutes < 0) minutes = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", minutes / 1440, minutes % 1440 / 60, minutes % 60);
    return buf;
}

std::string con_group_letters(int mask) {
    std::string letters(kDbScanGroups, '.');
    for (int g = 0; g < kDbScanGroups; ++g)
        if ((static_cast<std::uint32_t>(mask) >> g) & 1u) letters[g] = static_cast<char>('A' + g);
    return letters;
}

void con_report_hook() {}
void con_report_hook2() {}

// ---- OPTIONS ---------------------------------------------------------------------

void con_print_options() {
    ConBlock block;
    const StationConfig& c = *db_config();
    // The TWA setting holds seconds; both forms show whole minutes.
    const long twa_min = static_cast<long>(c.twa_s) / 60;
    const std::string my_address = field_text(c.my_address);
    if (machine_style()) {
        con_print("[ P 00 ");
        con_print("%d ", static_cast<int>(c.scan_group));
        con_print("%d ", static_cast<int>(c.scan_rate));
        con_print("%ld ", twa_min);
        con_print("%d ", static_cast<int>(c.sync_errors));
        con_print("%d ", static_cast<int>(c.sync_votes));
        con_print("%d ", static_cast<int>(c.frame_errors));
        con_print("%d ", static_cast<int>(c.frame_votes));
        con_print("%d ", static_cast<int>(c.sound_every_min));
        con_print("%s ", e_or_d(c.scanning));
        con_print("%s ", e_or_d(c.sounding));
        con_print("%s ", y_or_n(c.voice_detect));
        con_print("%s ", y_or_n(c.lqa));
        con_print("%s ", y_or_n(c.polling));
        con_print("%s ", y_or_n(c.gps));
        con_print("%s ", my_address.c_str());
        con_print("%s", short_radio_name(c.radio_model));
        con_print(" ]\n");
        return;
    }
    con_report_hook();
    con_print("VERSION       1.02   CURRENT GROUP %-2X\n", static_cast<unsigned>(c.scan_group));
    con_print("SCAN RATE     %dc/s   INACT (TWA)   %-2ldm    PTTD PERIOD   %-3dms  SCL           %-2d\n",
              1000 / db_scan_dwell_ms(), twa_min, static_cast<int>(c.pttd_ms), static_cast<int>(c.sclc));
    con_print("SYNC  ERRORS  %-1d      SYNC  VOTES   %-2d     FRAME ERRORS  %-1d      FRAME VOTES   %-2d\n",
              static_cast<int>(c.sync_errors), static_cast<int>(c.sync_votes), static_cast<int>(c.frame_errors),
              static_cast<int>(c.frame_votes));
    con_print("SOUND EVERY   %-3dm   RESOUND AFTER %-2dm    LQA TIMEOUT   %-3dm\n", static_cast<int>(c.sound_every_min),
              static_cast<int>(c.resound_after_min), static_cast<int>(c.lqa_timeout_min));
    con_print("DBM MODE      %s    DBM RETRIES   %-2d     DTM MODE      %s    DTM RETRIES   %-2d\n",
              c.dbm_mode == 1 ? "ARQ" : "BRD", static_cast<int>(c.dbm_retries), c.dtm_mode == 1 ? "ARQ" : "BRD",
              static_cast<int>(c.dtm_retries));
    con_print("SCANNING      %s      SOUNDING      %s      VOICE DETECT  %s      LQA           %s\n",
              e_or_d(c.scanning), e_or_d(c.sounding), e_or_d(c.voice_detect), e_or_d(c.lqa));
    con_print("POLLING       %s      GPS           %s      ECHO          %s      BELLS         %s\n", e_or_d(c.polling),
              e_or_d(c.gps), e_or_d(c.echo), e_or_d(c.bells));
    con_print("ALLCALLS      %s      ANYCALLS      %s      THIS IS       %s      MOTD          %s\n",
              e_or_d(c.allcalls), e_or_d(c.anycalls), e_or_d(c.tis_sounding), e_or_d(c.motd_on));
    con_print("LP            %s      TIME QUALITY  %-1d\n", e_or_d(c.lp), db_time_quality());
    con_print("DCD THRESHOLD %-3d    TXAL          %-3d    RXAL          %-3d    MXAL          %-3d\n",
              static_cast<int>(c.dcd_threshold), static_cast<int>(c.txal), static_cast<int>(c.rxal),
              static_cast<int>(c.mxal));
    con_print("MOTD          \"%s\"\n", field_text(c.motd).c_str());
    con_print("RADIO TYPE    %s", radio_text(c.radio_model));
}

// ---- Channels -----------------------------------------------------------------------

void con_print_channel(const ChannelRecord* record) {
    if (record == nullptr || !record->in_use) {
        con_not_in_use();
        return;
    }
    const ChannelRecord r = *record;
    const int number = channel_number(record);
    if (con_style() == STYLE_AUTO) {
        con_print("[ C %.2d ", number);
        return;
    }
    con_print("%.2d %-9ldHz %s %-9ldHz %s %s %.4X %.3d %-15s %.3d %.3d  %s  %.3X\n", number,
              static_cast<long>(r.rx_freq), con_mode_name(r.rx_mode), static_cast<long>(r.tx_freq),
              con_mode_name(r.tx_mode), con_permission_name(r.permission), static_cast<unsigned>(r.groups),
              static_cast<int>(r.sound_countdown), own_name(r.self_index).c_str(), static_cast<int>(r.antenna),
              static_cast<int>(r.tx_audio), con_usage_name(r.usage), static_cast<unsigned>(r.key_index));
}

void con_print_channel_header() {
    if (con_style() != STYLE_HUMAN) return;
    con_report_hook2();
    con_print("ID RX FREQ    MODE TX FREQ    MODE T/R GRPS SND SELF            ANT PWR USE KEY\n");
    con_print("-- --------------- --------------- --- ---- --- --------------- --- --- --- ---\n");
}

void con_print_channels_from(int n) {
    ConBlock block;
    if (n < 0 || n > 256) return;
    con_print_channel_header();
    int shown = 0;
    for (int ch = n; ch < kDbChannels && shown < 16; ++ch) {
        const ChannelRecord* record = db_channel(ch);
        if (!record->in_use) continue;
        con_print_channel(record);
        ++shown;
    }
    con_print("\n");
}

void con_print_group_channels() {
    ConBlock block;
    con_print_channel_header();
    for (int ch = 1; ch < kDbChannels; ++ch)
        if (db_channel_in_group(ch)) con_print_channel(db_channel(ch));
}

// ---- Other addresses ----------------------------------------------------------------

void con_print_others(const char* const* args, int count) {
    ConBlock block;
    const char* address = count >= 2 && args != nullptr && args[1] != nullptr ? args[1] : "";
    if (count <= 1 || (count == 2 && address[0] == '\0')) {
        if (con_style() == STYLE_HUMAN) con_report_hook();
        print_slot_table(kDbOtherAddresses, true, other_name);
        con_print("\n");
        return;
    }
    if (count == 3 && args[2] != nullptr) print_other_on_channel(address, args[2]);
}

// ---- Own addresses ------------------------------------------------------------------

void con_print_own() {
    ConBlock block;
    con_print("\n");
    if (machine_style()) {
        for (int i = 0; i < kDbOwnAddresses; ++i) {
            const std::string name = own_name(i);
            if (!name.empty()) con_print("[ S %.2d %s ]\n", i, name.c_str());
        }
        return;
    }
    con_report_hook();
    print_slot_table(kDbOwnAddresses, false, own_name);
}

// ---- Nets -----------------------------------------------------------------------------

void con_print_net(const NetRecord* record) {
    ConBlock block;
    if (record == nullptr || !record->in_use) {
        con_not_in_use();
        return;
    }
    const NetRecord net = *record;
    const int index = record >= db_net_table() && record < db_net_table() + kDbNets
                          ? static_cast<int>(record - db_net_table())
                          : net.index;
    const int count = net.member_count <= kDbNetMembers ? net.member_count : kDbNetMembers;
    const bool has_self = net.self_member >= 1 && net.self_slot == net.self_member - 1 && net.self_slot < count;
    const std::string self_name = own_name(net.self_index);
    auto member_name = [&](int slot) {
        return has_self && slot == net.self_slot ? self_name : other_name(net.members[slot]);
    };
    const std::string name = field_text(net.name);
    if (con_style() == STYLE_AUTO) {
        con_print("[ N %.2d ", index);
        con_print("%s ", name.c_str());
        for (int slot = 0; slot < kDbNetMembers; ++slot) {
            if (slot >= count) con_print("! ");
            else con_print("%s ", member_name(slot).c_str());
        }
        con_print("]\n");
        return;
    }
    con_print("NET  [%-.2d] : %-15s \n", index, name.c_str());
    con_print("Slot [00] : \n");
    for (int slot = 0; slot < count; ++slot) con_print("Slot [%-.2d] : %-15s\n", slot + 1, member_name(slot).c_str());
    if (has_self) con_print("Self [%-.2d] : %-15s\n", static_cast<int>(net.self_member), self_name.c_str());
}

void con_print_nets() {
    ConBlock block;
    if (machine_style()) {
        for (int i = 0; i < kDbNets; ++i)
            if (db_net(i)->in_use) con_print_net(db_net(i));
        return;
    }
    con_report_hook();
    print_slot_table(kDbNets, false, [](int i) {
        const NetRecord* net = db_net(i);
        return net->in_use ? field_text(net->name) : std::string();
    });
}

// ---- Key slots --------------------------------------------------------------------------

void con_print_keys() {
    ConBlock block;
    static const char* const kLevels[] = {"AL0 ", "AL1 ", "AL2 ", "AL3 ", "AL4 "};
    con_print("ID   KEY            APP LEVEL\n");
    con_print("--   ---            ---------\n");
    for (int k = 0; k < kDbKeySlots; ++k) {
        const int levels = db_key(k)->levels;
        con_print("%.2d   ", k);
        con_print("**************");  // the key's 14 hexadecimal digits, never shown
        for (int level = 0; level < 5; ++level) con_print(" %s", (levels >> level) & 1 ? kLevels[level] : "");
        con_print("\n");
    }
}

// ---- HELP -------------------------------------------------------------------------------

void con_print_help() {
    ConBlock block;
    // What the interpreter takes (HELP <command> prints a command's topic).
    static const char* const kLines[] = {
        "ADD       {OWN name},{OTHER name [twr tt]},{NET net member ...}\n",
        "          {CHANNELS rxhz [mode txhz mode groups perm own ant pwr use key]}\n",
        "DELETE    {OWN name},{SELF name},{OTHER name},{NET name},{CHANNELS n}\n",
        "RESET     {OWN},{OTHER},{NET},{CHANNELS},{AMD},{LQA},{OPTIONS},{RADIO},{DISPLAY}\n",
        "SCANGROUP {n LABEL text}\n",
        "OWN, SELF {}      OTHER {},{name channel}      NET {},{name}      CHANNELS {},{n}\n",
        "MYADDRESS {}      OPTIONS {}      KEYS {}      LINKED {}      AMD {}\n",
        "ENABLE    {SCANNING},{SOUNDING},{VOICE},{GPS},{ALLCALL},{ANYCALL},{POLL},{LQA}\n",
        "          {ECHO},{BELLS},{IS},{MOTD},{LP},{AUTO}\n",
        "DISABLE   the same words as ENABLE\n",
        "CALL      {address ...}      CLEAR {address ...}      AMD {address ... text}\n",
        "GLOBAL    {ALLCALL channel [text]},{ANYCALL channel}\n",
        "SELECTIVE {ALLCALL selector channel [text]},{ANYCALL selector channel}\n",
        "KILL {}   START {}   STOP {}   STATUS {}   TIMEOUT {}   DTM {}   DBM {}\n",
        "SET       {GROUP n},{MYADDRESS name},{RADIO ICOM|SGC2000|KENWOOD},{OTHER address ...}\n",
        "          {SERRORS n},{SVOTES n},{FERRORS n},{FVOTES n},{SCANNING n},{INACTIVITY n}\n",
        "          {SOUNDING n},{RESOUND n},{LQA TIMEOUT n},{PTTD n},{SCL n},{DCD n},{MOTD text}\n",
        "          {TXAL n},{RXAL n},{MXAL n},{DTM RETRIES n},{DTM MODE ARQ|BROADCAST}\n",
        "          {DBM RETRIES n},{DBM MODE ARQ|BROADCAST},{CHANNELS n}\n",
        "          {CHANNELS GROUP|KEYS|SELF|RXMODE|TXMODE|RXFREQ|TXFREQ n value}\n",
        "LOAD      {DATABASE},{CONFIG file}      SAVE {DATABASE}\n",
        "MANUAL {} UPLOAD {}   HELP {},{command}   EXIT {}   QUIT {}\n",
    };
    if (con_style() == STYLE_AUTO) return;
    con_report_hook();
    for (const char* line : kLines) con_print("%s", line);
}

// ---- All of it, and the LQA update record ------------------------------------------------

void con_print_all() {
    ConBlock block;
    static const char* const kAll[] = {"OTHER"};
    con_print_options();
    con_print_group_channels();
    con_print_others(kAll, 1);
    con_print_own();
    con_print_nets();
}

void con_report_lqa_update(int index, int channel, const LqaCell* cell) {
    if (cell == nullptr || con_style() != STYLE_AUTO) return;
    const LqaCell c = *cell;
    con_print("[ L %.2d %d %d %d %d %d %d %d %d %d ]\n", index, channel, lqa_ber(c.other), lqa_sinad(c.other),
              lqa_multipath(c.other), static_cast<int>(c.other_age), lqa_ber(c.own), lqa_sinad(c.own),
              lqa_multipath(c.own), static_cast<int>(c.own_age));
}
