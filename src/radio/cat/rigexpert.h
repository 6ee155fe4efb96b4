// RigExpert-type interface on the CAT port: keyed by single command
// bytes, queued with radio_send whatever radio is configured. Used only by
// the manual radio control panel.
#pragma once

void cat_rigexpert_ptt_on();   // 'C'
void cat_rigexpert_ptt_off();  // 'B'
void cat_rigexpert_u();        // 'U'
