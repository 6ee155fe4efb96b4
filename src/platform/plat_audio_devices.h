// The sound devices the system offers, for the sound-card dialog's lists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/plat_audio.h"

struct PlatAudioDeviceInfo {
    int number = -1;  // the device number plat_audio_open takes
    std::string name;
    bool mono16_44k = false;  // takes 44.1 kHz mono signed 16-bit
};

// Devices of one direction in device order. The stream backend has none
// (its one device is the configured stream). With PortAudio, a device that
// cannot record (or play) at all is left out.
std::vector<PlatAudioDeviceInfo> plat_audio_devices(PlatAudioDirection direction);

// Replaces the system's lists (tests: a machine's cards without the
// machine); an empty function gives them back.
using PlatAudioDeviceLister = std::function<std::vector<PlatAudioDeviceInfo>(PlatAudioDirection)>;
void plat_audio_set_device_lister(PlatAudioDeviceLister lister);

// What plat_audio_find_device returns for a name no device has.
constexpr int kPlatAudioNoDevice = -2;

// The number of the device called `name` in `devices`: the device of
// exactly that name, else the one device whose name differs only in the
// ALSA card and device numbers at its end (" (hw:2,0)"), since a card
// plugged in or out renumbers the others; kPlatAudioNoDevice when there is
// none, or more than one such device.
int plat_audio_find_device(const std::vector<PlatAudioDeviceInfo>& devices, const std::string& name);
