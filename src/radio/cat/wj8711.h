// WJ8711 and HF1000 receivers (RadioModel 83, 84): text commands ending
// with LF.
#pragma once

void cat_wj8711_set_freq(int hz);    // FRQ MHz six decimals
void cat_wj8711_set_mode(int mode);  // DET 1..5; others nothing
void cat_wj8711_init();              // empty
void cat_wj8711_parse_reply(const char* line, int length);

// Set-up of model 83 or 84.
bool cat_wj8711_setup(int model);
