// What the lower rooms of the link protocol ask of the rooms above them:
// the word the trace saw to the command capture, the end of a frame the
// linking protection found to the frame parser, the frame mode of the
// frame being received, the AQC-ALE exchange to the symbol sender, and the
// data messages' acknowledgements and transfers to the link.
//
// The link room installs the hooks (ale_install_room_hooks, called by the
// station's wiring at start-up, before the threads that call them run); a
// hook left null does nothing and answers as no link, no AQC-ALE exchange
// and a frame of the normal form would.
#pragma once

#include "ale/coding/ale_word.h"

struct AleRoomHooks {
    // The command capture (frames), for each word the trace sees.
    void (*capture_word)(AleWord w) = nullptr;
    // Linking protection: the frame parser's end of frame (frames) and the
    // frame mode of the frame being received (words).
    void (*end_parsed_frame)() = nullptr;
    int (*rx_frame_mode)() = nullptr;
    // The symbol sender: whether an AQC-ALE exchange is on (link).
    bool (*aqc_exchange_active)() = nullptr;
    // The data messages: an acknowledgement sent or received, a message's
    // acknowledgement call, the end of a transfer, the DBM bearer (link).
    void (*set_data_ack_flag)() = nullptr;
    void (*call_one_in_link)(const char* address, const char* text) = nullptr;
    void (*transfer_done)(const char* name) = nullptr;
    void (*set_bearer_dbm)() = nullptr;
};

void ale_set_room_hooks(const AleRoomHooks& hooks);

void ale_room_capture_word(AleWord w);
void ale_room_end_parsed_frame();
int ale_room_rx_frame_mode();
bool ale_room_aqc_exchange_active();
void ale_room_set_data_ack_flag();
void ale_room_call_one_in_link(const char* address, const char* text);
void ale_room_transfer_done(const char* name);
void ale_room_set_bearer_dbm();
