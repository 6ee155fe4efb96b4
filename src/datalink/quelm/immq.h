// Immediate-mode send queue: FS-1052 messages the operator gives in
// immediate mode are queued with their destination; the destination is
// called by ALE, its messages go over the data link once the link is up,
// the link is cleared when they are confirmed, and the next destination is
// called after the link-down.
#pragma once

#include <cstdint>
#include <vector>

struct ApiEvent;

constexpr int kImmqRecords = 100;  // pool and queue size

struct ImmqRecord {
    bool in_use = false;
    char address[16] = {};  // destination, at most 15 characters
    int user_message_id = 0;
    int length = 0;                  // bytes in data
    std::vector<std::uint8_t> data;  // the message; first byte its PID
};

enum ImmqState : int { IMMQ_IDLE = 0, IMMQ_CALLING = 1, IMMQ_SENDING = 2, IMMQ_CLEARING = 3 };

enum ImmqEvent : int {
    IMMQ_EV_LINKED = 0,
    IMMQ_EV_LINK_DOWN = 1,
    IMMQ_EV_LINK_FAILED = 2,
    IMMQ_EV_FIRST_QUEUED = 3,
    IMMQ_EV_CONFIRMED = 4,
    IMMQ_EV_FAILED = 5,
};

// Told (event code, user message id) for every record dropped after a failure.
using ImmqCallback = void (*)(int event, int user_message_id);

void immq_init();
// Queues the message of an API_IMMEDIATE_MESSAGE event (address parameter 0,
// id, payload); the first of an empty queue places the call.
void immq_execute(const ApiEvent* ev);
void immq_event(int code);
void immq_set_callback(ImmqCallback callback);
ImmqRecord* immq_alloc();
void immq_free(ImmqRecord* r);

ImmqState immq_state();
int immq_count();

// What the queue calls in the rest of the station; tests install recorders.
struct ImmqActions {
    void (*set_tis_termination)();
    void (*call_individual)(const char* address, const char* text);
    void (*clear_one)(const char* address, const char* text);
    int (*send_message)(const std::uint8_t* data, int length, int priority, int user_message_id, int broadcast);
};
ImmqActions immq_default_actions();
void immq_set_actions(const ImmqActions& actions);
