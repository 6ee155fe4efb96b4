#include "platform/plat_audio_devices.h"

#include "platform/plat_audio_quiet.h"

#include <portaudio.h>

#include <cstring>

std::vector<PlatAudioDeviceInfo> plat_audio_devices(PlatAudioDirection direction) {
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
        p.suggestedLatency = direction == PLAT_AUDIO_INPUT ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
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
