#include "audio/mixer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_mixer.h"

namespace {

// Codes of the line lookups in the trace lines.
constexpr int kLineInLookup = 201;
constexpr int kMicLookup = 217;
constexpr int kSpeakersLookup = 334;

struct SoundMixer {
    std::unique_ptr<PlatMixer> input;   // mixer of the wave-in device
    std::unique_ptr<PlatMixer> output;  // mixer of the wave-out device
    int select_id = 0;                  // input-select control, 0 none
    int select_items = 0;               // its item count
    int mic_item = 0;                   // microphone item index, 0 until found
    int line_item = 0;                  // line item index, 0 until found
    PlatMixerControl mic;               // microphone source volume of the wave-in side
    PlatMixerControl line_in;           // line-in source volume of the wave-in side
    PlatMixerControl wave_out;          // wave-out source volume of the output mixer
};

std::recursive_mutex g_lock;
SoundMixer g_mixer;

std::unique_ptr<PlatMixer> open_one(const PlatAudioDevice* device, const char* id_error, const char* open_error) {
    PlatMixerBackend& backend = plat_mixer_backend();
    std::string id;
    if (!backend.mixer_id(device, &id)) con_trace("%s", id_error);
    std::unique_ptr<PlatMixer> m = backend.open(id);
    if (!m) con_trace("%s", open_error);
    return m;
}

void find_input_controls() {
    PlatMixer* m = g_mixer.input.get();
    if (!m) return;
    std::vector<std::string> items;
    int id = 0;
    if (m->input_select(PLAT_MIXER_SELECT_MUX, &id, &items) || m->input_select(PLAT_MIXER_SELECT_MIXER, &id, &items)) {
        g_mixer.select_id = id;
        g_mixer.select_items = static_cast<int>(items.size());
        for (int i = 0; i < g_mixer.select_items; ++i) {
            const std::string& name = items[static_cast<std::size_t>(i)];
            if (name.compare(0, 3, "Mic") == 0) g_mixer.mic_item = i;
            if (name.compare(0, 3, "Lin") == 0) g_mixer.line_item = i;
        }
    }
    if (!m->volume_control(PLAT_MIXER_LINE_IN, &g_mixer.line_in))
        con_trace("Error getLineControls %d\n", kLineInLookup);
    if (!m->volume_control(PLAT_MIXER_MIC, &g_mixer.mic)) con_trace("Error getLineControls %d\n", kMicLookup);
}

void find_output_control() {
    PlatMixer* m = g_mixer.output.get();
    if (!m) return;
    if (!m->volume_control(PLAT_MIXER_WAVE_OUT, &g_mixer.wave_out)) {
        con_trace("Error getLineControls %d\n", kSpeakersLookup);
    }
}

bool set_volume(PlatMixer* m, const PlatMixerControl& c, long long value) {
    return m && c.id != 0 && m->set_volume(c, value);
}

bool select_item(int item) {
    PlatMixer* m = g_mixer.input.get();
    if (!m || g_mixer.select_id == 0 || g_mixer.select_items <= 0) return false;
    std::vector<int> values(static_cast<std::size_t>(g_mixer.select_items), 0);
    values[static_cast<std::size_t>(item)] = 1;
    return m->set_select(g_mixer.select_id, values);
}

}  // namespace

void mixer_open(const PlatAudioDevice* wave_in, const PlatAudioDevice* wave_out) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_mixer = SoundMixer{};
    g_mixer.input = open_one(wave_in, "Error getting Input Mixer ID\n", "Error Opening Input Mixer ID\n");
    g_mixer.output = open_one(wave_out, "Error getting Output Mixer ID\n", "Error Opening Output Mixer ID\n");
    find_input_controls();
    find_output_control();
    mixer_set_tx_audio_level(db_get_txal());
    mixer_set_rx_audio_level(db_get_rxal());
    mixer_apply_input_select();
}

void mixer_close() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_mixer.input.reset();
    g_mixer.output.reset();
}

void mixer_set_tx_audio_level(int percent) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const long long value = static_cast<long long>(percent) * (g_mixer.wave_out.maximum / 100);
    if (!set_volume(g_mixer.output.get(), g_mixer.wave_out, value)) con_trace("Wave-out to speaker level failed\n");
}

void mixer_set_rx_audio_level(int percent) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    const long long value = static_cast<long long>(percent) * (g_mixer.mic.maximum / 100);
    if (!set_volume(g_mixer.input.get(), g_mixer.mic, value)) con_trace("Mic to Wavein Level failed\n");
    if (!set_volume(g_mixer.input.get(), g_mixer.line_in, value)) con_trace("Line to Wavein Level failed\n");
}

void mixer_select_mic_input() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!select_item(g_mixer.mic_item)) con_trace("Unable to Select Mic Input\n");
}

void mixer_select_line_input() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!select_item(g_mixer.line_item)) con_trace("Unable to Select Line Input\n");
}

int mixer_apply_input_select() {
    const int n = db_config()->input_select;
    if (n == 1) mixer_select_mic_input();
    if (n == 0) mixer_select_line_input();
    return n;
}

void mixer_set_input_select(int n) {
    if (n == 1) mixer_select_mic_input();
    if (n == 0) mixer_select_line_input();
    db_config()->input_select = n;
}
