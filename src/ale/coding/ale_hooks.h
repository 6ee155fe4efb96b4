// What the link protocol tells the areas above it and asks of them: link
// events for the TCP interface and the data link, blocks sent and received
// over the data link.
//
// The station's wiring installs the hooks once at start-up, before the
// engine thread runs; a hook left null does nothing (a block sent through
// it is refused with -1). The link protocol calls the ale_tell_* and
// ale_data_* functions, which forward to the hooks.
#pragma once

#include <cstdint>

struct AleLinkHooks {
    // The TCP interface's notifications.
    int (*notify_linked)(const char* address) = nullptr;
    int (*notify_linked_to)(const char* address) = nullptr;
    int (*notify_amd_sent)(const char* text) = nullptr;
    void (*notify_amd)(const char* text) = nullptr;
    void (*notify_disconnected)(const char* address) = nullptr;
    void (*notify_scanning)() = nullptr;
    void (*notify_call_abandoned)(const char* text) = nullptr;
    void (*notify_link_idle)() = nullptr;
    // An AMD has been composed for sending.
    void (*amd_composed)() = nullptr;
    // The data link.
    void (*data_link_up)() = nullptr;
    void (*data_link_down)() = nullptr;
    void (*data_link_abort)() = nullptr;
    void (*data_link_kill)() = nullptr;
    void (*data_local_address)(const char* text) = nullptr;
    int (*send_block)(const std::uint8_t* block, int length, int broadcast) = nullptr;
    int (*dispatch_received)(const std::uint8_t* block, int length) = nullptr;
};

void ale_set_link_hooks(const AleLinkHooks& hooks);

void ale_tell_linked(const char* address);
void ale_tell_linked_to(const char* address);
void ale_tell_amd_sent(const char* text);
void ale_tell_amd(const char* text);
void ale_tell_disconnected(const char* address);
void ale_tell_scanning();
void ale_tell_call_abandoned(const char* text);
void ale_tell_link_idle();
void ale_tell_amd_composed();

void ale_data_link_up();
void ale_data_link_down();
void ale_data_link_abort();
void ale_data_link_kill();
void ale_data_local_address(const char* text);
int ale_data_send_block(const std::uint8_t* block, int length, int broadcast);
void ale_data_dispatch_received(const std::uint8_t* block, int length);
