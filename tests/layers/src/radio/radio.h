#pragma once
void radio_ptt_on();
