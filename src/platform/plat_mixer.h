// The sound card's mixer: levels and input source of the card that a sound
// device belongs to.
//
// A mixer has a capture side (what the wave input records) and a playback
// side (what the wave output plays). The station asks for three volume
// controls (the microphone and line-in sources of the capture side, the
// wave-out source of the playback side) and for the capture side's input
// select, either a multiplexer (one item at a time) or a mixer control (any
// set of items). Every volume control is presented with the bounds
// 0..kPlatMixerLevelMax whatever the card's own range, so that a level in
// percent maps onto it the same way on every card.
//
// The default backend is ALSA's simple mixer, loaded at run time from
// libasound.so.2 so that a machine without ALSA (or without a sound card,
// as on CI) only finds no mixer: every lookup then fails and the caller
// goes on without one. Tests install a backend of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/plat_audio.h"

constexpr std::uint32_t kPlatMixerLevelMax = 65535;

enum PlatMixerLine : int {
    PLAT_MIXER_MIC = 0,       // microphone source of the capture side
    PLAT_MIXER_LINE_IN = 1,   // line-in source of the capture side
    PLAT_MIXER_WAVE_OUT = 2,  // wave-out source of the playback side
};

enum PlatMixerSelectKind : int {
    PLAT_MIXER_SELECT_MUX = 0,    // exactly one item selected
    PLAT_MIXER_SELECT_MIXER = 1,  // each item on or off
};

// A volume control; id 0 is "none" (a lookup that failed keeps the zero record).
struct PlatMixerControl {
    int id = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
};

// One open mixer.
class PlatMixer {
public:
    virtual ~PlatMixer() = default;
    // The capture side's input-select control of that kind: its id and the
    // names of its items in order. False when the card has none.
    virtual bool input_select(PlatMixerSelectKind kind, int* id, std::vector<std::string>* items) = 0;
    // The volume control of a line; false when the card has none.
    virtual bool volume_control(PlatMixerLine line, PlatMixerControl* out) = 0;
    // Sets a volume control, every channel alike. A value outside the
    // control's bounds is taken as the nearer bound. False when the control
    // does not exist or the card refuses.
    virtual bool set_volume(const PlatMixerControl& control, long long value) = 0;
    // Sets an input-select control from one value per item (0 off, 1 on).
    virtual bool set_select(int id, const std::vector<int>& values) = 0;
};

class PlatMixerBackend {
public:
    virtual ~PlatMixerBackend() = default;
    // The mixer that belongs to an open sound device; false when it has none.
    virtual bool mixer_id(const PlatAudioDevice* device, std::string* id) = 0;
    // Opens a mixer by id; null on failure.
    virtual std::unique_ptr<PlatMixer> open(const std::string& id) = 0;
};

// The backend in use: ALSA unless a test installed its own.
PlatMixerBackend& plat_mixer_backend();
// Installs a backend (the caller keeps it); null restores ALSA.
void plat_mixer_set_backend(PlatMixerBackend* backend);

// ALSA specifics.
// True when libasound.so.2 could be loaded and has every function used.
bool plat_mixer_alsa_loaded();
// The ALSA mixer of a PortAudio device name: "hw:N" for a name that names
// card N ("...(hw:N,M) (ALSA)"), "default" for another ALSA device, and ""
// for a device of another host interface.
std::string plat_mixer_alsa_card(const std::string& device_name);
