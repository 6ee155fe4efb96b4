// The sound devices the system offers, for the sound-card dialog's lists.
#pragma once

#include <string>
#include <vector>

#include "platform/plat_audio.h"

struct PlatAudioDeviceInfo {
    int number = -1;            // the device number plat_audio_open takes
    std::string name;
    bool mono16_44k = false;    // takes 44.1 kHz mono signed 16-bit
};

// Devices of one direction in device order. The stream backend has none
// (its one device is the configured stream). With PortAudio, a device that
// cannot record (or play) at all is left out.
std::vector<PlatAudioDeviceInfo> plat_audio_devices(PlatAudioDirection direction);
