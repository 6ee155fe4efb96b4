// API events: requests handed from any thread to the engine thread.
//
// An ApiEvent is owned by its poster until evt_post succeeds, then by the
// ApiQueue, then by the engine thread, which frees it after executing it.
#pragma once

#include <cstddef>
#include <thread>

struct RingQueue;

enum ApiEventType : int {
    API_NOP = 1,
    API_TIMER = 2,
    API_CALL = 3,
    API_CLEAR = 4,
    API_GLOBAL_ALLCALL = 5,
    API_SELECTIVE_ALLCALL = 6,
    API_GLOBAL_ANYCALL = 7,
    API_SELECTIVE_ANYCALL = 8,
    API_DBM = 9,
    API_DTM = 10,
    API_AMD = 11,
    API_IMMEDIATE_MESSAGE = 12,
    API_FILE_TRANSFER = 13,
    API_CHANNEL = 14,
    API_OWN_ADDRESS = 15,
    API_OTHER_ADDRESS = 16,
    API_NET = 17,
    API_START_SCAN = 20,
    API_STOP_SCAN = 21,
    API_TOGGLE_SCAN = 22,
    API_LINK_DOWN = 23,
    API_LINK_UP = 24,
    API_LINK_FAILED = 25,
    API_VOICE_DETECTED = 26,
};

// Sub-operations of the record types (API_CHANNEL .. API_NET).
constexpr int API_SUB_ADD = 3;
constexpr int API_SUB_DELETE = 4;

constexpr int kApiParams = 20;      // parameter fields
constexpr int kApiParamSize = 16;   // bytes per field, NUL included
constexpr int kApiQueueSize = 150;  // capacity of the ApiQueue
// Events the command sources' waiting posts fill the queue to; the rest is
// kept for the posters that never wait.
constexpr int kApiQueueCommandRoom = 100;

struct ApiEvent {
    int type;                                // ApiEventType
    char params[kApiParams][kApiParamSize];  // station addresses, NUL-terminated
    int param_count;                         // filled parameters
    int id;                                  // timer id, channel number, or index of a record to delete
    int sub_operation;                       // 0 text / 1 binary, or API_SUB_ADD / API_SUB_DELETE
    int payload_length;                      // bytes in the payload
    // The payload follows the fixed part: the bytes asked for at allocation
    // and room for one terminating NUL.
    char* payload() { return reinterpret_cast<char*>(this + 1); }
    const char* payload() const { return reinterpret_cast<const char*>(this + 1); }
};

// A new event with room for n payload bytes and a NUL; the fixed part is
// cleared. Null when memory cannot be had.
ApiEvent* evt_alloc(std::size_t n);
void evt_free(ApiEvent* ev);

void evt_queue_create();
RingQueue* evt_queue();
// Appends to the ApiQueue; on a full queue frees the event and prints
// "ERROR API Queue Overflowed\n". Never waits: the tick, the sound threads
// and the engine thread itself post with it.
void evt_post(ApiEvent* ev);
// The command sources' post (command files, standard input, the TCP
// interface, the window): while the engine thread runs, waits while the
// queue holds kApiQueueCommandRoom events or more instead of losing the
// event, so a burst of commands is
// slowed to the engine's pace and carried out in order. On the engine
// thread, or with no engine thread running, it is evt_post.
void evt_post_wait(ApiEvent* ev);
// As evt_post_wait, then also waits until the engine thread has executed
// the event, so that the next command sees its effect (a channel added or
// deleted before the table is read or changed directly).
void evt_post_sync(ApiEvent* ev);
// The engine thread's side: from attach to detach `consumer` is the thread
// that takes events, and posters may wait for it. Detach releases every
// waiting poster (their events are then posted as by evt_post).
void evt_attach_consumer(std::thread::id consumer = std::this_thread::get_id());
void evt_detach_consumer();
// Takes the oldest event and hands it to the dispatcher; false when the
// queue was empty. The engine thread's one way to take events.
bool evt_run_one();
// Signalled by every post and by the modem event ring: what the engine
// thread waits on when it has nothing to do.
class PlatWake;
PlatWake& evt_engine_wake();
// The engine's handler of one event (it executes the event and frees it),
// installed once at start-up by the station's wiring. Until one is
// installed, evt_run_one frees each event unexecuted.
void evt_set_dispatcher(void (*dispatch)(ApiEvent*));
// Turns every queued API_TIMER event of id into API_NOP.
void evt_purge_timer(int id);

void evt_post_link_up();
void evt_post_link_down();
void evt_post_link_failed();
