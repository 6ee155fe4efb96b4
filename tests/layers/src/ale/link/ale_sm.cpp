#include "ale/link/ale_ctrl.h"

int ale_sm_state() { return ale_link_state(); }
