// A small station for the report tests: three channels and the default
// channel, two own addresses, three other-address slots (one freed), one
// net and the key slots, on the fixed clock of DbTest (12:00:00 UTC).
#pragma once

#include <cstring>
#include <string>

#include "core/con.h"
#include "core/con_report.h"
#include "core/db.h"
#include "db_fixture.h"

class ReportTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        con_style_human();
        StationConfig& c = *db_config();
        c.freq_display = 0;  // log lines carry "CHN nn"

        channel(0, 10000000, 10000000, 1, 1, kPermTxRx, 0, 0, 0, 0, kUsageBoth, 0, 0);
        channel(1, 7100000, 7100500, 1, 0, kPermTxRx, 0x0003, 0, 2, 50, kUsageData, 1, 12);
        channel(2, 14109000, 14109000, 1, 9, kPermRxOnly, 0x0002, 5, 10, 0, kUsageVoice, 0, 7);
        channel(256, 29000000, 29000000, 1, 1, kPermTx, 0x8001, 3, 0, 100, kUsageBoth, 4, 0);
        db_select_channel(1);

        db_put_own("MYCALL", 0);
        db_put_own("BASE", 3);
        ASSERT_NE(db_set_my_address("MYCALL"), nullptr);

        OtherAddressRecord* k1 = other("K1ABC");
        other("W2XYZ");
        other("N3Q");
        db_delete_other(1);
        k1->age = 1505;  // 1 day, 1 hour, 5 minutes
        k1->last_channel = 1;
        LqaCell& cell = k1->cells[1];
        cell.other = 5 | (12 << 6) | (2 << 12);
        cell.other_age = 3;
        cell.own = kLqaNoBer | (20 << 6) | (kLqaNoMultipath << 12);
        cell.own_age = 61;

        const char* net[] = {"NET1", "K1ABC", "MYCALL", "N3Q"};
        ASSERT_EQ(db_add_net_from_names(net, 4), 1);

        LpKeySlot* k0 = db_key(0);
        k0->key_high = 0xABCDEF;
        k0->key_low = 0x12345678;
        k0->valid = 1;
        k0->levels = 0x05;  // AL0 and AL2
        db_key(3)->levels = 0x1F;
        db_key(3)->key_high = 0x987654;
        db_key(3)->valid = 1;

        mark_ = console_.lines().size();
    }
    void TearDown() override {
        con_style_human();
        DbTest::TearDown();
    }

    static void channel(int n, int rx, int tx, int rx_mode, int tx_mode, int permission, int groups, int self,
                        int antenna, int tx_audio, int usage, int key, int countdown) {
        ChannelRecord c{};
        c.rx_freq = rx;
        c.tx_freq = tx;
        c.rx_mode = rx_mode;
        c.tx_mode = tx_mode;
        c.permission = permission;
        c.groups = groups;
        c.self_index = self;
        c.antenna = antenna;
        c.tx_audio = tx_audio;
        c.usage = usage;
        c.key_index = key;
        c.sound_countdown = countdown;
        ASSERT_NE(db_put_channel(&c, n), nullptr);
    }

    static OtherAddressRecord* other(const char* name) {
        OtherAddressRecord o{};
        std::strncpy(o.name, name, sizeof o.name - 1);
        return db_add_other(&o);
    }

    // Everything printed since the last call, in the order written (the
    // order a TCP client receives it).
    std::string printed() {
        const auto lines = console_.lines();
        std::string out;
        for (std::size_t i = mark_; i < lines.size(); ++i) out += lines[i];
        mark_ = lines.size();
        return out;
    }
    // The number of separate texts printed since the last printed().
    std::size_t pieces() { return console_.lines().size() - mark_; }

    std::size_t mark_ = 0;
};
