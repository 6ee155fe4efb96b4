// The sounding schedule on the minute tick: one channel a minute, lowest
// first, only channels of the current scan group that may transmit.
#include "core/db.h"
#include "core/db_age.h"
#include "db_fixture.h"

namespace {

class DbSounding : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        db_set_scan_group(0);
        db_config()->sound_every_min = 60;
        db_enable_sounding();
    }

    void add(int n, int groups, int permission = kPermTxRx) {
        ChannelRecord c{};
        c.rx_freq = 3000000 + n * 1000;
        c.tx_freq = c.rx_freq;
        c.groups = groups;
        c.permission = permission;
        ASSERT_NE(db_put_channel(&c, n), nullptr);
    }

    // What the link state machine does once the sounding has gone out.
    static void sounded(int n) {
        db_select_channel(n);
        db_restart_sounding_countdown();
    }
};

TEST_F(DbSounding, FreshLoadSoundsOneChannelAMinuteLowestFirst) {
    add(9, 0x1);
    add(2, 0x1, kPermRxOnly);  // receive only: never sounded
    add(4, 0x2);               // another scan group
    add(5, 0x3);
    add(200, 0x1, kPermTx);
    const int expected[] = {5, 9, 200, 0, 0};
    for (int minute = 0; minute < 5; ++minute) {
        const int n = db_sounding_tick();
        EXPECT_EQ(n, expected[minute]) << "minute " << minute;
        if (n != 0) sounded(n);
    }
    EXPECT_EQ(db_channel(5)->sound_countdown, 59 - 4);
    EXPECT_EQ(db_channel(2)->sound_countdown, 0);
}

TEST_F(DbSounding, ChannelWhoseSoundingDidNotGoOutIsChosenAgain) {
    add(3, 0x1);
    add(7, 0x1);
    EXPECT_EQ(db_sounding_tick(), 3);
    EXPECT_EQ(db_sounding_tick(), 3) << "not restarted: due again";
    sounded(3);
    EXPECT_EQ(db_sounding_tick(), 7);
}

TEST_F(DbSounding, RestartedChannelWaitsOutItsCountdown) {
    db_config()->sound_every_min = 3;
    add(3, 0x1);
    EXPECT_EQ(db_sounding_tick(), 3);
    sounded(3);
    EXPECT_EQ(db_channel(3)->sound_countdown, 2);
    EXPECT_EQ(db_sounding_tick(), 0);
    EXPECT_EQ(db_sounding_tick(), 3);
}

TEST_F(DbSounding, NothingIsSoundedWhileSoundingIsOffButCountdownsRun) {
    add(3, 0x1);
    db_channel(3)->sound_countdown = 2;
    db_disable_sounding();
    EXPECT_EQ(db_sounding_tick(), 0);
    EXPECT_EQ(db_sounding_tick(), 0);
    EXPECT_EQ(db_channel(3)->sound_countdown, 0);
    db_enable_sounding();
    EXPECT_EQ(db_sounding_tick(), 3);
}

TEST_F(DbSounding, ChannelZeroAndChannelsNotInUseAreNeverSounded) {
    add(0, 0xFFFF);
    add(8, 0x1);
    db_delete_channel(8);
    EXPECT_EQ(db_sounding_tick(), 0);
}

}  // namespace
