#include "audio/m110/m110_rx_state.h"
#include "audio/m110/m110_acquire.h"

int demodulate(Receiver& rx) { return acquire_step(rx); }
