#include "datalink/fs1052/fs1052_support.h"

int fs1052_start_message(Fs1052Link& link, const std::vector<std::uint8_t>& msg, int user_message_id) {
    const int slot = link.fs1052_queue_message(msg.data(), static_cast<int>(msg.size()), 0, user_message_id, false);
    link.fs1052_start_next_message();
    return slot;
}

Fs1052ControlFrame fs1052_announcement(int id, int bytes, int frames, int per_frame) {
    Fs1052ControlFrame h;
    h.control_type = 3;
    h.tx_message_id = id;
    h.tx_message_size_bits = static_cast<std::uint32_t>(bytes) * 8;
    h.frames_in_series = frames;
    h.bytes_per_frame = per_frame;
    h.herald_present = h.message_info_present = true;
    return h;
}

void fs1052_store_series(Fs1052Link& link, int frames, int per_frame, std::uint32_t first_offset) {
    for (int s = frames; s >= 1; --s) {
        Fs1052DataFrame d;
        d.sequence = s;
        d.offset = first_offset + static_cast<std::uint32_t>((frames - s) * per_frame);
        d.data_length = per_frame;
        link.fs1052_store_data_frame(d);
    }
}
