// Station table commands: ADD, DELETE, RESET, SCANGROUP and SET CHANNELS.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ale/ale_ctrl.h"
#include "ale/ale_events.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/evt.h"
#include "radio/radio.h"
#include "ui/mmi/mmi.h"

namespace {

struct ModeName {
    const char* name;
    int mode;
};
// Compared exactly: no abbreviation (CWR is not CW_R).
constexpr ModeName kModes[] = {
    {"LSB", 0}, {"USB", 1}, {"CW", 2},   {"FM", 3},    {"FMW", 4},    {"AM", 5},
    {"FSK", 6}, {"RTTY", 7}, {"CW_R", 8}, {"TUNE", 9}, {"FSK_R", 10},
};

// Ranges of the numeric channel fields an ADD CHANNELS line may set.
struct FieldRange {
    int low, high;
};
constexpr FieldRange kAntennaRange{0, 10};
constexpr FieldRange kAudioRange{0, 100};
constexpr FieldRange kUsageRange{0, 2};
constexpr FieldRange kKeyRange{0, 4};

bool in_range(int v, FieldRange r) { return v >= r.low && v <= r.high; }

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
    if (count != 3 || !ale_address_is_valid(tokens[2])) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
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
    if (!ale_address_is_valid(tokens[2])) return;
    OtherAddressRecord* record = new OtherAddressRecord{};  // 5 kB: not on the stack
    std::snprintf(record->name, sizeof record->name, "%s", tokens[2]);
    if (count == 5) {
        record->twr_ms = mmi_number(tokens[3]);
        record->tt_ms = mmi_number(tokens[4]);
    } else if (count != 3) {
        delete record;
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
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
    if (std::strlen(tokens[2]) > static_cast<std::size_t>(kAleAddressMax)) {
        mmi_record_error(MMI_ERR_SYNTAX, tokens[2]);
        return;
    }
    for (int i = 3; i < count; ++i) {
        if (!ale_address_is_valid(tokens[i])) {
            mmi_record_error(MMI_ERR_SYNTAX, tokens[i]);
            return;
        }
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
    ApiEvent* ev = evt_alloc(sizeof(ChannelRecord));
    if (!ev) return;
    ChannelRecord record{};
    record.rx_freq = mmi_number(args[0]);
    record.tx_freq = record.rx_freq;
    record.rx_mode = 1;
    record.tx_mode = 1;
    record.groups = 1;
    record.permission = kPermTxRx;
    auto fail = [&](const char* token) {
        mmi_record_error(MMI_ERR_SYNTAX, token);
        evt_free(ev);
    };
    if (count > 1) {
        int mode = mmi_parse_mode(args[1]);
        if (mode == kMmiModeNone) return evt_free(ev);
        record.rx_mode = record.tx_mode = mode;
    }
    if (count > 2) {
        record.tx_freq = mmi_number(args[2]);
        if (record.tx_freq == 0) return fail(args[2]);
    }
    if (count > 3) {
        int mode = mmi_parse_mode(args[3]);
        if (mode == kMmiModeNone) return evt_free(ev);
        record.tx_mode = mode;
    }
    if (count > 4) record.groups = mmi_number(args[4]);
    if (count > 5) {
        record.permission = mmi_number(args[5]);
        if (record.permission != kPermRxOnly && record.permission != kPermTx && record.permission != kPermTxRx)
            return fail(args[5]);
    }
    if (count > 6) record.self_index = own_index_for(args[6]);
    if (count > 7 && !in_range(record.antenna = mmi_number(args[7]), kAntennaRange)) return fail(args[7]);
    if (count > 8 && !in_range(record.tx_audio = mmi_number(args[8]), kAudioRange)) return fail(args[8]);
    if (count > 9 && !in_range(record.usage = mmi_number(args[9]), kUsageRange)) return fail(args[9]);
    if (count > 10 && !in_range(record.key_index = mmi_number(args[10]), kKeyRange)) return fail(args[10]);
    if (channel_table_full()) {
        con_print("* CHANNEL TABLE FULL\n");
        mmi_refuse();
        return evt_free(ev);
    }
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
            }
            break;
        case MMI_KW_CHANNELS: {
            int n = mmi_number(tokens[2]);
            if (n < 0 || n > 256) break;
            ApiEvent* ev = evt_alloc(0);
            if (!ev) break;
            ev->type = API_CHANNEL;
            ev->sub_operation = API_SUB_DELETE;
            ev->id = n;
            evt_post_sync(ev);
            break;
        }
        case MMI_KW_NET:
            if (const NetRecord* net = db_find_net(tokens[2])) db_delete_net(net->index);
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
    if (count < 4) return;
    int group = mmi_number(tokens[1]);
    if (group < 1 || group > kDbScanGroups) return;
    if (std::strlen(tokens[3]) >= sizeof(ScanGroupRecord::label)) return;
    ScanGroupRecord& record = db_config()->groups[group - 1];
    std::snprintf(record.label, sizeof record.label, "%s", tokens[3]);
}

void mmi_cmd_set_channels(char** tokens, int count) {
    if (count == 3) {
        int n = mmi_number(tokens[2]);
        if (!db_channel_in_group(n)) {
            con_channel_not_in_use();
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
    int n = mmi_number(args[1]);
    if (!db_channel_valid(n)) {
        con_channel_not_in_use();
        return;
    }
    const char* value = args[2];
    switch (mmi_lookup_keyword(args[0])) {
        case MMI_KW_GROUP: db_add_channel_groups(n, mmi_number(value)); break;
        case MMI_KW_KEYS: {
            int k = mmi_number(value);
            if (in_range(k, kKeyRange)) db_set_channel_key(n, k);
            break;
        }
        case MMI_KW_SELF:
            if (const OwnAddressRecord* own = db_find_own(value)) db_set_channel_self(n, own->index);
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
        case MMI_KW_RXFREQ: db_set_channel_rx_freq(n, mmi_number(value)); break;
        case MMI_KW_TXFREQ: db_set_channel_tx_freq(n, mmi_number(value)); break;
        default: break;
    }
}
