#include "ale/coding/word.h"
#include "ale/frames/ale_frame.h"

void ale_rx_word() { ale_rx_frame_event(ale_word_bits()); }
