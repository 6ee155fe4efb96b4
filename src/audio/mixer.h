// The sound card's mixer: the transmit level sent to the radio, the
// receive level taken from it, and the choice of microphone or line input.
//
// Levels are in percent of each control's range. No failure stops
// anything: each is written as a trace line (shown only while trace output
// is on) and the rest goes on with whatever was found; a control that was
// not found makes every later setting of it fail with its trace line.
// Safe from any thread; never called on the audio thread.
#pragma once

#include "platform/plat_audio.h"

// Finds the mixers of the two open sound devices and their controls, then
// applies the stored TX and RX levels and input selection.
void mixer_open(const PlatAudioDevice* wave_in, const PlatAudioDevice* wave_out);
// Closes both mixers (again: nothing).
void mixer_close();

// percent clamped to 0..100, times (wave-out maximum / 100).
void mixer_set_tx_audio_level(int percent);
// percent as given, times (microphone maximum / 100), to the microphone
// and then the line-in control.
void mixer_set_rx_audio_level(int percent);
void mixer_select_mic_input();
void mixer_select_line_input();
// Applies the stored selection (1 microphone, 0 line, other: nothing) and
// returns it.
int mixer_apply_input_select();
// Selects for 1 or 0 as above; stores n whatever it is.
void mixer_set_input_select(int n);
