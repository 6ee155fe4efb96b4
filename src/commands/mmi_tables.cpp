// Station table commands: ADD, DELETE, RESET, SCANGROUP and SET CHANNELS.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ale/link/ale_ctrl.h"
#include "commands/field_limits.h"
#include "commands/mmi.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/evt.h"
#include "radio/radio.h"

namespace {

struct ModeName {
    const char* name;
    int mode;
};
// Compared exactly: no abbreviation (CWR is not CW_R).
constexpr ModeName kModes[] = {
    {"LSB", 0}, {"USB", 1},  {"CW", 2},   {"FM", 3},   {"FMW", 4},    {"AM", 5},
    {"FSK", 6}, {"RTTY", 7}, {"CW_R", 8}, {"TUNE", 9}, {"FSK_R", 10},
};

bool channel_table_full() {
    for (int n = 1; n <= 256; ++n) {
        const ChannelRecord* c = db_channel(n);
        if (c && !c->in_use) return false;
    }
    return true;
}

// An own address that a channel or a net in use still names.
bool own_in_use_elsewhere(int index) {
    for (int n = 0; n <= 256; ++n) {
        const ChannelRecord* c = db_channel(n);
        if (c && c->in_use && c->self_index == index) return true;
    }
    for (int i = 0; i < kDbNets; ++i) {
        const NetRecord* net = db_net(i);
        if (net && net->in_use && net->self_index == index) return true;
    }
    return false;
}

// An other address that is a member of a net in use.
bool other_in_net(int index) {
    for (int i = 0; i < kDbNets; ++i) {
        const NetRecord* net = db_net(i);
        if (!net || !net->in_use) continue;
        for (int m = 0; m < net->member_count && m < kDbNetMembers; ++m) {
            if (m != net->self_slot && net->members[m] == index) return true;
        }
    }
    return false;
}

// The own address a channel line names: an own address in use by its
// name; an empty name (a channel on an empty own slot, as the dump writes
// it) the first slot without a name; anything else slot 0.
int own_index_for(const char* name) {
    if (!*name) {
        for (int i = 0; i < kDbOwnAddresses; ++i) {
            const OwnAddressRecord* own = db_own(i);
            if (own && !own->in_use && !own->name[0]) return i;
        }
        return 0;
    }
    const OwnAddressRecord* own = db_find_own(name);
    return own ? own->index : 0;
}

void add_own(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (count > 3) return mmi_too_many(tokens[3]);
    if (!mmi_checked_address(tokens[2])) return;
    OwnAddressRecord record{};
    std::snprintf(record.name, sizeof record.name, "%s", tokens[2]);
    if (!db_add_own(&record)) {
        con_print("* OWN ADDRESS TABLE FULL %s\n", tokens[2]);
        mmi_refuse();
    }
}

void add_other(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (!mmi_checked_address(tokens[2])) return;
    if (count == 4) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (count > 5) return mmi_too_many(tokens[5]);
    int twr = 0;
    int tt = 0;
    if (count == 5 && (!mmi_checked_number(tokens[3], "TWR", 0, kOtherTimeMaxMs, &twr) ||
                       !mmi_checked_number(tokens[4], "TT", 0, kOtherTimeMaxMs, &tt)))
        return;
    OtherAddressRecord* record = new OtherAddressRecord{};  // 5 kB: not on the stack
    std::snprintf(record->name, sizeof record->name, "%s", tokens[2]);
    record->twr_ms = twr;
    record->tt_ms = tt;
    if (!db_add_other(record)) {
        con_print("* OTHER ADDRESS TABLE FULL %s\n", tokens[2]);
        mmi_refuse();
    }
    delete record;
}

void add_net(char** tokens, int count) {
    if (count < 4) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    for (int i = 2; i < count; ++i) {
        if (!mmi_checked_address(tokens[i])) return;
    }
    bool had_free = false;
    for (int i = 0; i < kDbNets; ++i) {
        const NetRecord* net = db_net(i);
        if (net && !net->in_use) had_free = true;
    }
    if (!db_add_net_from_names(tokens + 2, count - 2)) {
        if (!had_free) con_print("* NET TABLE FULL %s\n", tokens[2]);
        mmi_refuse();
    }
}

}  // namespace

int mmi_parse_mode(const char* token) {
    for (const ModeName& m : kModes) {
        if (std::strcmp(token, m.name) == 0) return m.mode;
    }
    // Codes without a name are written by the dump as their number.
    std::size_t n = std::strlen(token);
    if (n > 0 && n <= 3 && std::strspn(token, "0123456789") == n) return std::atoi(token);
    mmi_record_error(MMI_ERR_SYNTAX, token);
    return kMmiModeNone;
}

void mmi_cmd_add_channel(char** args, int count) {
    if (count > 11) return mmi_too_many(args[11]);
    ChannelRecord record{};
    record.rx_mode = 1;
    record.tx_mode = 1;
    record.groups = 1;
    record.permission = kPermTxRx;
    int v = 0;
    // Every field is checked before anything is posted.
    if (!mmi_checked_number(args[0], "RX FREQUENCY (HZ)", kChannelRxMinHz, kChannelMaxHz, &v)) return;
    record.rx_freq = record.tx_freq = v;
    if (count > 1) {
        int mode = mmi_parse_mode(args[1]);
        if (mode == kMmiModeNone) return;
        record.rx_mode = record.tx_mode = mode;
    }
    if (count > 2) {
        if (!mmi_checked_number(args[2], "TX FREQUENCY (HZ)", kChannelRxMinHz, kChannelMaxHz, &v)) return;
        record.tx_freq = v;
    }
    if (count > 3) {
        int mode = mmi_parse_mode(args[3]);
        if (mode == kMmiModeNone) return;
        record.tx_mode = mode;
    }
    if (count > 4) {
        if (!mmi_checked_number(args[4], "SCAN GROUP MASK", 0, kChannelGroupMaskMax, &v)) return;
        record.groups = v;
    }
    if (count > 5) {
        if (!mmi_checked_number(args[5], "PERMISSION (0 RX, 1 TX, 3 TX AND RX)", 0, 3, &v)) return;
        if (v == 2) {
            mmi_refuse_with("* PERMISSION (0 RX, 1 TX, 3 TX AND RX) MUST BE 0, 1 OR 3: 2\n");
            return;
        }
        record.permission = v;
    }
    if (count > 6) record.self_index = own_index_for(args[6]);
    if (count > 7) {
        if (!mmi_checked_number(args[7], "ANTENNA PORT", 0, kChannelAntennaMax, &v)) return;
        record.antenna = v;
    }
    if (count > 8) {
        if (!mmi_checked_number(args[8], "TX AUDIO LEVEL", 0, kChannelAudioMax, &v)) return;
        record.tx_audio = v;
    }
    if (count > 9) {
        if (!mmi_checked_number(args[9], "USAGE (0 BOTH, 1 VOICE, 2 DATA)", 0, kChannelUsageMax, &v)) return;
        record.usage = v;
    }
    if (count > 10) {
        if (!mmi_checked_number(args[10], "KEY", 0, kChannelKeyMax, &v)) return;
        record.key_index = v;
    }
    if (channel_table_full()) {
        mmi_refuse_with("* CHANNEL TABLE FULL\n");
        return;
    }
    ApiEvent* ev = evt_alloc(sizeof(ChannelRecord));
    if (!ev) return;
    ev->type = API_CHANNEL;
    ev->sub_operation = API_SUB_ADD;
    ev->payload_length = sizeof record;
    std::memcpy(ev->payload(), &record, sizeof record);
    evt_post_sync(ev);
}

void mmi_cmd_add(char** tokens, int count) {
    if (count < 2) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_OWN: add_own(tokens, count); break;
        case MMI_KW_OTHER: add_other(tokens, count); break;
        case MMI_KW_CHANNELS:
            if (count < 3) mmi_record_error(MMI_ERR_PARAMS, nullptr);
            else mmi_cmd_add_channel(tokens + 2, count - 2);
            break;
        case MMI_KW_NET: add_net(tokens, count); break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

void mmi_cmd_delete(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_OWN:
        case MMI_KW_SELF:
            if (const OwnAddressRecord* own = db_find_own(tokens[2])) {
                if (own_in_use_elsewhere(own->index)) {
                    con_box_own_in_use();
                    mmi_refuse();
                } else {
                    db_delete_own(own->index);
                }
            } else {
                con_unknown_own(tokens[2]);
                mmi_refuse();
            }
            break;
        case MMI_KW_OTHER:
            if (const OtherAddressRecord* other = db_find_other(tokens[2])) {
                if (other_in_net(other->index)) {
                    con_box_other_in_use();
                    mmi_refuse();
                } else {
                    db_delete_other(other->index);
                }
            } else {
                con_unknown_other(tokens[2]);
                mmi_refuse();
            }
            break;
        case MMI_KW_CHANNELS: {
            int n = 0;
            if (!mmi_checked_number(tokens[2], "CHANNEL", 0, 256, &n)) break;
            if (!db_channel_valid(n)) {
                con_channel_not_in_use();
                mmi_refuse();
                break;
            }
            ApiEvent* ev = evt_alloc(0);
            if (!ev) break;
            ev->type = API_CHANNEL;
            ev->sub_operation = API_SUB_DELETE;
            ev->id = n;
            evt_post_sync(ev);
            break;
        }
        case MMI_KW_NET:
            if (const NetRecord* net = db_find_net(tokens[2])) {
                db_delete_net(net->index);
            } else {
                con_unknown_net(tokens[2]);
                mmi_refuse();
            }
            break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

void mmi_cmd_reset(char** tokens, int count) {
    if (count < 2) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_OWN:
        case MMI_KW_SELF: db_clear_own(); break;
        case MMI_KW_OTHER: db_delete_dynamic_others(); break;
        case MMI_KW_CHANNELS: db_clear_channels(); break;
        case MMI_KW_NET: db_clear_nets(); break;
        case MMI_KW_AMD: db_clear_amd(); break;
        case MMI_KW_OPTIONS: db_default_config(); break;
        case MMI_KW_LQA: db_reset_all_lqa(); break;
        case MMI_KW_DISPLAY: con_init_echo(); break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

void mmi_cmd_scangroup(char** tokens, int count) {
    if (count < 4) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (count > 4) return mmi_too_many(tokens[4]);
    int group = 0;
    if (!mmi_checked_number(tokens[1], "SCAN GROUP", 1, kDbScanGroups, &group)) return;
    if (std::strlen(tokens[3]) >= sizeof(ScanGroupRecord::label)) {
        char reply[96];
        std::snprintf(reply, sizeof reply, "* A SCAN GROUP LABEL IS AT MOST %d CHARACTERS\n",
                      static_cast<int>(sizeof(ScanGroupRecord::label)) - 1);
        mmi_refuse_with(reply);
        return;
    }
    ScanGroupRecord& record = db_config()->groups[group - 1];
    std::snprintf(record.label, sizeof record.label, "%s", tokens[3]);
}

void mmi_cmd_set_channels(char** tokens, int count) {
    if (count == 3) {
        int n = 0;
        if (!mmi_checked_number(tokens[2], "CHANNEL", 0, 256, &n)) return;
        if (!db_channel_in_group(n)) {
            con_channel_not_in_use();
            mmi_refuse();
            return;
        }
        radio_tune_channel(*db_channel(n));
        ale_dispatch_event(EV_STOP_SCAN);
        return;
    }
    mmi_cmd_set_channel(tokens + 2, count - 2);
}

void mmi_cmd_set_channel(char** args, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (count > 3) return mmi_too_many(args[3]);
    const MmiKeywordCode field = mmi_lookup_keyword(args[0]);
    switch (field) {
        case MMI_KW_GROUP:
        case MMI_KW_KEYS:
        case MMI_KW_SELF:
        case MMI_KW_RXMODE:
        case MMI_KW_TXMODE:
        case MMI_KW_RXFREQ:
        case MMI_KW_TXFREQ: break;
        case MMI_AMBIGUOUS: return mmi_record_error(MMI_ERR_AMBIGUOUS, args[0]);
        default: return mmi_record_error(MMI_ERR_SYNTAX, args[0]);
    }
    int n = 0;
    if (!mmi_checked_number(args[1], "CHANNEL", 0, 256, &n)) return;
    if (!db_channel_valid(n)) {
        con_channel_not_in_use();
        mmi_refuse();
        return;
    }
    const char* value = args[2];
    int v = 0;
    switch (field) {
        case MMI_KW_GROUP:
            if (mmi_checked_number(value, "SCAN GROUP MASK", 0, kChannelGroupMaskMax, &v)) db_add_channel_groups(n, v);
            break;
        case MMI_KW_KEYS:
            if (mmi_checked_number(value, "KEY", 0, kChannelKeyMax, &v)) db_set_channel_key(n, v);
            break;
        case MMI_KW_SELF:
            if (const OwnAddressRecord* own = db_find_own(value)) {
                db_set_channel_self(n, own->index);
            } else {
                con_unknown_own(value);
                mmi_refuse();
            }
            break;
        case MMI_KW_RXMODE: {
            int mode = mmi_parse_mode(value);
            if (mode != kMmiModeNone) db_set_channel_rx_mode(n, mode);
            break;
        }
        case MMI_KW_TXMODE: {
            int mode = mmi_parse_mode(value);
            if (mode != kMmiModeNone) db_set_channel_tx_mode(n, mode);
            break;
        }
        case MMI_KW_RXFREQ:
            if (mmi_checked_number(value, "RX FREQUENCY (HZ)", kChannelRxMinHz, kChannelMaxHz, &v))
                db_set_channel_rx_freq(n, v);
            break;
        case MMI_KW_TXFREQ:
            if (mmi_checked_number(value, "TX FREQUENCY (HZ)", kChannelRxMinHz, kChannelMaxHz, &v))
                db_set_channel_tx_freq(n, v);
            break;
        default: break;
    }
}
