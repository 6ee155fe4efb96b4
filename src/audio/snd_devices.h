// The sound devices found by name. The database keeps each direction's
// device as a number, a PortAudio index, and a card plugged in or out
// renumbers the others. So the file "sound_devices.txt" beside the
// database keeps the name each stored number had when it last opened, one
// line a direction ("input 3 USB Audio CODEC: - (hw:2,0)"), and the device
// is looked up by that name before it is opened by number.
#pragma once

#include <string>

#include "platform/plat_audio.h"

constexpr const char* kSndDeviceNameFile = "sound_devices.txt";

struct SndDeviceChoice {
    int number = -1;            // the device to open
    bool name_missing = false;  // the stored name is on no device now
};

// The device to open for the configured number: where the file names the
// device that number had, the device of that name now, whatever its
// number; else the configured number itself. A move and a missing name are
// logged.
SndDeviceChoice snd_choose_device(PlatAudioDirection direction, int configured);

// Records the name of device `number`, which has just opened as the
// direction's device. The default device (-1) and a device the system does
// not list leave the file as it is.
void snd_remember_device(PlatAudioDirection direction, int number);

// The operator has chosen the direction's device anew: the name on file
// belongs to the old choice and is dropped, so the next open takes the
// chosen number as it is (and records its name).
void snd_forget_device(PlatAudioDirection direction);
