// Software timers counted down by the 10 ms tick.
//
// A timer's id is the AleEventId its expiry delivers. Expiries are posted
// to the ApiQueue as API_TIMER events and handled on the engine thread.
#pragma once

enum TimerMode : int { TIMER_FREE = 0, TIMER_ONE_SHOT = 1, TIMER_PERIODIC = 2 };

constexpr int kTimerSlots = 25;
constexpr int kTickMs = 10;

struct TimerSlot {
    int id;         // AleEventId delivered at expiry
    int reload;     // ticks of a period
    int remaining;  // ticks left
    int mode;       // TimerMode
};

// Frees every slot and starts the 10 ms tick; "Tick failed to start\n"
// when the platform refuses. timer_init_no_tick does the first half only
// (tests drive timer_tick by hand).
void timer_init();
void timer_init_no_tick();
void timer_shutdown();
bool timer_tick_running();

void timer_start(int id, int ms);
void timer_start_periodic(int id, int ms);
void timer_alloc(int id, int ticks, int mode);
void timer_cancel(int id);
void timer_cancel_id(int id);
bool timer_running(int id);
void timer_extend(int id, int ms);
// Ticks left of the first in-use slot of id, or -1 (for tests and traces).
int timer_remaining(int id);
void timer_tick();
// The ticks passed since the tick first started (slept-through ones
// included, the count goes on across a restart);
// while timer_tick runs for tick n, n - 1. Hand-driven ticks do not count.
long timer_tick_count();
// The tick hook's next work is at tick `tick_count` (as timer_tick_count
// counts): until then the tick may sleep through ticks as far as the
// slots allow. Until the hook first says, it runs every tick.
void timer_tick_hook_due(long tick_count);

// Scan dwell, counted in received audio blocks of 26.25 ms.
void timer_start_scan_dwell();
void timer_stop_scan_dwell();
void timer_scan_dwell_block();
int timer_scan_dwell_left();
