// Keeps the sound libraries under PortAudio from writing to standard
// error. Probing a machine's sound system makes ALSA and JACK print a
// hundred lines about cards and servers that are not there; the station
// says what it could open in its own log.
#pragma once

// Before each Pa_Initialize; any number of times.
void plat_audio_quiet_libraries();
