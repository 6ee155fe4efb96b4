// The command sources' posts: waiting for room in a full ApiQueue, and
// waiting until the engine thread has carried the event out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

using namespace std::chrono_literals;

// A consumer thread that runs one event each time it is asked to.
class EngineStandIn {
public:
    EngineStandIn() {
        thread_ = std::thread([this] {
            evt_attach_consumer();
            attached_.set_value();
            for (;;) {
                std::unique_lock<std::mutex> hold(lock_);
                cv_.wait(hold, [&] { return quit_ || asked_ > 0; });
                if (quit_) break;
                --asked_;
                hold.unlock();
                evt_run_one();
            }
            evt_detach_consumer();
        });
        attached_.get_future().wait();
    }
    ~EngineStandIn() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void run_one() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++asked_;
        }
        cv_.notify_all();
    }

private:
    std::thread thread_;
    std::promise<void> attached_;
    std::mutex lock_;
    std::condition_variable cv_;
    int asked_ = 0;
    bool quit_ = false;
};

class EvtFlow : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        drain();
        timer_init_no_tick();
    }
    void TearDown() override { drain(); }
    static void drain() {
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    }
    static ApiEvent* make(int type, int id = 0) {
        ApiEvent* ev = evt_alloc(0);
        ev->type = type;
        ev->id = id;
        return ev;
    }
    RecordingConsole console;
};

TEST_F(EvtFlow, AWaitingPostWaitsAtItsRoomWhileTheTickStillFindsSlots) {
    EngineStandIn engine;
    for (int i = 0; i < kApiQueueCommandRoom; ++i) evt_post(make(API_NOP, i));
    auto late = std::async(std::launch::async, [] { evt_post_wait(make(API_NOP, 999)); });
    EXPECT_EQ(late.wait_for(100ms), std::future_status::timeout) << "the command source waits";
    // A timer expiry posted meanwhile is not lost: the last slots are kept.
    evt_post(make(API_TIMER, 500));
    EXPECT_EQ(queue_count(evt_queue()), kApiQueueCommandRoom + 1);
    engine.run_one();
    EXPECT_EQ(late.wait_for(100ms), std::future_status::timeout);
    engine.run_one();
    ASSERT_EQ(late.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(queue_count(evt_queue()), kApiQueueCommandRoom);
    // The oldest two were taken; the waiting event is the newest, behind
    // the expiry that came while it waited.
    EXPECT_EQ(static_cast<ApiEvent*>(queue_peek_at(evt_queue(), 0))->id, 2);
    EXPECT_EQ(static_cast<ApiEvent*>(queue_peek_at(evt_queue(), kApiQueueCommandRoom - 2))->id, 500);
    EXPECT_EQ(static_cast<ApiEvent*>(queue_peek_at(evt_queue(), kApiQueueCommandRoom - 1))->id, 999);
    EXPECT_EQ(console.count_lines("ERROR API Queue Overflowed\n"), 0);
}

TEST_F(EvtFlow, StoppingTheEngineReleasesAWaitingPosterWithTheOverflowLine) {
    auto engine = std::make_unique<EngineStandIn>();
    for (int i = 0; i < kApiQueueSize; ++i) evt_post(make(API_NOP, i));
    auto late = std::async(std::launch::async, [] { evt_post_wait(make(API_NOP, 999)); });
    EXPECT_EQ(late.wait_for(100ms), std::future_status::timeout);
    engine.reset();  // detaches
    ASSERT_EQ(late.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(console.count_lines("ERROR API Queue Overflowed\n"), 1);
}

TEST_F(EvtFlow, ASyncPostReturnsOnlyAfterItsEventRan) {
    EngineStandIn engine;
    evt_post(make(27));  // ahead of it in the queue
    auto sync = std::async(std::launch::async, [] { evt_post_sync(make(28)); });
    EXPECT_EQ(sync.wait_for(100ms), std::future_status::timeout);
    engine.run_one();  // runs 27 only
    EXPECT_EQ(sync.wait_for(100ms), std::future_status::timeout);
    engine.run_one();
    ASSERT_EQ(sync.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Unknown API event 27\n", "Unknown API event 28\n"}));
}

TEST_F(EvtFlow, WithoutAnEngineWaitingPostsAreLostAsBeforeAndNeverHang) {
    for (int i = 0; i < kApiQueueSize; ++i) evt_post_wait(make(API_NOP, i));
    evt_post_wait(make(API_NOP));
    evt_post_sync(make(API_NOP));
    EXPECT_EQ(queue_count(evt_queue()), kApiQueueSize);
    EXPECT_EQ(console.count_lines("ERROR API Queue Overflowed\n"), 2);
}

}  // namespace
