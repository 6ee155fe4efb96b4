// The engine's handling of API events and timer expiries, installed into
// the event queue by the station's wiring.
#pragma once

struct ApiEvent;

// Executes one event and frees it.
void evt_dispatch(ApiEvent* ev);
// Routes one timer expiry.
void evt_dispatch_timer(int id);
