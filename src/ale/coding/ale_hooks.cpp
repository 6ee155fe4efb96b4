/*
 * Forwards link events and data link requests through one table of function pointers, testing each
 * pointer before the call. The table has no lock, and a forwarder reads its pointer twice, once to
 * test and once to call, so it must not change while other threads use it.
 */
#include "ale/coding/ale_hooks.h"

namespace {

// Written once at start-up, before the threads that read it.
AleLinkHooks g_hooks;

}  // namespace

// Replaces the whole table: a hook left null in the new one is dropped, not kept from before.
void ale_set_link_hooks(const AleLinkHooks& hooks) { g_hooks = hooks; }

// The hook's int result is discarded, so the link protocol cannot learn here whether the
// notification succeeded.
void ale_tell_linked(const char* address) {
    if (g_hooks.notify_linked) g_hooks.notify_linked(address);
}

void ale_tell_linked_to(const char* address) {
    if (g_hooks.notify_linked_to) g_hooks.notify_linked_to(address);
}

void ale_tell_amd_sent(const char* text) {
    if (g_hooks.notify_amd_sent) g_hooks.notify_amd_sent(text);
}

void ale_tell_amd(const char* text) {
    if (g_hooks.notify_amd) g_hooks.notify_amd(text);
}

void ale_tell_disconnected(const char* address) {
    if (g_hooks.notify_disconnected) g_hooks.notify_disconnected(address);
}

void ale_tell_scanning() {
    if (g_hooks.notify_scanning) g_hooks.notify_scanning();
}

void ale_tell_call_abandoned(const char* text) {
    if (g_hooks.notify_call_abandoned) g_hooks.notify_call_abandoned(text);
}

void ale_tell_link_idle() {
    if (g_hooks.notify_link_idle) g_hooks.notify_link_idle();
}

void ale_tell_amd_composed() {
    if (g_hooks.amd_composed) g_hooks.amd_composed();
}

void ale_data_link_up() {
    if (g_hooks.data_link_up) g_hooks.data_link_up();
}

void ale_data_link_down() {
    if (g_hooks.data_link_down) g_hooks.data_link_down();
}

void ale_data_link_abort() {
    if (g_hooks.data_link_abort) g_hooks.data_link_abort();
}

void ale_data_link_kill() {
    if (g_hooks.data_link_kill) g_hooks.data_link_kill();
}

void ale_data_local_address(const char* text) {
    if (g_hooks.data_local_address) g_hooks.data_local_address(text);
}

// The hook's result passes through unchanged, so a -1 may also come from the hook itself.
int ale_data_send_block(const std::uint8_t* block, int length, int broadcast) {
    return g_hooks.send_block ? g_hooks.send_block(block, length, broadcast) : -1;
}

// Unlike sending, the hook's result is dropped and a block without a hook vanishes silently.
void ale_data_dispatch_received(const std::uint8_t* block, int length) {
    if (g_hooks.dispatch_received) g_hooks.dispatch_received(block, length);
}
