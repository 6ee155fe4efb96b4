#include "radio/radio_fixture_support.h"

#include "core/ale_events.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "platform/plat_time.h"
#include "radio/radio.h"

namespace {
void drain_api_queue() {
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
}
}  // namespace

void radio_test_run_expiries() {
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
        if (ev->type == API_TIMER) {
            if (ev->id == EV_RADIO_TIMEOUT || ev->id == EV_RADIO_CONFIG_TIMER || ev->id == EV_SKANTI_TIMER ||
                ev->id == EV_SKANTI_TX_POLL_TIMER) {
                radio_on_timer(ev->id);
            }
            if (ev->id == EV_RADIO_TX_POLL_TIMER) radio_tx_poll();
            if (ev->id == EV_ATU_TIMEOUT) atu_on_timer(ev->id);
            if (ev->id == EV_ANT_TIMEOUT) antsw_on_timer(ev->id);
        }
        evt_free(ev);
    }
}

void radio_test_run_ticks(int n) {
    for (int i = 0; i < n; ++i) {
        timer_tick();
        radio_test_run_expiries();
    }
}

void RadioFixture::SetUp() {
    console.reset();
    console = std::make_unique<RecordingConsole>();
    evt_queue_create();
    drain_api_queue();
    timer_init_no_tick();
    db_reset_for_test();
    db_default_all();
    db_select_channel(0);
    ports = install_fake_ports();
    radio_queues_clear_for_test();
    radio_set_reply_terminators(0x0A, 0x0A);
    radio_set_link_state_source(nullptr);
    radio_ptt_state = 0;
    radio_muted = 0;
    radio_tune_pending = 0;
    radio_operator_call = 0;
    radio_kenwood_id = 0;
    radio_last_tx_hz = 0;
    timeline_clear();
    plat_set_sleeper([](int ms) {
        timeline_note("pause " + std::to_string(ms));
        radio_test_run_ticks(ms / kTickMs);
    });
}

void RadioFixture::TearDown() {
    plat_set_sleeper(nullptr);
    radio_queues_clear_for_test();
    radio_set_link_state_source(nullptr);
    drain_api_queue();
}

int RadioFixture::lines_with(const std::string& text) {
    int n = 0;
    for (const std::string& l : console->lines()) n += l.find(text) != std::string::npos;
    return n;
}

std::vector<std::string> RadioFixture::events_of(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& e : timeline()) {
        if (e.rfind(name + " ", 0) == 0) out.push_back(e.substr(name.size() + 1));
    }
    return out;
}
