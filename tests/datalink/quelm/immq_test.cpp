// Immediate-mode send queue: calls, sends, clears and drops, seen through
// recorders of the link protocol's and the data link's operations.
#include "datalink/quelm/immq.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/evt.h"

namespace {

std::vector<std::string> g_log;

ImmqActions recorder() {
    ImmqActions a{};
    a.set_tis_termination = [] { g_log.push_back("tis"); };
    a.call_individual = [](const char* ad, const char*) { g_log.push_back(std::string("call ") + ad); };
    a.clear_one = [](const char* ad, const char*) { g_log.push_back(std::string("clear ") + ad); };
    a.send_message = [](const std::uint8_t* data, int n, int priority, int id, int broadcast) {
        g_log.push_back("send " + std::to_string(id) + " " +
                        std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)) + " p" +
                        std::to_string(priority) + " b" + std::to_string(broadcast));
        return 0;
    };
    return a;
}

std::vector<std::pair<int, int>> g_dropped;

class ImmqTest : public ::testing::Test {
protected:
    void SetUp() override {
        immq_init();
        immq_set_actions(recorder());
        g_log.clear();
        g_dropped.clear();
    }
    void TearDown() override { immq_set_actions(immq_default_actions()); }

    static void queue_message(const char* address, int id, const std::string& text) {
        ApiEvent* ev = evt_alloc(text.size());
        ASSERT_NE(ev, nullptr);
        ev->type = API_IMMEDIATE_MESSAGE;
        std::strncpy(ev->params[0], address, kApiParamSize - 1);
        ev->param_count = 1;
        ev->id = id;
        ev->payload_length = static_cast<int>(text.size());
        std::memcpy(ev->payload(), text.data(), text.size());
        immq_execute(ev);
        evt_free(ev);  // the queue keeps a copy of its own
    }
    static std::vector<std::string> take() {
        auto out = g_log;
        g_log.clear();
        return out;
    }
};

using Log = std::vector<std::string>;

TEST_F(ImmqTest, AddressesTakeTurnsAndEachLinkIsClearedWhenItsMessagesAreConfirmed) {
    queue_message("A", 1, "one");
    queue_message("B", 2, "two");
    queue_message("A", 3, "three");
    EXPECT_EQ(take(), (Log{"tis", "call A"}));
    EXPECT_EQ(immq_state(), IMMQ_CALLING);

    immq_event(IMMQ_EV_LINKED);
    EXPECT_EQ(take(), (Log{"send 1 one p0 b0"}));
    immq_event(IMMQ_EV_CONFIRMED);  // B is next: the link to A is cleared
    EXPECT_EQ(take(), (Log{"clear A"}));
    EXPECT_EQ(immq_state(), IMMQ_CLEARING);
    immq_event(IMMQ_EV_LINK_DOWN);
    EXPECT_EQ(take(), (Log{"tis", "call B"}));
    immq_event(IMMQ_EV_LINKED);
    EXPECT_EQ(take(), (Log{"send 2 two p0 b0"}));
    immq_event(IMMQ_EV_CONFIRMED);
    EXPECT_EQ(take(), (Log{"clear B"}));
    immq_event(IMMQ_EV_LINK_DOWN);
    EXPECT_EQ(take(), (Log{"tis", "call A"}));
    immq_event(IMMQ_EV_LINKED);
    EXPECT_EQ(take(), (Log{"send 3 three p0 b0"}));
    immq_event(IMMQ_EV_CONFIRMED);
    immq_event(IMMQ_EV_LINK_DOWN);
    EXPECT_EQ(take(), (Log{"clear A"}));
    EXPECT_EQ(immq_state(), IMMQ_IDLE);
    EXPECT_EQ(immq_count(), 0);
}

TEST_F(ImmqTest, TwoMessagesForOneStationShareTheLink) {
    queue_message("A", 1, "x");
    queue_message("A", 2, "y");
    immq_event(IMMQ_EV_LINKED);
    immq_event(IMMQ_EV_CONFIRMED);
    immq_event(IMMQ_EV_CONFIRMED);
    EXPECT_EQ(take(), (Log{"tis", "call A", "send 1 x p0 b0", "send 2 y p0 b0", "clear A"}));
}

TEST_F(ImmqTest, FailedCallDropsEveryMessageForThatStation) {
    immq_set_callback([](int event, int id) { g_dropped.push_back({event, id}); });
    queue_message("A", 1, "a1");
    queue_message("B", 2, "b1");
    queue_message("A", 3, "a2");
    queue_message("C", 4, "c1");
    take();
    immq_event(IMMQ_EV_LINK_FAILED);
    EXPECT_EQ(take(), (Log{"clear A"}));
    EXPECT_EQ(g_dropped, (std::vector<std::pair<int, int>>{{5, 1}, {5, 3}}));
    EXPECT_EQ(immq_count(), 2);
    immq_event(IMMQ_EV_LINK_DOWN);
    EXPECT_EQ(take(), (Log{"tis", "call B"}));
    // A message that fails in the link drops the same way; C is kept.
    immq_event(IMMQ_EV_LINKED);
    immq_event(IMMQ_EV_FAILED);
    EXPECT_EQ(take(), (Log{"send 2 b1 p0 b0", "clear B"}));
    immq_event(IMMQ_EV_LINK_DOWN);
    EXPECT_EQ(take(), (Log{"tis", "call C"}));
}

TEST_F(ImmqTest, LinkLostWhileSendingKeepsTheRecordsUntilTheNextMessage) {
    queue_message("A", 1, "a1");
    immq_event(IMMQ_EV_LINKED);
    immq_event(IMMQ_EV_LINK_DOWN);
    EXPECT_EQ(immq_state(), IMMQ_IDLE);
    EXPECT_EQ(immq_count(), 1);
    take();
    // Queued behind a waiting record: no new call.
    queue_message("A", 2, "a2");
    EXPECT_TRUE(take().empty());
    // Events that the state does not expect change nothing.
    immq_event(IMMQ_EV_LINK_FAILED);
    EXPECT_EQ(immq_count(), 2);
    EXPECT_TRUE(take().empty());
}

// The data link reports what it held when the link went down, a moment
// after the link-down event: the message it was sending is failed to its
// user then (with the others for that station), never left at the head to
// be sent again, and the next station is called.
TEST_F(ImmqTest, AFailureAfterTheLinkWentDownEndsTheMessageAndCallsTheNext) {
    immq_set_callback([](int event, int id) { g_dropped.push_back({event, id}); });
    queue_message("A", 1, "a1");
    queue_message("A", 2, "a2");
    queue_message("B", 3, "b1");
    immq_event(IMMQ_EV_LINKED);
    immq_event(IMMQ_EV_LINK_DOWN);
    take();
    immq_event(IMMQ_EV_FAILED);
    EXPECT_EQ(g_dropped, (std::vector<std::pair<int, int>>{{IMMQ_EV_FAILED, 1}, {IMMQ_EV_FAILED, 2}}));
    EXPECT_EQ(take(), (Log{"tis", "call B"}));
    EXPECT_EQ(immq_state(), IMMQ_CALLING);
    EXPECT_EQ(immq_count(), 1);
    // A second failure (the link held another message) changes nothing.
    immq_event(IMMQ_EV_FAILED);
    EXPECT_EQ(immq_count(), 1);
    EXPECT_TRUE(take().empty());
}

// A confirmation the data link had posted before the link went down ends
// the message as delivered; the station's next message needs a new call.
TEST_F(ImmqTest, AConfirmationAfterTheLinkWentDownEndsTheMessageAndCallsAgain) {
    immq_set_callback([](int event, int id) { g_dropped.push_back({event, id}); });
    queue_message("A", 1, "a1");
    queue_message("A", 2, "a2");
    immq_event(IMMQ_EV_LINKED);
    immq_event(IMMQ_EV_LINK_DOWN);
    take();
    immq_event(IMMQ_EV_CONFIRMED);
    EXPECT_TRUE(g_dropped.empty());
    EXPECT_EQ(take(), (Log{"tis", "call A"}));
    EXPECT_EQ(immq_count(), 1);
    immq_event(IMMQ_EV_LINKED);
    EXPECT_EQ(take(), (Log{"send 2 a2 p0 b0"}));
    // With nothing of the queue's handed over, a late verdict is another
    // message's and leaves the head alone.
    immq_event(IMMQ_EV_CONFIRMED);  // a2: the link to A is cleared
    immq_event(IMMQ_EV_LINK_DOWN);  // nothing left
    queue_message("C", 3, "c1");
    immq_event(IMMQ_EV_LINK_DOWN);  // the call to C went nowhere
    take();
    ASSERT_EQ(immq_state(), IMMQ_IDLE);
    immq_event(IMMQ_EV_FAILED);
    EXPECT_EQ(immq_count(), 1);
    EXPECT_TRUE(take().empty());
}

TEST_F(ImmqTest, FullPoolDropsTheNewMessage) {
    for (int i = 0; i < kImmqRecords + 5; ++i) queue_message("A", i, "m");
    EXPECT_EQ(immq_count(), kImmqRecords);
    EXPECT_EQ(immq_alloc(), nullptr);
    // The address is cut to 15 characters.
    immq_init();
    take();
    queue_message("ABCDEFGHIJKLMNO", 9, "");
    EXPECT_EQ(take(), (Log{"tis", "call ABCDEFGHIJKLMNO"}));
}

}  // namespace
