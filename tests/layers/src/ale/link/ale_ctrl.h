#pragma once
#include "core/timer.h"
int ale_link_state();
