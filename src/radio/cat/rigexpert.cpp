// RigExpert interface bytes.
#include "radio/cat/rigexpert.h"

#include "radio/cat/cat_text.h"

void cat_rigexpert_ptt_on() { cat_send_byte('C'); }
void cat_rigexpert_ptt_off() { cat_send_byte('B'); }
void cat_rigexpert_u() { cat_send_byte('U'); }
