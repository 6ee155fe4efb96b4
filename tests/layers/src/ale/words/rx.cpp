#include "ale/coding/word.h"
#include "ale/link/ale_ctrl.h"

int ale_rx_state() { return ale_word_bits() + ale_link_state(); }
