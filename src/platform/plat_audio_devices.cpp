#include "platform/plat_audio_devices.h"

#include "platform/plat_audio_quiet.h"

#include <portaudio.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex g_lister_lock;
PlatAudioDeviceLister g_lister;

// The name without a trailing " (hw:N,M)".
std::string without_alsa_numbers(const std::string& name) {
    const std::size_t at = name.rfind(" (hw:");
    if (at == std::string::npos || name.back() != ')') return name;
    for (std::size_t i = at + 5; i + 1 < name.size(); ++i) {
        const char c = name[i];
        if ((c < '0' || c > '9') && c != ',') return name;
    }
    return name.substr(0, at);
}

}  // namespace

void plat_audio_set_device_lister(PlatAudioDeviceLister lister) {
    std::lock_guard<std::mutex> hold(g_lister_lock);
    g_lister = std::move(lister);
}

int plat_audio_find_device(const std::vector<PlatAudioDeviceInfo>& devices, const std::string& name) {
    if (name.empty()) return kPlatAudioNoDevice;
    for (const PlatAudioDeviceInfo& d : devices) {
        if (d.name == name) return d.number;
    }
    const std::string base = without_alsa_numbers(name);
    if (base == name) return kPlatAudioNoDevice;
    int found = kPlatAudioNoDevice;
    for (const PlatAudioDeviceInfo& d : devices) {
        if (d.name == without_alsa_numbers(d.name) || without_alsa_numbers(d.name) != base) continue;
        if (found != kPlatAudioNoDevice) return kPlatAudioNoDevice;  // two cards alike: neither is sure
        found = d.number;
    }
    return found;
}

std::vector<PlatAudioDeviceInfo> plat_audio_devices(PlatAudioDirection direction) {
    {
        std::lock_guard<std::mutex> hold(g_lister_lock);
        if (g_lister) return g_lister(direction);
    }
    std::vector<PlatAudioDeviceInfo> out;
    if (std::strcmp(plat_audio_backend_name(), "stream") == 0) return out;
    // PortAudio counts its initialisations, so this pair leaves an open
    // sound card's library as it was.
    plat_audio_quiet_libraries();
    if (Pa_Initialize() != paNoError) return out;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        const int channels = direction == PLAT_AUDIO_INPUT ? info->maxInputChannels : info->maxOutputChannels;
        if (channels < 1) continue;
        PaStreamParameters p{};
        p.device = i;
        p.channelCount = 1;
        p.sampleFormat = paInt16;
        p.suggestedLatency =
            direction == PLAT_AUDIO_INPUT ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        const PaStreamParameters* in = direction == PLAT_AUDIO_INPUT ? &p : nullptr;
        const PaStreamParameters* outp = direction == PLAT_AUDIO_OUTPUT ? &p : nullptr;
        PlatAudioDeviceInfo d;
        d.number = i;
        d.name = info->name ? info->name : "?";
        d.mono16_44k = Pa_IsFormatSupported(in, outp, 44100.0) == paFormatIsSupported;
        out.push_back(std::move(d));
    }
    Pa_Terminate();
    return out;
}
