#include "platform/plat_mixer.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

// The functions of libasound the backend uses, looked up once.
struct AlsaApi {
    decltype(&snd_mixer_open) mixer_open;
    decltype(&snd_mixer_attach) mixer_attach;
    decltype(&snd_mixer_selem_register) selem_register;
    decltype(&snd_mixer_load) mixer_load;
    decltype(&snd_mixer_close) mixer_close;
    decltype(&snd_mixer_first_elem) first_elem;
    decltype(&snd_mixer_elem_next) elem_next;
    decltype(&snd_mixer_selem_get_name) get_name;
    decltype(&snd_mixer_selem_has_capture_volume) has_capture_volume;
    decltype(&snd_mixer_selem_has_playback_volume) has_playback_volume;
    decltype(&snd_mixer_selem_get_capture_volume_range) capture_range;
    decltype(&snd_mixer_selem_get_playback_volume_range) playback_range;
    decltype(&snd_mixer_selem_set_capture_volume_all) set_capture_volume;
    decltype(&snd_mixer_selem_set_playback_volume_all) set_playback_volume;
    decltype(&snd_mixer_selem_is_enum_capture) is_enum_capture;
    decltype(&snd_mixer_selem_get_enum_items) enum_items;
    decltype(&snd_mixer_selem_get_enum_item_name) enum_item_name;
    decltype(&snd_mixer_selem_set_enum_item) set_enum_item;
    decltype(&snd_mixer_selem_has_capture_switch) has_capture_switch;
    decltype(&snd_mixer_selem_set_capture_switch_all) set_capture_switch;
    decltype(&snd_lib_error_set_handler) set_error_handler;
};

// ALSA writes its own complaints to stderr; the station reports mixer
// failures through its trace lines instead. The handler is the whole
// process's (the sound devices share the library), so it is installed only
// while a mixer opens.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

template <typename F>
bool bind(void* lib, const char* name, F* out) {
    void* p = dlsym(lib, name);
    if (!p) return false;
    *out = reinterpret_cast<F>(p);
    return true;
}

const AlsaApi* alsa() {
    static std::once_flag once;
    static AlsaApi api;
    static bool ok = false;
    std::call_once(once, [] {
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        ok = bind(lib, "snd_mixer_open", &api.mixer_open) && bind(lib, "snd_mixer_attach", &api.mixer_attach) &&
             bind(lib, "snd_mixer_selem_register", &api.selem_register) &&
             bind(lib, "snd_mixer_load", &api.mixer_load) && bind(lib, "snd_mixer_close", &api.mixer_close) &&
             bind(lib, "snd_mixer_first_elem", &api.first_elem) && bind(lib, "snd_mixer_elem_next", &api.elem_next) &&
             bind(lib, "snd_mixer_selem_get_name", &api.get_name) &&
             bind(lib, "snd_mixer_selem_has_capture_volume", &api.has_capture_volume) &&
             bind(lib, "snd_mixer_selem_has_playback_volume", &api.has_playback_volume) &&
             bind(lib, "snd_mixer_selem_get_capture_volume_range", &api.capture_range) &&
             bind(lib, "snd_mixer_selem_get_playback_volume_range", &api.playback_range) &&
             bind(lib, "snd_mixer_selem_set_capture_volume_all", &api.set_capture_volume) &&
             bind(lib, "snd_mixer_selem_set_playback_volume_all", &api.set_playback_volume) &&
             bind(lib, "snd_mixer_selem_is_enum_capture", &api.is_enum_capture) &&
             bind(lib, "snd_mixer_selem_get_enum_items", &api.enum_items) &&
             bind(lib, "snd_mixer_selem_get_enum_item_name", &api.enum_item_name) &&
             bind(lib, "snd_mixer_selem_set_enum_item", &api.set_enum_item) &&
             bind(lib, "snd_mixer_selem_has_capture_switch", &api.has_capture_switch) &&
             bind(lib, "snd_mixer_selem_set_capture_switch_all", &api.set_capture_switch) &&
             bind(lib, "snd_lib_error_set_handler", &api.set_error_handler);
    });
    return ok ? &api : nullptr;
}

// Control ids: 1 + the element's index for volumes and the multiplexer; the
// mixer-kind input select is the set of all capture switches.
constexpr int kCaptureSwitchSet = 0x10000;

class AlsaMixer : public PlatMixer {
public:
    AlsaMixer(const AlsaApi* api, snd_mixer_t* handle) : api_(api), handle_(handle) {
        for (snd_mixer_elem_t* e = api_->first_elem(handle_); e; e = api_->elem_next(e)) {
            elems_.push_back(e);
            if (api_->has_capture_switch(e)) switches_.push_back(e);
        }
    }
    ~AlsaMixer() override { api_->mixer_close(handle_); }

    bool input_select(PlatMixerSelectKind kind, int* id, std::vector<std::string>* items) override {
        items->clear();
        if (kind == PLAT_MIXER_SELECT_MUX) {
            for (std::size_t i = 0; i < elems_.size(); ++i) {
                snd_mixer_elem_t* e = elems_[i];
                if (!api_->is_enum_capture(e)) continue;
                const int n = api_->enum_items(e);
                if (n <= 0) continue;
                for (int k = 0; k < n; ++k) {
                    char name[64] = {};
                    if (api_->enum_item_name(e, static_cast<unsigned>(k), sizeof name - 1, name) < 0) name[0] = 0;
                    items->emplace_back(name);
                }
                *id = static_cast<int>(i) + 1;
                return true;
            }
            return false;
        }
        if (switches_.empty()) return false;
        for (snd_mixer_elem_t* e : switches_) items->emplace_back(api_->get_name(e));
        *id = kCaptureSwitchSet;
        return true;
    }

    bool volume_control(PlatMixerLine line, PlatMixerControl* out) override {
        int found = -1;
        if (line == PLAT_MIXER_WAVE_OUT) {
            found = find([&](snd_mixer_elem_t* e) { return api_->has_playback_volume(e) && named(e, "PCM"); });
            if (found < 0) {
                found = find([&](snd_mixer_elem_t* e) { return api_->has_playback_volume(e) && named(e, "Master"); });
            }
        } else {
            // Cards with per-source capture gains name them after the
            // source; most others have one "Capture" gain after the input
            // select, which then serves both sources.
            const char* word = line == PLAT_MIXER_MIC ? "Mic" : "Line";
            found = find([&](snd_mixer_elem_t* e) {
                const char* n = api_->get_name(e);
                return api_->has_capture_volume(e) && std::strstr(n, word) && !std::strstr(n, "Boost");
            });
            if (found < 0) {
                found = find([&](snd_mixer_elem_t* e) { return api_->has_capture_volume(e) && named(e, "Capture"); });
            }
        }
        if (found < 0) return false;
        out->id = found + 1;
        out->minimum = 0;
        out->maximum = kPlatMixerLevelMax;
        return true;
    }

    bool set_volume(const PlatMixerControl& control, long long value) override {
        if (control.id < 1 || control.id > static_cast<int>(elems_.size())) return false;
        snd_mixer_elem_t* e = elems_[static_cast<std::size_t>(control.id - 1)];
        if (value < 0) value = 0;
        if (value > kPlatMixerLevelMax) value = kPlatMixerLevelMax;
        const bool capture = api_->has_capture_volume(e) != 0;
        long lo = 0, hi = 0;
        if ((capture ? api_->capture_range(e, &lo, &hi) : api_->playback_range(e, &lo, &hi)) < 0 || hi < lo) {
            return false;
        }
        const long v = lo + static_cast<long>((value * (hi - lo) + kPlatMixerLevelMax / 2) / kPlatMixerLevelMax);
        return (capture ? api_->set_capture_volume(e, v) : api_->set_playback_volume(e, v)) >= 0;
    }

    bool set_select(int id, const std::vector<int>& values) override {
        if (id == kCaptureSwitchSet) {
            if (values.size() != switches_.size()) return false;
            bool ok = true;
            for (std::size_t i = 0; i < values.size(); ++i) {
                ok = api_->set_capture_switch(switches_[i], values[i] ? 1 : 0) >= 0 && ok;
            }
            return ok;
        }
        if (id < 1 || id > static_cast<int>(elems_.size())) return false;
        snd_mixer_elem_t* e = elems_[static_cast<std::size_t>(id - 1)];
        const int n = api_->enum_items(e);
        if (n <= 0 || static_cast<int>(values.size()) != n) return false;
        for (int k = 0; k < n; ++k) {
            if (values[static_cast<std::size_t>(k)]) {
                return api_->set_enum_item(e, SND_MIXER_SCHN_MONO, static_cast<unsigned>(k)) >= 0;
            }
        }
        return false;
    }

private:
    template <typename P>
    int find(P pred) {
        for (std::size_t i = 0; i < elems_.size(); ++i) {
            if (pred(elems_[i])) return static_cast<int>(i);
        }
        return -1;
    }
    bool named(snd_mixer_elem_t* e, const char* name) { return std::strcmp(api_->get_name(e), name) == 0; }

    const AlsaApi* api_;
    snd_mixer_t* handle_;
    std::vector<snd_mixer_elem_t*> elems_;
    std::vector<snd_mixer_elem_t*> switches_;
};

class AlsaBackend : public PlatMixerBackend {
public:
    bool mixer_id(const PlatAudioDevice* device, std::string* id) override {
        if (!device || std::strcmp(plat_audio_backend_name(), "PortAudio") != 0) return false;
        *id = plat_mixer_alsa_card(plat_audio_name(device));
        return !id->empty();
    }

    std::unique_ptr<PlatMixer> open(const std::string& id) override {
        const AlsaApi* api = alsa();
        if (!api || id.empty()) return nullptr;
        snd_mixer_t* handle = nullptr;
        if (api->mixer_open(&handle, 0) < 0 || !handle) return nullptr;
        api->set_error_handler(quiet_alsa_errors);
        const bool ok = api->mixer_attach(handle, id.c_str()) >= 0 &&
                        api->selem_register(handle, nullptr, nullptr) >= 0 && api->mixer_load(handle) >= 0;
        api->set_error_handler(nullptr);
        if (!ok) {
            api->mixer_close(handle);
            return nullptr;
        }
        return std::make_unique<AlsaMixer>(api, handle);
    }
};

AlsaBackend g_alsa;
std::atomic<PlatMixerBackend*> g_backend{nullptr};

}  // namespace

PlatMixerBackend& plat_mixer_backend() {
    PlatMixerBackend* b = g_backend.load();
    return b ? *b : g_alsa;
}

void plat_mixer_set_backend(PlatMixerBackend* backend) { g_backend.store(backend); }

bool plat_mixer_alsa_loaded() { return alsa() != nullptr; }

std::string plat_mixer_alsa_card(const std::string& device_name) {
    // PortAudio names a device "index: name (host)".
    if (device_name.size() < 7 || device_name.compare(device_name.size() - 7, 7, " (ALSA)") != 0) return "";
    const std::size_t at = device_name.find("(hw:");
    if (at != std::string::npos) {
        std::size_t end = at + 4;
        while (end < device_name.size() && device_name[end] >= '0' && device_name[end] <= '9') ++end;
        if (end > at + 4) return "hw:" + device_name.substr(at + 4, end - at - 4);
    }
    return "default";
}
