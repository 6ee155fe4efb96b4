// What the lower rooms of the link protocol ask of the rooms above them:
// the frames the send queue's items stand for, built by their own
// messages; the word the trace saw, to the command capture; the end of a
// frame the linking protection found, to the frame parser; the start of a
// frame the word receiver found, to the received-frame handler; the frame
// mode of the frame being received; whether an AQC-ALE exchange is on,
// for the symbol sender; the data messages' acknowledgements and
// transfers, to the link; and, from AQC-ALE, its reception, records and
// senders.
//
// The link room installs AleRoomHooks (ale_install_room_hooks) and
// AQC-ALE its own (aqc_install_room_hooks), both called by the station's
// wiring at start-up, before the threads that call them run. A hook left
// null does nothing and answers as no link, no AQC-ALE exchange, a frame
// of the normal form and a frame of no words would.
#pragma once

#include "ale/coding/ale_word.h"
#include "ale/coding/aqc_coding.h"

struct AleTxItem;
struct RxWordRecord;

struct AleRoomHooks {
    // The send queue's items built by their messages (frames): the words
    // of a DTM and of its acknowledgement, each frame's words (the DBM
    // ones send their own).
    int (*dtm_word_count)(const AleTxItem* item) = nullptr;
    int (*dtm_ack_word_count)() = nullptr;
    int (*build_amd_coded)(const AleTxItem* item, AleWord* words) = nullptr;
    int (*build_dtm)(const AleTxItem* item, AleWord* words) = nullptr;
    int (*build_dtm_ack)(int value, AleWord* words) = nullptr;
    void (*build_dbm)(const AleTxItem* item) = nullptr;
    void (*send_dbm_ack)(int value) = nullptr;
    int (*build_time_exchange)(const AleTxItem* item, AleWord* words) = nullptr;
    // The command capture (frames), for each word the trace sees.
    void (*capture_word)(AleWord w) = nullptr;
    // Linking protection: the frame parser's end of frame (frames) and the
    // frame mode of the frame being received (words).
    void (*end_parsed_frame)() = nullptr;
    int (*rx_frame_mode)() = nullptr;
    // The word receiver: a frame's start, to the received-frame handler
    // (frames), on the receiving thread.
    void (*rx_frame_event)(int event) = nullptr;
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

// What the frame parser, the received-frame handler, the state machine and
// the senders ask of AQC-ALE above them: its reception of a word, the
// records of the frames received, the end of an incoming in-link exchange,
// the operator's NAK, the AQC-ALE frames sent and how they answer.
// Installed by aqc_install_room_hooks; unset, a word goes nowhere, there
// is no call record, the in-link record is empty, nothing is sent and the
// others answer 0.
struct AleAqcHooks {
    void (*on_word)(const RxWordRecord& record) = nullptr;
    const AqcCallRecord* (*call_record)(int event) = nullptr;
    const AqcInlinkRecord& (*inlink_record)() = nullptr;
    int (*end_incoming_call)(const AqcInlinkRecord& frame) = nullptr;
    int (*send_operator_nak)() = nullptr;
    // The senders of AQC-ALE frames, and how they answer.
    void (*tx_sound_tws)(const char* own) = nullptr;
    void (*tx_sound_tis)(const char* own) = nullptr;
    void (*tx_call)(const char* called, const char* own, int channels) = nullptr;
    void (*tx_response)(const char* called, const char* own) = nullptr;
    void (*tx_response_own)(const char* own) = nullptr;
    void (*tx_list_tis)(const char* const* list, int count, const char* own) = nullptr;
    void (*tx_own_tis)(const char* own) = nullptr;
    void (*tx_inlink)(const char* const* list, int count, const char* own) = nullptr;
    int (*response_kind)() = nullptr;
    int (*ack_kind)() = nullptr;
};

void ale_set_aqc_hooks(const AleAqcHooks& hooks);

void ale_room_aqc_on_word(const RxWordRecord& record);
const AqcCallRecord* ale_room_aqc_call_record(int event);
const AqcInlinkRecord& ale_room_aqc_inlink_record();
int ale_room_aqc_end_incoming_call(const AqcInlinkRecord& frame);
int ale_room_aqc_send_operator_nak();
void ale_room_aqc_tx_sound_tws(const char* own);
void ale_room_aqc_tx_sound_tis(const char* own);
void ale_room_aqc_tx_call(const char* called, const char* own, int channels);
void ale_room_aqc_tx_response(const char* called, const char* own);
void ale_room_aqc_tx_response_own(const char* own);
void ale_room_aqc_tx_list_tis(const char* const* list, int count, const char* own);
void ale_room_aqc_tx_own_tis(const char* own);
void ale_room_aqc_tx_inlink(const char* const* list, int count, const char* own);
int ale_room_aqc_response_kind();
int ale_room_aqc_ack_kind();

int ale_room_dtm_word_count(const AleTxItem* item);
int ale_room_dtm_ack_word_count();
int ale_room_build_amd_coded(const AleTxItem* item, AleWord* words);
int ale_room_build_dtm(const AleTxItem* item, AleWord* words);
int ale_room_build_dtm_ack(int value, AleWord* words);
void ale_room_build_dbm(const AleTxItem* item);
void ale_room_send_dbm_ack(int value);
int ale_room_build_time_exchange(const AleTxItem* item, AleWord* words);
void ale_room_capture_word(AleWord w);
void ale_room_end_parsed_frame();
int ale_room_rx_frame_mode();
void ale_room_rx_frame_event(int event);
bool ale_room_aqc_exchange_active();
void ale_room_set_data_ack_flag();
void ale_room_call_one_in_link(const char* address, const char* text);
void ale_room_transfer_done(const char* name);
void ale_room_set_bearer_dbm();
