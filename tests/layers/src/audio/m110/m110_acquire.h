#pragma once

#include "audio/m110/m110_rx_state.h"

int acquire_step(Receiver& rx);
