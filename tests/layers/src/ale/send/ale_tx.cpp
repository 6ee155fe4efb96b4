#include "ale/aqc/aqc.h"
#include "ale/coding/word.h"

int ale_tx_bits() { return ale_word_bits() + aqc_fields(); }
