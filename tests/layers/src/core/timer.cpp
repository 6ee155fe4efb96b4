#include "core/timer.h"

#include "ale/ale_ctrl.h"
#include "platform/plat_tick.h"
