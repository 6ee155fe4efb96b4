/*
 * Fills the in-memory station database for the bridge tests: a fresh load first, then setters that
 * change single fields, with stored FS-1052 settings reaching the link at the next bridge_setup.
 */
#include "bridge_db.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/db.h"
#include "support/scratch.h"

void bridge_test_db_fresh() {
    db_reset_for_test();
    // Static, so the pointer handed to db_set_file_name outlives this call.
    static std::string path;
    path = test_scratch_path("bridge_test_none/ALE.DAT");
    db_set_file_name(path.c_str());
    db_load();
}

void bridge_test_db_store_fs1052(const std::int32_t v[10]) {
    Fs1052Parameters& p = db_config()->fs1052;
    p.immediate_mode = v[0];
    p.negotiate_mode = v[1];
    p.arq_mode = v[2];
    p.start_mode = v[3];
    p.bytes_per_frame = v[4];
    p.retries = v[5];
    p.trace = static_cast<std::uint8_t>(v[6]);
    // Non-zero filler exposes a reader that takes the trace as more than its one byte: a stored 1
    // would no longer read as 1.
    std::memset(p.trace_reserved, 0xA5, sizeof p.trace_reserved);
    p.broadcast_rate = v[7];
    p.broadcast_count = v[8];
    p.min_arq_rate = v[9];
}

void bridge_test_db_set_protocol(int protocol) { db_set_data_link_protocol(protocol); }
void bridge_test_db_set_data_rate(const char* name) { db_set_data_rate_text(name); }

void bridge_test_db_set_channel_own(const char* name) {
    const ChannelRecord* ch = db_current_record();
    // Without a current channel, own address 0 is named instead.
    OwnAddressRecord* own = db_own(ch != nullptr ? ch->self_index : 0);
    if (own == nullptr) return;
    std::memset(own->name, 0, sizeof own->name);
    // The cleared last byte stays as terminator, so a name that is too long is cut.
    std::strncpy(own->name, name, sizeof own->name - 1);
    own->in_use = 1;
}
