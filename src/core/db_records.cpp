// Accessors of the station records: channels and the current channel,
// scan groups, own and other addresses, nets, key slots, link-quality
// cells and the ring of received AMD messages.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/con_report.h"
#include "core/db.h"

namespace {

// The radio's current channel: a copy of its record, and its full number
// (the record's number byte holds 0 for channel 256).
ChannelRecord g_current{};
// Read by every thread that logs (radio lines carry the channel).
std::atomic<int> g_current_number{0};

// The linking protection's view of the key slots and of the current
// channel's key and frequencies, for the audio threads: they never wait
// for the database lock, which the engine may hold across a whole table
// change. Published under the database lock at every change; this lock of
// its own is held only for the copy.
std::mutex g_published_lock;
LpKeySlot g_published_keys[kDbKeySlots]{};
int g_published_key_index = 0;  // as the current-channel copy before any selection
int g_published_rx_freq = 0;
int g_published_tx_freq = 0;

void publish_current_channel() {
    std::lock_guard<std::mutex> hold(g_published_lock);
    g_published_key_index = g_current.key_index;
    g_published_rx_freq = g_current.rx_freq;
    g_published_tx_freq = g_current.tx_freq;
}

StationDatabase& db() { return db_image(); }

bool channel_ok(int n) { return n >= 0 && n < kDbChannels; }

// Copies at most size - 1 characters and always ends with a NUL; the rest
// of the field is cleared so no old text survives behind the new one.
void copy_text(char* dst, std::size_t size, const char* src) {
    std::size_t n = 0;
    if (src != nullptr)
        while (n + 1 < size && src[n] != '\0') ++n;
    if (n > 0) std::memmove(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

template <std::size_t N>
void copy_name(char (&dst)[N], const char* src) {
    copy_text(dst, N, src);
}

bool in_current_group(const ChannelRecord& ch) {
    const int g = db().config.scan_group;
    if (g < 0 || g > 31) return false;
    return ((static_cast<std::uint32_t>(ch.groups) >> g) & 1u) != 0;
}

void reset_channel_cells(int n) {
    for (auto& o : db().other) db_reset_lqa_cell(&o.cells[n]);
}

void fill_other(OtherAddressRecord& o, const OtherAddressRecord& from) {
    copy_name(o.name, from.name);
    o.in_use = 1;
    o.dynamic = from.dynamic ? 1 : 0;
    o.age = o.dynamic ? 0 : kAgeNever;
    o.last_channel = 0;
    o.twr_ms = from.twr_ms != 0 ? from.twr_ms : kDefaultTwrMs;
    o.tt_ms = from.tt_ms != 0 ? from.tt_ms : kDefaultTtMs;
    db_reset_lqa_row(o.cells);
}

// Merge of one measured LQA field: a stored field without a value, or a
// new value above it, is replaced; otherwise the two are averaged.
int merge_field(int stored, int value, bool ber_field, bool reported) {
    const bool no_value = stored == kLqaNoBer || (ber_field && !reported && stored == kLqaBerF);
    if (no_value || value > stored) return value;
    return (stored + value) / 2;
}

std::int32_t with_ber(std::int32_t v, int ber) { return (v & ~0x3F) | (ber & 0x3F); }
std::int32_t with_sinad(std::int32_t v, int sinad) { return (v & ~(0x3F << 6)) | ((sinad & 0x3F) << 6); }

int lqa_input(int v) { return std::clamp(v, 0, 63); }

}  // namespace

// ---- Channels and scan groups ----------------------------------------------

ChannelRecord* db_channel(int n) { return channel_ok(n) ? &db().channels[n] : nullptr; }

ChannelRecord* db_channel_table() { return db().channels; }

int db_channel_valid(int n) { return channel_ok(n) && db().channels[n].in_use ? 1 : 0; }

int db_channel_in_group(int n) { return db_channel_valid(n) && in_current_group(db().channels[n]) ? 1 : 0; }

int db_channel_callable(const ChannelRecord* record) {
    if (record == nullptr || !record->in_use) return 0;
    return (record->permission & 2) && in_current_group(*record) ? 1 : 0;
}

ChannelRecord* db_add_channel(const ChannelRecord* record) {
    if (record == nullptr) return nullptr;
    const ChannelRecord r = *record;
    if (r.key_index < 0 || r.key_index >= kDbKeySlots) {
        con_print("* CHANNEL NOT ADDED: KEY INDEX %d NOT 0 TO 4\n", r.key_index);
        return nullptr;
    }
    if (r.antenna < 0 || r.antenna > 10) {
        con_print("* CHANNEL NOT ADDED: ANTENNA PORT %d NOT 0 TO 10\n", r.antenna);
        return nullptr;
    }
    if (r.permission < 0 || r.permission > 3) {
        con_print("* CHANNEL NOT ADDED: PERMISSION %d NOT 0 TO 3\n", r.permission);
        return nullptr;
    }
    if (r.usage < 0 || r.usage > 2) {
        con_print("* CHANNEL NOT ADDED: USAGE %d NOT 0 TO 2\n", r.usage);
        return nullptr;
    }
    CriticalLock guard(db_lock());
    for (int n = 1; n < kDbChannels; ++n) {
        ChannelRecord& ch = db().channels[n];
        if (ch.in_use) continue;
        ch.rx_freq = r.rx_freq;
        ch.tx_freq = r.tx_freq;
        ch.attn = r.attn;
        ch.permission = r.permission;
        ch.self_index = r.self_index;
        ch.antenna = r.antenna;
        ch.tx_audio = r.tx_audio;
        ch.groups = r.groups;
        ch.rx_mode = r.rx_mode;
        ch.tx_mode = r.tx_mode;
        ch.usage = r.usage;
        ch.key_index = r.key_index;
        ch.atu = r.atu;
        ch.in_use = 1;
        ch.program = 1;
        ch.sound_countdown = 0;
        reset_channel_cells(n);
        return &ch;
    }
    return nullptr;
}

ChannelRecord* db_put_channel(const ChannelRecord* record, int n) {
    if (record == nullptr) return nullptr;
    if (n < 0) n = record->number;
    if (!channel_ok(n)) return nullptr;
    CriticalLock guard(db_lock());
    ChannelRecord& ch = db().channels[n];
    ch = *record;
    ch.number = static_cast<std::uint8_t>(n & 0xFF);
    ch.program = 1;
    ch.in_use = 1;
    if (n == 0) {
        ch.groups = 0xFFFF;  // the default channel is in every scan group
        ch.usage = kUsageBoth;
    }
    reset_channel_cells(n);
    return &ch;
}

void db_delete_channel(int n) {
    if (channel_ok(n)) db().channels[n].in_use = 0;
}

void db_clear_channels() {
    CriticalLock guard(db_lock());
    for (auto& ch : db().channels) ch.in_use = 0;
}

void db_set_channel_self(int n, int i) {
    if (channel_ok(n) && i >= 0 && i < kDbOwnAddresses) db().channels[n].self_index = i;
}

void db_set_channel_rx_mode(int n, int m) {
    if (db_channel_valid(n)) db().channels[n].rx_mode = m;
}

void db_set_channel_tx_mode(int n, int m) {
    if (db_channel_valid(n)) db().channels[n].tx_mode = m;
}

void db_set_channel_rx_freq(int n, int hz) {
    if (db_channel_valid(n)) db().channels[n].rx_freq = hz;
}

void db_set_channel_tx_freq(int n, int hz) {
    if (db_channel_valid(n)) db().channels[n].tx_freq = hz;
}

void db_set_channel_key(int n, int k) {
    if (db_channel_valid(n) && k >= 0 && k < kDbKeySlots) db().channels[n].key_index = k;
}

void db_add_channel_groups(int n, int bits) {
    if (channel_ok(n)) db().channels[n].groups |= bits;
}

void db_set_all_channel_permission(int p) {
    CriticalLock guard(db_lock());
    for (int n = 1; n < kDbChannels; ++n) db().channels[n].permission = p;
}

void db_set_scan_group(int g) {
    if (g >= 0 && g < kDbScanGroups) db().config.scan_group = g;
}

std::int32_t* db_current_group_ref() { return &db().config.scan_group; }

// ---- Current channel ---------------------------------------------------------

int db_select_channel(int n) {
    if (!channel_ok(n)) return -1;
    CriticalLock guard(db_lock());
    g_current = db().channels[n];
    g_current.number = static_cast<std::uint8_t>(n & 0xFF);
    g_current_number.store(n, std::memory_order_relaxed);
    publish_current_channel();
    return n;
}

int db_current_channel() { return g_current_number.load(std::memory_order_relaxed); }

const ChannelRecord* db_current_record() { return &g_current; }

// A selection replaces the whole record under the lock; a thread other
// than the engine's (the keying thread's split step) must not see half of
// one channel and half of the next.
ChannelRecord db_current_copy() {
    CriticalLock guard(db_lock());
    return g_current;
}

int db_current_rx_freq() {
    CriticalLock guard(db_lock());
    return g_current.rx_freq;
}

int db_current_tx_freq() {
    CriticalLock guard(db_lock());
    return g_current.tx_freq;
}

int db_current_channel_tx_allowed() {
    CriticalLock guard(db_lock());
    return g_current.permission != kPermRxOnly ? 1 : 0;
}

// ---- Own addresses -------------------------------------------------------------

OwnAddressRecord* db_own(int i) { return (i >= 0 && i < kDbOwnAddresses) ? &db().own[i] : nullptr; }

OwnAddressRecord* db_own_table() { return db().own; }

OwnAddressRecord* db_find_own(const char* name) {
    if (!ale_address_is_valid(name)) return nullptr;
    for (auto& o : db().own)
        if (o.in_use && std::strcmp(o.name, name) == 0) return &o;
    return nullptr;
}

OwnAddressRecord* db_add_own(const OwnAddressRecord* record) {
    if (record == nullptr) return nullptr;
    char name[kDbNameSize];
    copy_name(name, record->name);
    if (!ale_address_is_valid(name)) return nullptr;
    CriticalLock guard(db_lock());
    if (OwnAddressRecord* found = db_find_own(name)) return found;
    for (auto& o : db().own) {
        if (o.in_use) continue;
        copy_name(o.name, name);
        o.in_use = 1;
        return &o;
    }
    return nullptr;
}

void db_put_own(const char* name, int i) {
    if (i < 0 || i >= kDbOwnAddresses || !ale_address_is_valid(name)) return;
    CriticalLock guard(db_lock());
    copy_name(db().own[i].name, name);
    db().own[i].in_use = 1;
}

void db_delete_own(int i) {
    if (i >= 0 && i < kDbOwnAddresses) db().own[i].in_use = 0;
}

void db_clear_own() {
    CriticalLock guard(db_lock());
    for (auto& o : db().own) o.in_use = 0;
}

int db_own_in_use(int i) {
    for (int n = 1; n < kDbChannels; ++n)
        if (db().channels[n].in_use && db().channels[n].self_index == i) return 1;
    for (const auto& net : db().nets)
        if (net.in_use && net.self_index == i) return 1;
    return 0;
}

OwnAddressRecord* db_set_my_address(const char* name) {
    CriticalLock guard(db_lock());
    OwnAddressRecord* own = db_find_own(name);
    if (own != nullptr) copy_name(db().config.my_address, own->name);
    return own;
}

OwnAddressRecord* db_my_address() {
    char name[sizeof db().config.my_address];
    {
        CriticalLock guard(db_lock());
        copy_name(name, db().config.my_address);
    }
    return db_find_own(name);
}

// ---- Other addresses ------------------------------------------------------------

OtherAddressRecord* db_other(int i) { return (i >= 0 && i < kDbOtherAddresses) ? &db().other[i] : nullptr; }

OtherAddressRecord* db_other_table() { return db().other; }

OtherAddressRecord* db_find_other(const char* name) {
    if (!ale_address_is_valid(name)) return nullptr;
    for (auto& o : db().other)
        if (o.in_use && std::strcmp(o.name, name) == 0) return &o;
    return nullptr;
}

OtherAddressRecord* db_add_other(const OtherAddressRecord* record) {
    if (record == nullptr) return nullptr;
    OtherAddressRecord from{};
    copy_name(from.name, record->name);
    from.dynamic = record->dynamic;
    from.twr_ms = record->twr_ms;
    from.tt_ms = record->tt_ms;
    if (!ale_address_is_valid(from.name)) return nullptr;

    CriticalLock guard(db_lock());
    if (OtherAddressRecord* found = db_find_other(from.name)) {
        db_reset_lqa_row(found->cells);
        found->dynamic = from.dynamic ? 1 : 0;
        return found;
    }
    for (auto& o : db().other) {
        if (o.in_use) continue;
        fill_other(o, from);
        return &o;
    }
    // Table full: the dynamic station not heard for longest gives way.
    OtherAddressRecord* oldest = nullptr;
    for (auto& o : db().other)
        if (o.in_use && o.dynamic && o.age > 0 && (oldest == nullptr || o.age > oldest->age)) oldest = &o;
    if (oldest != nullptr) fill_other(*oldest, from);
    return oldest;
}

void db_delete_other(int i) {
    if (i >= 0 && i < kDbOtherAddresses) db().other[i].in_use = 0;
}

void db_delete_dynamic_others() {
    CriticalLock guard(db_lock());
    for (auto& o : db().other)
        if (o.dynamic) o.in_use = 0;
}

int db_other_in_use(int i) {
    for (const auto& net : db().nets) {
        if (!net.in_use) continue;
        const int count = std::min<int>(net.member_count, kDbNetMembers);
        for (int m = 0; m < count; ++m)
            if (m != net.self_slot && net.members[m] == i) return 1;
    }
    return 0;
}

void db_set_all_twr(int ms) {
    CriticalLock guard(db_lock());
    for (auto& o : db().other) o.twr_ms = ms;
}

// ---- Nets --------------------------------------------------------------------

NetRecord* db_net(int i) { return (i >= 0 && i < kDbNets) ? &db().nets[i] : nullptr; }

NetRecord* db_net_table() { return db().nets; }

NetRecord* db_find_net(const char* name) {
    if (!ale_address_is_valid(name)) return nullptr;
    for (auto& n : db().nets)
        if (n.in_use && std::strcmp(n.name, name) == 0) return &n;
    return nullptr;
}

NetRecord* db_find_net_prefix(const char* text) {
    if (text == nullptr) text = "";
    const std::size_t len = std::min<std::size_t>(std::strlen(text), 3);
    for (auto& n : db().nets)
        if (n.in_use && std::strncmp(n.name, text, len) == 0) return &n;
    return nullptr;
}

NetRecord* db_put_net(const NetRecord* record) {
    if (record == nullptr) return nullptr;
    NetRecord r = *record;
    copy_name(r.name, record->name);
    CriticalLock guard(db_lock());
    if (NetRecord* found = db_find_net(r.name)) {
        r.index = found->index;
        r.in_use = found->in_use;
        *found = r;
        return found;
    }
    for (int i = 0; i < kDbNets; ++i) {
        NetRecord& slot = db().nets[i];
        if (slot.in_use) continue;
        slot = r;
        slot.index = static_cast<std::uint8_t>(i);
        slot.in_use = 1;
        return &slot;
    }
    return nullptr;
}

void db_delete_net(int i) {
    if (i >= 0 && i < kDbNets) db().nets[i].in_use = 0;
}

void db_clear_nets() {
    CriticalLock guard(db_lock());
    for (auto& n : db().nets) n.in_use = 0;
}

int db_add_net_from_names(const char* const* names, int count) {
    std::function<void()> box;  // raised once the database lock is let go
    int stored = 0;
    {
        CriticalLock guard(db_lock());
        const char* net_name = (names != nullptr && count >= 1 && names[0] != nullptr) ? names[0] : "";
        if (net_name[0] == '\0') {
            box = con_box_missing_net;
        } else if (!ale_address_is_valid(net_name) || db_find_own(net_name) != nullptr ||
                   db_find_other(net_name) != nullptr || db_find_net(net_name) != nullptr) {
            con_invalid_net(net_name);
        } else if (std::none_of(std::begin(db().nets), std::end(db().nets),
                                [](const NetRecord& n) { return n.in_use == 0; })) {
            con_print("* NET TABLE FULL, NET %s NOT STORED\n", net_name);
        } else {
            NetRecord net{};
            copy_name(net.name, net_name);
            bool has_own = false;
            bool refused = false;
            const int members = std::min(count - 1, kDbNetMembers);
            for (int i = 1; i <= members && !refused; ++i) {
                const char* name = names[i] != nullptr ? names[i] : "";
                const int slot = i - 1;
                if (OwnAddressRecord* own = db_find_own(name)) {
                    if (has_own) {
                        box = [own_name = std::string(name)] { con_box_one_own_only(own_name.c_str()); };
                        refused = true;
                        break;
                    }
                    has_own = true;
                    net.members[slot] = own->index;
                    net.self_index = own->index;
                    net.self_member = i;
                    net.self_slot = slot;
                    net.member_count++;
                    continue;
                }
                OtherAddressRecord* other = db_find_other(name);
                if (other == nullptr || other->dynamic) {
                    // Unknown names are entered, dynamic ones made static.
                    OtherAddressRecord add{};
                    copy_name(add.name, name);
                    add.dynamic = 0;
                    other = db_add_other(&add);
                }
                if (other == nullptr) {
                    con_print("* NET %s NOT STORED: MEMBER %s CANNOT BE ADDED\n", net_name, name);
                    refused = true;
                    break;
                }
                net.members[slot] = other->index;
                net.member_count++;
            }
            if (!refused && !has_own) {
                box = con_box_missing_own;
            } else if (!refused) {
                stored = db_put_net(&net) != nullptr ? 1 : 0;
            }
        }
    }
    if (box) box();
    return stored;
}

// ---- Key slots ----------------------------------------------------------------

LpKeySlot* db_key_table() { return db().keys; }

LpKeySlot* db_key(int k) { return (k >= 0 && k < kDbKeySlots) ? &db().keys[k] : nullptr; }

int db_set_key(int k, const LpKeySlot& slot) {
    if (k < 0 || k >= kDbKeySlots) return 0;
    CriticalLock guard(db_lock());
    db().keys[k] = slot;
    std::lock_guard<std::mutex> hold(g_published_lock);
    g_published_keys[k] = slot;
    return 1;
}

void db_publish_keys() {
    CriticalLock guard(db_lock());
    std::lock_guard<std::mutex> hold(g_published_lock);
    std::memcpy(g_published_keys, db().keys, sizeof g_published_keys);
}

DbChannelKey db_current_channel_key() {
    DbChannelKey out{};
    out.key.levels = 1;  // no slot: no key, the lowest level
    std::lock_guard<std::mutex> hold(g_published_lock);
    if (g_published_key_index >= 0 && g_published_key_index < kDbKeySlots)
        out.key = g_published_keys[g_published_key_index];
    out.rx_freq = g_published_rx_freq;
    out.tx_freq = g_published_tx_freq;
    return out;
}

// ---- Link-quality cells --------------------------------------------------------

void db_reset_lqa_cell(LqaCell* cell) {
    if (cell == nullptr) return;
    cell->other = (cell->other & ~0x7FFF) | kLqaNoValue;
    cell->own = (cell->own & ~0x7FFF) | kLqaNoValue;
    cell->other_age = kAgeNever;
    cell->own_age = kAgeNever;
}

void db_reset_lqa_row(LqaCell* cells) {
    if (cells == nullptr) return;
    for (int c = 0; c < kDbChannels; ++c) db_reset_lqa_cell(&cells[c]);
}

void db_reset_all_lqa() {
    CriticalLock guard(db_lock());
    for (auto& o : db().other) db_reset_lqa_row(o.cells);
}

void db_lqa_heard(const char* name, int channel, int sinad, int ber, int noise) {
    if (!ale_address_is_valid(name) || name[0] == '@' || channel < 0 || channel >= 256) return;
    CriticalLock guard(db_lock());
    OtherAddressRecord* o = db_find_other(name);
    if (o == nullptr) {
        if (db().config.rx_auto_fill == 0) return;
        OtherAddressRecord add{};
        copy_name(add.name, name);
        add.dynamic = 1;
        add.twr_ms = kDefaultTwrMs;
        add.tt_ms = kDefaultTtMs;
        db_add_other(&add);
        o = db_find_other(name);
        if (o == nullptr) return;
    }
    o->age = 0;
    o->last_channel = static_cast<std::uint8_t>(channel & 0xFF);
    LqaCell& cell = o->cells[channel];
    cell.noise = static_cast<std::uint8_t>(noise & 0xFF);
    std::int32_t v = cell.other;
    v = with_ber(v, merge_field(lqa_ber(v), lqa_input(ber), true, false));
    v = with_sinad(v, merge_field(lqa_sinad(v), lqa_input(sinad), false, false));
    cell.other = v;
    cell.other_age = 0;
}

void db_lqa_reported(const char* name, int channel, int sinad, int ber) {
    if (!ale_address_is_valid(name) || channel < 0 || channel >= 256) return;
    if (sinad == 31) sinad = kLqaNoSinad;
    if (ber == 31) ber = kLqaNoBer;
    // Reported once the database lock is let go.
    std::vector<std::pair<int, LqaCell>> updates;
    {
        CriticalLock guard(db_lock());
        for (auto& o : db().other) {
            if (!o.in_use || std::strcmp(o.name, name) != 0) continue;
            LqaCell& cell = o.cells[channel];
            std::int32_t v = cell.own;
            if (sinad != kLqaNoSinad) v = with_sinad(v, merge_field(lqa_sinad(v), lqa_input(sinad), false, true));
            if (ber != kLqaNoBer) v = with_ber(v, merge_field(lqa_ber(v), lqa_input(ber), true, true));
            cell.own = v;
            cell.own_age = 0;
            updates.emplace_back(static_cast<int>(&o - db().other), cell);
        }
    }
    for (const auto& [index, cell] : updates) con_report_lqa_update(index, channel, &cell);
}

// ---- Received AMD ring ----------------------------------------------------------

AmdRecord* db_amd_store() { return db().amd; }

int db_amd_write_index() { return db().amd_write_index; }

void db_store_amd(const AmdRecord* record) {
    if (record == nullptr) return;
    CriticalLock guard(db_lock());
    int& w = db().amd_write_index;
    if (w < 0 || w >= kDbAmdRecords) w = 0;
    AmdRecord& dst = db().amd[w];
    dst.time = record->time;
    copy_name(dst.sender, record->sender);
    copy_text(dst.text, sizeof dst.text, record->text);
    dst.channel = record->channel;
    dst.used = 1;
    w = (w + 1) % kDbAmdRecords;
}

void db_print_amd() {
    ConBlock block;
    // Copied under the lock, printed after it (the console lock comes last).
    std::vector<AmdRecord> used;
    {
        CriticalLock guard(db_lock());
        for (const auto& r : db().amd)
            if (r.used) used.push_back(r);
    }
    if (used.empty()) {
        con_print(" NO AMD HAS BEEN RECEIVED\n");
        return;
    }
    for (const auto& r : used) con_log_amd(&r);
}

void db_clear_amd() {
    CriticalLock guard(db_lock());
    for (auto& r : db().amd) r = AmdRecord{};
    db().amd_write_index = 0;
}
