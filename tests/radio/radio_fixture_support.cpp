#include "radio/radio_fixture_support.h"

#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "radio/radio.h"

namespace {
void drain_api_queue() {
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
}
}  // namespace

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
}

void RadioFixture::TearDown() {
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
