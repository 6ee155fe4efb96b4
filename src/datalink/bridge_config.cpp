// The bridge's reads of the station database, kept apart from the data
// link's header (the database keeps its own layout of the FS-1052 settings:
// the trace switch is one byte with three reserved ones).
#include "ale/send/ale_tx.h"
#include "core/db.h"
#include "datalink/bridge.h"

void bridge_load_parameters() {
    Fs1052Parameters p{};
    db_get_fs1052_params(&p);
    bridge_set_parameters(p.immediate_mode, p.negotiate_mode, p.arq_mode, p.start_mode, p.bytes_per_frame, p.retries,
                          p.trace, p.broadcast_rate, p.broadcast_count, p.min_arq_rate);
}

void bridge_set_addresses_from_channel() {
    const ChannelRecord* ch = db_current_record();
    const OwnAddressRecord* own = ch != nullptr ? db_own(ch->self_index) : nullptr;
    bridge_set_local_address(own != nullptr ? own->name : "");
    bridge_set_remote_address(ale_tx_first_called());
}
