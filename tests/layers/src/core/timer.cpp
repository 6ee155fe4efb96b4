#include "core/timer.h"

#include "ale/link/ale_ctrl.h"
#include "platform/plat_tick.h"
