// The station's wiring: the hooks through which the lower areas reach the
// higher ones (event dispatch, timer routing, the console's questions to
// the link protocol, the event log of operator notices).
#pragma once

// Installs every hook; the first call does the work, later ones nothing.
// Called by each program before anything else, and by engine_start.
void station_wire();
