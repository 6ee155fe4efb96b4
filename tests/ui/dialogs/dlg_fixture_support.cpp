#include <vector>

#include "ale/frames/data_msg.h"
#include "ale/send/ale_txq.h"
#include "core/evt.h"
#include "core/queue.h"

std::vector<ApiEvent*> dlg_test_take_events() {
    std::vector<ApiEvent*> out;
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) out.push_back(ev);
    return out;
}

void dlg_test_flush_tx_queues() { ale_flush_tx_queues(); }

void dlg_test_reset_data_messages() {
    data_msg_queues_init();
    data_msg_flush();
}

int dlg_test_data_ring_count(int ring) { return data_msg_ring_count(ring); }
