// Scan stepping through the channels of the current scan group.
#include <vector>

#include "core/db.h"
#include "core/db_scan.h"
#include "db_fixture.h"

namespace {

class DbScan : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        db_reset_scan_pointer();
        db_set_scan_group(0);
    }
    void TearDown() override {
        db_reset_scan_pointer();
        DbTest::TearDown();
    }

    void add(int n, int groups) {
        ChannelRecord c{};
        c.rx_freq = 7000000 + n;
        c.groups = groups;
        c.permission = kPermTxRx;
        ASSERT_NE(db_put_channel(&c, n), nullptr);
    }

    static int number(const ChannelRecord* r) { return r == nullptr ? -1 : static_cast<int>(r - db_channel_table()); }
};

TEST_F(DbScan, StepsThroughTheGroupInBothDirectionsAndWraps) {
    add(0, 0xFFFF);  // the default channel is never stepped to
    add(3, 0x1);
    add(10, 0x5);
    add(256, 0x1);
    add(20, 0x2);  // another group
    add(30, 0x1);
    db_delete_channel(30);
    EXPECT_EQ(db_scan_channel_count(), 3);
    EXPECT_EQ(number(db_scan_channel()), 0) << "before the first step";

    std::vector<int> up;
    up.reserve(4);
    for (int i = 0; i < 4; ++i) up.push_back(number(db_next_scan_channel()));
    EXPECT_EQ(up, (std::vector<int>{3, 10, 256, 3}));
    EXPECT_EQ(db_scan_pointer(), 3);
    EXPECT_EQ(number(db_scan_channel()), 3);

    db_reset_scan_pointer();
    std::vector<int> down;
    down.reserve(4);
    for (int i = 0; i < 4; ++i) down.push_back(number(db_prev_scan_channel()));
    EXPECT_EQ(down, (std::vector<int>{256, 10, 3, 256}));

    db_set_scan_group(2);
    EXPECT_EQ(number(db_next_scan_channel()), 10);
    EXPECT_EQ(number(db_prev_scan_channel()), 10) << "the only one of group 2";
}

TEST_F(DbScan, OneChannelInTheGroupIsReturnedEveryTime) {
    add(7, 0x1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(number(db_next_scan_channel()), 7);
        EXPECT_EQ(number(db_prev_scan_channel()), 7);
    }
    EXPECT_EQ(db_scan_channel_count(), 1);
}

TEST_F(DbScan, EmptyGroupGivesNullAfterOnePassOverEveryChannel) {
    add(7, 0x2);
    EXPECT_EQ(db_next_scan_channel(), nullptr);
    EXPECT_EQ(db_scan_pointer(), 1) << "257 steps from 0: 1..256, then 1";
    EXPECT_EQ(db_prev_scan_channel(), nullptr);
    EXPECT_EQ(db_scan_pointer(), 256) << "257 steps down from 1: 256..1, then 256";
    EXPECT_EQ(db_scan_channel_count(), 0);
}

TEST_F(DbScan, GroupAboveFifteenHoldsNoChannel) {
    add(7, 0xFFFF);
    for (int group : {16, 20, 31}) {
        db_config()->scan_group = group;
        EXPECT_EQ(db_next_scan_channel(), nullptr) << group;
        EXPECT_EQ(db_prev_scan_channel(), nullptr) << group;
        EXPECT_EQ(db_scan_channel_count(), 0) << group;
    }
}

}  // namespace
