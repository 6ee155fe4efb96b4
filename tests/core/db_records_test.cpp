// Station records: channels and the current channel, own and other
// addresses, nets, link-quality merges and the received-AMD ring.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/db.h"
#include "db_fixture.h"

namespace {

using DbRecords = DbTest;

ChannelRecord channel(int rx_hz, int groups = 1, int permission = kPermTxRx) {
    ChannelRecord c{};
    c.rx_freq = rx_hz;
    c.tx_freq = rx_hz + 500;
    c.groups = groups;
    c.permission = permission;
    c.rx_mode = 1;
    return c;
}

OtherAddressRecord* add_other(const char* name, int dynamic, int twr = 0, int tt = 0) {
    OtherAddressRecord o{};
    std::string(name).copy(o.name, sizeof o.name - 1);
    o.dynamic = dynamic;
    o.twr_ms = twr;
    o.tt_ms = tt;
    return db_add_other(&o);
}

void fill_channels() {
    for (int n = 1; n < kDbChannels; ++n) {
        ChannelRecord c = channel(1000000 + n);
        ASSERT_NE(db_add_channel(&c), nullptr) << n;
    }
}

TEST_F(DbRecords, AddChannelTakesTheFirstFreeUserChannel) {
    OtherAddressRecord* o = add_other("K1ABC", 0);
    o->cells[2].other = 5;
    o->cells[2].other_age = 1;
    db_channel(2)->sound_countdown = 44;
    ChannelRecord c = channel(7100000, 0x5);
    c.number = 200;  // ignored: the number byte stays the slot's
    c.key_index = 3;
    c.antenna = 10;
    c.atu = 1;
    c.sound_countdown = 9;
    ChannelRecord* a = db_add_channel(&c);
    ASSERT_EQ(a, db_channel(1)) << "channel 0 is never chosen";
    ChannelRecord* b = db_add_channel(&c);
    ASSERT_EQ(b, db_channel(2));
    EXPECT_EQ(b->number, 2);
    EXPECT_EQ(b->in_use, 1);
    EXPECT_EQ(b->program, 1);
    EXPECT_EQ(b->sound_countdown, 0);
    EXPECT_EQ(b->rx_freq, 7100000);
    EXPECT_EQ(b->tx_freq, 7100500);
    EXPECT_EQ(b->groups, 0x5);
    EXPECT_EQ(b->key_index, 3);
    EXPECT_EQ(b->antenna, 10);
    EXPECT_EQ(b->atu, 1);
    EXPECT_EQ(o->cells[2].other, kLqaNoValue) << "the new channel's cells are reset";
    EXPECT_EQ(o->cells[2].other_age, kAgeNever);
}

TEST_F(DbRecords, AddChannelFullTableAndOutOfRangeFields) {
    struct Case {
        const char* what;
        int key, antenna, permission, usage;
    };
    const Case refused[] = {
        {"key 5", 5, 0, 3, 0},        {"key -1", -1, 0, 3, 0}, {"antenna 11", 0, 11, 3, 0},
        {"permission 4", 0, 0, 4, 0}, {"usage 3", 0, 0, 3, 3}, {"usage -1", 0, 0, 3, -1},
    };
    for (const auto& r : refused) {
        ChannelRecord c = channel(5000000);
        c.key_index = r.key;
        c.antenna = r.antenna;
        c.permission = r.permission;
        c.usage = r.usage;
        const auto before = console_.lines().size();
        EXPECT_EQ(db_add_channel(&c), nullptr) << r.what;
        EXPECT_EQ(db_channel(1)->in_use, 0) << r.what;
        EXPECT_GT(console_.lines().size(), before) << r.what << ": a line says why";
    }
    fill_channels();
    ChannelRecord c = channel(9000000);
    EXPECT_EQ(db_add_channel(&c), nullptr);
    EXPECT_EQ(db_channel(0)->in_use, 0);
}

TEST_F(DbRecords, PutChannelReplacesByNumber) {
    OtherAddressRecord* o = add_other("K1ABC", 0);
    o->cells[0].own_age = 4;
    ChannelRecord c = channel(3500000, 0x2);
    c.usage = kUsageData;
    c.number = 0;
    ChannelRecord* zero = db_put_channel(&c);
    ASSERT_EQ(zero, db_channel(0));
    EXPECT_EQ(zero->groups, 0xFFFF) << "channel 0 is in every group";
    EXPECT_EQ(zero->usage, kUsageBoth);
    EXPECT_EQ(zero->in_use, 1);
    EXPECT_EQ(zero->program, 1);
    EXPECT_EQ(o->cells[0].own_age, kAgeNever);

    c.number = 9;
    EXPECT_EQ(db_put_channel(&c)->groups, 0x2);
    // Channel 256: its number byte is 0, so it is named by number.
    ChannelRecord top = channel(29999000);
    ChannelRecord* ch256 = db_put_channel(&top, 256);
    ASSERT_EQ(ch256, db_channel(256));
    EXPECT_EQ(ch256->number, 0);
    EXPECT_EQ(db_channel(0)->rx_freq, 3500000) << "channel 0 untouched";
    EXPECT_EQ(db_put_channel(&top, 257), nullptr);
}

TEST_F(DbRecords, ChannelSettersNeedAChannelInUseAndARange) {
    ChannelRecord c = channel(7000000);
    db_add_channel(&c);  // channel 1
    db_set_channel_key(1, 4);
    db_set_channel_key(1, 5);
    EXPECT_EQ(db_channel(1)->key_index, 4);
    db_set_channel_rx_freq(2, 123);
    EXPECT_EQ(db_channel(2)->rx_freq, 0) << "unused channel";
    db_set_channel_rx_freq(1, 123);
    db_set_channel_tx_mode(1, 0);
    EXPECT_EQ(db_channel(1)->rx_freq, 123);
    db_set_channel_self(1, 19);
    db_set_channel_self(1, 20);
    EXPECT_EQ(db_channel(1)->self_index, 19);
    db_add_channel_groups(1, 0x8);
    EXPECT_EQ(db_channel(1)->groups, 0x9);
    db_set_all_channel_permission(kPermRxOnly);
    EXPECT_EQ(db_channel(1)->permission, 0);
    EXPECT_EQ(db_channel(0)->permission, 0);
    db_delete_channel(1);
    EXPECT_EQ(db_channel_valid(1), 0);
    EXPECT_EQ(db_channel(-1), nullptr);
    EXPECT_EQ(db_channel(257), nullptr);
    EXPECT_EQ(db_channel_valid(257), 0);
}

TEST_F(DbRecords, ScanGroupsAndCallableChannels) {
    ChannelRecord a = channel(1, 0x1, kPermTxRx);  // 1: group 0
    ChannelRecord b = channel(2, 0x2, kPermTx);    // 2: group 1, permission 1 cannot be called on
    ChannelRecord c = channel(3, 0x3, 2);          // 3: groups 0 and 1
    db_add_channel(&a);
    db_add_channel(&b);
    db_add_channel(&c);
    EXPECT_EQ(db_channel_in_group(1), 1);
    EXPECT_EQ(db_channel_in_group(2), 0);
    EXPECT_EQ(db_channel_callable(db_channel(3)), 1);
    db_set_scan_group(1);
    EXPECT_EQ(*db_current_group_ref(), 1);
    EXPECT_EQ(db_channel_in_group(1), 0);
    EXPECT_EQ(db_channel_in_group(2), 1);
    EXPECT_EQ(db_channel_callable(db_channel(2)), 0);
    EXPECT_EQ(db_channel_callable(db_channel(3)), 1);
    db_set_scan_group(16);
    db_set_scan_group(-1);
    EXPECT_EQ(db_config()->scan_group, 1) << "only 0 to 15 are taken";
    EXPECT_EQ(db_channel_callable(nullptr), 0);
}

TEST_F(DbRecords, CurrentChannelKeepsItsFullNumber) {
    ChannelRecord zero = channel(1000000);
    db_put_channel(&zero, 0);
    ChannelRecord top = channel(28000000, 1, kPermRxOnly);
    db_put_channel(&top, 256);
    EXPECT_EQ(db_select_channel(256), 256);
    EXPECT_EQ(db_current_channel(), 256);
    EXPECT_EQ(db_current_record()->number, 0) << "the copy's byte is as in the file";
    EXPECT_EQ(db_current_rx_freq(), 28000000);
    EXPECT_EQ(db_current_tx_freq(), 28000500);
    EXPECT_EQ(db_current_channel_tx_allowed(), 0);
    EXPECT_EQ(db_select_channel(257), -1);
    EXPECT_EQ(db_current_channel(), 256);
    db_select_channel(0);
    EXPECT_EQ(db_current_rx_freq(), 1000000);
    EXPECT_EQ(db_current_channel_tx_allowed(), 1);
}

TEST_F(DbRecords, OwnAddresses) {
    OwnAddressRecord r{};
    std::strcpy(r.name, "HOME");
    OwnAddressRecord* home = db_add_own(&r);
    ASSERT_EQ(home, db_own(0));
    EXPECT_EQ(db_add_own(&r), home) << "a name in use is returned as it is";
    std::strcpy(r.name, "home");
    EXPECT_EQ(db_add_own(&r), nullptr) << "not a valid address";
    for (int i = 1; i < kDbOwnAddresses; ++i) db_put_own(("OWN" + std::to_string(i)).c_str(), i);
    std::strcpy(r.name, "ONEMORE");
    EXPECT_EQ(db_add_own(&r), nullptr);
    EXPECT_EQ(db_find_own("OWN19"), db_own(19));
    EXPECT_EQ(db_find_own("OWN20"), nullptr);
    db_put_own("LATE", 20);
    EXPECT_EQ(db_find_own("LATE"), nullptr);

    EXPECT_EQ(db_set_my_address("NOBODY"), nullptr);
    EXPECT_EQ(db_my_address(), nullptr);
    EXPECT_EQ(db_set_my_address("OWN7"), db_own(7));
    EXPECT_STREQ(db_config()->my_address, "OWN7");
    EXPECT_EQ(db_my_address(), db_own(7));

    EXPECT_EQ(db_own_in_use(5), 0);
    ChannelRecord c = channel(7000000);
    c.self_index = 5;
    db_add_channel(&c);
    EXPECT_EQ(db_own_in_use(5), 1);
    db_delete_own(7);
    EXPECT_EQ(db_my_address(), nullptr);
    db_clear_own();
    EXPECT_EQ(db_find_own("HOME"), nullptr);
}

TEST_F(DbRecords, AddOtherNewAndExisting) {
    OtherAddressRecord* dyn = add_other("DYN1", 1);
    ASSERT_NE(dyn, nullptr);
    EXPECT_EQ(dyn->twr_ms, kDefaultTwrMs);
    EXPECT_EQ(dyn->tt_ms, kDefaultTtMs);
    EXPECT_EQ(dyn->age, 0);
    OtherAddressRecord* st = add_other("STAT1", 0, 3000, 900);
    EXPECT_EQ(st->twr_ms, 3000);
    EXPECT_EQ(st->tt_ms, 900);
    EXPECT_EQ(st->age, kAgeNever);
    EXPECT_EQ(add_other("", 0), nullptr);

    dyn->age = 17;
    dyn->twr_ms = 4000;
    dyn->cells[3].other = 1;
    EXPECT_EQ(add_other("DYN1", 0, 1, 1), dyn);
    EXPECT_EQ(dyn->dynamic, 0);
    EXPECT_EQ(dyn->age, 17) << "age kept";
    EXPECT_EQ(dyn->twr_ms, 4000) << "TWR kept";
    EXPECT_EQ(dyn->cells[3].other, kLqaNoValue) << "cells reset";
}

TEST_F(DbRecords, AddOtherToAFullTable) {
    // 100 stations: static ones and dynamic ones of various ages.
    for (int i = 0; i < kDbOtherAddresses; ++i) {
        const bool dynamic = i == 10 || i == 20 || i == 30 || i == 40;
        ASSERT_NE(add_other(("S" + std::to_string(i)).c_str(), dynamic), nullptr);
    }
    db_other(10)->age = 5;
    db_other(20)->age = 90;
    db_other(30)->age = 90;  // equal: the first one goes
    db_other(40)->age = 0;
    OtherAddressRecord* r = add_other("NEWCOMER", 1);
    ASSERT_EQ(r, db_other(20));
    EXPECT_STREQ(r->name, "NEWCOMER");
    EXPECT_EQ(r->age, 0);
    EXPECT_EQ(db_find_other("S20"), nullptr);
    EXPECT_EQ(add_other("SECOND", 0), db_other(30));
    EXPECT_EQ(db_other(30)->dynamic, 0);
    EXPECT_EQ(add_other("THIRD", 0), db_other(10));
    // Left: S40 (dynamic, age 0) and NEWCOMER (dynamic, age 0).
    EXPECT_EQ(add_other("FOURTH", 1), nullptr);

    db_delete_dynamic_others();
    EXPECT_EQ(db_find_other("NEWCOMER"), nullptr);
    EXPECT_EQ(db_find_other("S40"), nullptr);
    EXPECT_NE(db_find_other("SECOND"), nullptr);
    db_set_all_twr(5000);
    EXPECT_EQ(db_other(99)->twr_ms, 5000);
    EXPECT_EQ(db_other(40)->twr_ms, 5000) << "unused records too";
}

TEST_F(DbRecords, LqaHeardMerges) {
    struct Step {
        int ber, sinad;
        int want_ber, want_sinad;
    };
    // Stored without a value -> taken; higher -> taken; lower -> averaged.
    const Step steps[] = {
        {10, 5, 10, 5}, {20, 4, 20, 4}, {10, 9, 15, 9}, {0, 9, 7, 9}, {30, 30, 30, 30}, {29, 0, 29, 15},
    };
    for (const auto& s : steps) {
        db_lqa_heard("K1ABC", 5, s.sinad, s.ber, 77);
        const OtherAddressRecord* o = db_find_other("K1ABC");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(lqa_ber(o->cells[5].other), s.want_ber) << "after BER " << s.ber;
        EXPECT_EQ(lqa_sinad(o->cells[5].other), s.want_sinad) << "after SINAD " << s.sinad;
        EXPECT_EQ(lqa_multipath(o->cells[5].other), kLqaNoMultipath);
    }
    OtherAddressRecord* o = db_find_other("K1ABC");
    EXPECT_EQ(o->dynamic, 1);
    EXPECT_EQ(o->age, 0);
    EXPECT_EQ(o->last_channel, 5);
    EXPECT_EQ(o->cells[5].noise, 77);
    EXPECT_EQ(o->cells[5].other_age, 0);
    EXPECT_EQ(o->cells[5].own_age, kAgeNever);

    // A stored BER of 50 counts as no value.
    o->cells[6].other = (o->cells[6].other & ~0x3F) | kLqaBerF;
    db_lqa_heard("K1ABC", 6, 10, 3, 0);
    EXPECT_EQ(lqa_ber(o->cells[6].other), 3);
}

TEST_F(DbRecords, LqaHeardIgnoresWhatItCannotStore) {
    db_set_rx_auto_fill(0);
    db_lqa_heard("UNKNOWN", 1, 10, 10, 0);
    EXPECT_EQ(db_find_other("UNKNOWN"), nullptr);
    db_set_rx_auto_fill(1);
    db_lqa_heard("@?@", 1, 10, 10, 0);
    db_lqa_heard("bad", 1, 10, 10, 0);
    db_lqa_heard("EDGE", 256, 10, 10, 0);
    db_lqa_heard("EDGE", -1, 10, 10, 0);
    for (int i = 0; i < kDbOtherAddresses; ++i) EXPECT_EQ(db_other(i)->in_use, 0) << i;
    db_lqa_heard("EDGE", 255, 10, 10, 0);
    EXPECT_EQ(db_find_other("EDGE")->last_channel, 255);
}

TEST_F(DbRecords, LqaReported) {
    add_other("K1ABC", 0);
    OtherAddressRecord* o = db_find_other("K1ABC");
    db_lqa_reported("K1ABC", 3, 12, 8);
    EXPECT_EQ(lqa_sinad(o->cells[3].own), 12);
    EXPECT_EQ(lqa_ber(o->cells[3].own), 8);
    EXPECT_EQ(o->cells[3].own_age, 0);
    EXPECT_EQ(o->cells[3].other_age, kAgeNever);

    o->cells[3].own_age = 9;
    db_lqa_reported("K1ABC", 3, 31, 31);  // 31: no value
    EXPECT_EQ(lqa_sinad(o->cells[3].own), 12);
    EXPECT_EQ(lqa_ber(o->cells[3].own), 8);
    EXPECT_EQ(o->cells[3].own_age, 0) << "the age is set even without a value";

    // Reported values see only 49 as empty: a stored 50 is averaged.
    o->cells[4].own = (o->cells[4].own & ~0x3F) | kLqaBerF;
    db_lqa_reported("K1ABC", 4, 31, 10);
    EXPECT_EQ(lqa_ber(o->cells[4].own), 30);
    db_lqa_reported("NOBODY", 4, 1, 1);
    EXPECT_EQ(db_find_other("NOBODY"), nullptr);
}

TEST_F(DbRecords, ResetLqaKeepsHighBitsAndNoise) {
    LqaCell cell{};
    cell.other = 0x12345678;
    cell.own = 0x00000001;
    cell.noise = 42;
    cell.other_age = 1;
    cell.own_age = 2;
    db_reset_lqa_cell(&cell);
    EXPECT_EQ(cell.other, (0x12345678 & ~0x7FFF) | kLqaNoValue);
    EXPECT_EQ(cell.own, kLqaNoValue);
    EXPECT_EQ(cell.noise, 42);
    EXPECT_EQ(cell.other_age, kAgeNever);
    EXPECT_EQ(cell.own_age, kAgeNever);

    db_lqa_heard("K1ABC", 7, 10, 10, 0);
    db_reset_all_lqa();
    EXPECT_EQ(db_find_other("K1ABC")->cells[7].other, kLqaNoValue);
}

int add_net(std::initializer_list<const char*> names) {
    std::vector<const char*> v(names);
    return db_add_net_from_names(v.data(), static_cast<int>(v.size()));
}

TEST_F(DbRecords, NetFromNames) {
    db_put_own("ME", 3);
    add_other("DYNPAL", 1)->cells[1].other = 5;
    add_other("PAL", 0);
    ASSERT_EQ(add_net({"CREW", "PAL", "ME", "NEWBIE", "DYNPAL"}), 1);
    const NetRecord* net = db_find_net("CREW");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->member_count, 4);
    EXPECT_EQ(net->self_index, 3);
    EXPECT_EQ(net->self_member, 2);
    EXPECT_EQ(net->self_slot, 1);
    EXPECT_EQ(net->members[0], db_find_other("PAL")->index);
    EXPECT_EQ(net->members[1], 3);
    EXPECT_EQ(net->members[2], db_find_other("NEWBIE")->index);
    EXPECT_EQ(db_find_other("NEWBIE")->dynamic, 0) << "unknown members become static";
    EXPECT_EQ(db_find_other("DYNPAL")->dynamic, 0) << "dynamic members become static";
    EXPECT_EQ(db_find_other("DYNPAL")->cells[1].other, kLqaNoValue);
    EXPECT_EQ(db_other_in_use(db_find_other("PAL")->index), 1);
    EXPECT_EQ(db_own_in_use(3), 1);
    EXPECT_TRUE(notices_.empty());
}

TEST_F(DbRecords, NetFromNamesRefusals) {
    db_put_own("ME", 0);
    db_put_own("ALSO", 1);
    add_other("PAL", 0);

    EXPECT_EQ(add_net({"CREW", "ME", "PAL", "ALSO"}), 0);
    EXPECT_EQ(db_find_net("CREW"), nullptr);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_.back(), "Only One OWN Address Allowed ALSO");

    EXPECT_EQ(add_net({"CREW", "PAL", "STRANGER"}), 0);
    EXPECT_EQ(notices_.back(), "Missing OWN Address");
    EXPECT_NE(db_find_other("STRANGER"), nullptr) << "members added stay";

    EXPECT_EQ(add_net({"", "ME"}), 0);
    EXPECT_EQ(notices_.back(), "Missing NET Address");
    EXPECT_EQ(db_add_net_from_names(nullptr, 0), 0);

    for (const char* taken : {"ME", "PAL"}) {
        EXPECT_EQ(add_net({taken, "ME"}), 0);
        EXPECT_EQ(console_.count_lines(std::string("* INVALID NET ADDRESS ") + taken + "\n"), 1);
    }
    EXPECT_EQ(add_net({"CREW", "ME", "bad name"}), 0) << "a member that can't be added";
    EXPECT_EQ(db_find_net("CREW"), nullptr);

    for (int i = 0; i < kDbNets; ++i) ASSERT_EQ(add_net({("N" + std::to_string(i)).c_str(), "ME"}), 1);
    const auto others_before = std::count_if(db_other_table(), db_other_table() + kDbOtherAddresses,
                                             [](const OtherAddressRecord& o) { return o.in_use != 0; });
    EXPECT_EQ(add_net({"FULL", "ME", "SOMEONE"}), 0);
    EXPECT_EQ(db_find_other("SOMEONE"), nullptr) << "a full net table changes nothing";
    EXPECT_EQ(std::count_if(db_other_table(), db_other_table() + kDbOtherAddresses,
                            [](const OtherAddressRecord& o) { return o.in_use != 0; }),
              others_before);
}

TEST_F(DbRecords, NetLookupAndPut) {
    NetRecord r{};
    std::strcpy(r.name, "ABCXYZ");
    r.member_count = 1;
    NetRecord* a = db_put_net(&r);
    ASSERT_EQ(a, db_net(0));
    std::strcpy(r.name, "QQQ");
    ASSERT_EQ(db_put_net(&r), db_net(1));
    EXPECT_EQ(db_find_net_prefix("ABCDE"), a);
    EXPECT_EQ(db_find_net_prefix("AB"), a);
    EXPECT_EQ(db_find_net_prefix("QQ"), db_net(1));
    EXPECT_EQ(db_find_net_prefix(""), a) << "an empty text matches the first net in use";
    EXPECT_EQ(db_find_net_prefix("XYZ"), nullptr);
    std::strcpy(r.name, "ABCXYZ");
    r.index = 7;
    r.member_count = 2;
    EXPECT_EQ(db_put_net(&r), a) << "same name overwrites";
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(a->member_count, 2);
    db_delete_net(0);
    EXPECT_EQ(db_find_net("ABCXYZ"), nullptr);
    db_clear_nets();
    EXPECT_EQ(db_find_net_prefix(""), nullptr);
}

TEST_F(DbRecords, AmdRingOverwritesTheOldest) {
    db_print_amd();
    EXPECT_EQ(console_.count_lines(" NO AMD HAS BEEN RECEIVED\n"), 1);
    for (int k = 1; k <= 101; ++k) {
        AmdRecord r{};
        std::strcpy(r.sender, "K1ABC");
        std::snprintf(r.text, sizeof r.text, "MSG %d", k);
        r.time = k;
        r.channel = 3;
        db_store_amd(&r);
    }
    EXPECT_EQ(db_amd_write_index(), 1);
    EXPECT_STREQ(db_amd_store()[0].text, "MSG 101");
    EXPECT_STREQ(db_amd_store()[1].text, "MSG 2");
    EXPECT_EQ(db_amd_store()[0].used, 1);

    const auto before = console_.lines().size();
    db_print_amd();
    const auto lines = console_.lines();
    ASSERT_EQ(lines.size() - before, 100u);
    EXPECT_NE(lines[before].find("[AMD][K1ABC          ][MSG 101]"), std::string::npos) << lines[before];
    EXPECT_NE(lines[before + 1].find("[MSG 2]"), std::string::npos) << "store order, not time order";

    AmdRecord longer{};
    std::memset(longer.text, 'X', sizeof longer.text);  // no NUL in the source
    std::memset(longer.sender, 'Y', sizeof longer.sender);
    db_store_amd(&longer);
    EXPECT_EQ(std::strlen(db_amd_store()[1].text), 90u);
    EXPECT_EQ(std::strlen(db_amd_store()[1].sender), 15u);

    db_clear_amd();
    EXPECT_EQ(db_amd_write_index(), 0);
    EXPECT_EQ(db_amd_store()[0].used, 0);
}

// The copy of the key slots the linking protection reads without the
// database lock follows every way the slots change: one slot stored, the
// current channel selected, the table changed in place and published, the
// file read back, the defaults.
TEST_F(DbRecords, PublishedChannelKeyFollowsEveryChange) {
    ChannelRecord c = channel(7073500);
    c.key_index = 3;
    ASSERT_NE(db_put_channel(&c, 9), nullptr);
    ASSERT_EQ(db_select_channel(9), 9);
    const LpKeySlot key{0x3A5C7E, 0x1B2D4F60, 5, 1};
    EXPECT_EQ(db_set_key(3, key), 1);
    DbChannelKey k = db_current_channel_key();
    EXPECT_EQ(k.key.key_high, key.key_high);
    EXPECT_EQ(k.key.key_low, key.key_low);
    EXPECT_EQ(k.key.levels, 5);
    EXPECT_EQ(k.key.valid, 1);
    EXPECT_EQ(k.rx_freq, 7073500);
    EXPECT_EQ(k.tx_freq, 7074000);
    EXPECT_EQ(db_key(3)->key_low, key.key_low) << "the table holds it too";
    EXPECT_EQ(db_set_key(kDbKeySlots, key), 0);
    EXPECT_EQ(db_set_key(-1, key), 0);

    // Changed in place: seen once published.
    db_key(3)->key_low = 0x01020304;
    EXPECT_EQ(db_current_channel_key().key.key_low, key.key_low);
    db_publish_keys();
    EXPECT_EQ(db_current_channel_key().key.key_low, 0x01020304);

    // Saved, changed, and read back from the file.
    db_save();
    EXPECT_EQ(db_set_key(3, LpKeySlot{1, 2, 1, 1}), 1);
    ASSERT_EQ(db_read_file(), 1);
    EXPECT_EQ(db_current_channel_key().key.key_low, 0x01020304);

    // Another channel with a key index that names no slot: no key.
    c.key_index = kDbKeySlots;
    c.rx_freq = 14109000;
    ASSERT_NE(db_put_channel(&c, 10), nullptr);
    ASSERT_EQ(db_select_channel(10), 10);
    k = db_current_channel_key();
    EXPECT_EQ(k.key.valid, 0);
    EXPECT_EQ(k.key.key_low, 0);
    EXPECT_EQ(k.key.levels, 1);
    EXPECT_EQ(k.rx_freq, 14109000);

    // The defaults clear every slot.
    ASSERT_EQ(db_select_channel(9), 9);
    db_default_keys();
    k = db_current_channel_key();
    EXPECT_EQ(k.key.valid, 0);
    EXPECT_EQ(k.key.key_low, 0);
}

TEST_F(DbRecords, KeySlotsAndTableBounds) {
    EXPECT_EQ(db_key(0), db_key_table());
    EXPECT_EQ(db_key(5), nullptr);
    EXPECT_EQ(db_key(-1), nullptr);
    EXPECT_EQ(db_own(20), nullptr);
    EXPECT_EQ(db_other(100), nullptr);
    EXPECT_EQ(db_net(20), nullptr);
    db_delete_own(20);
    db_delete_other(100);
    db_delete_net(-1);
    db_delete_channel(300);
}

}  // namespace
