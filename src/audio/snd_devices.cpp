#include "audio/snd_devices.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/con.h"
#include "platform/plat_audio_devices.h"

namespace {

struct Entry {
    bool present = false;
    int number = -1;
    std::string name;
};

const char* title_of(PlatAudioDirection d) { return d == PLAT_AUDIO_INPUT ? "Input" : "Output"; }

// Both lines of the file; a line that is not "input|output number name"
// is skipped.
void read_entries(Entry* input, Entry* output) {
    std::ifstream f(kSndDeviceNameFile);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        long number = 0;
        if (!(in >> key >> number) || number < 0 || number > 255) continue;
        std::string name;
        std::getline(in >> std::ws, name);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        Entry* e = key == "input" ? input : key == "output" ? output : nullptr;
        if (!e || name.empty()) continue;
        e->present = true;
        e->number = static_cast<int>(number);
        e->name = name;
    }
}

Entry entry_of(PlatAudioDirection direction) {
    Entry in, out;
    read_entries(&in, &out);
    return direction == PLAT_AUDIO_INPUT ? in : out;
}

// Writes both lines through a temporary file, so that a crash leaves the
// old file or the new one.
void write_entries(const Entry& input, const Entry& output) {
    const std::string tmp = std::string(kSndDeviceNameFile) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        for (const Entry* e : {&input, &output}) {
            if (e->present) f << (e == &input ? "input" : "output") << ' ' << e->number << ' ' << e->name << '\n';
        }
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            return;
        }
    }
    if (std::rename(tmp.c_str(), kSndDeviceNameFile) != 0) std::remove(tmp.c_str());
}

}  // namespace

SndDeviceChoice snd_choose_device(PlatAudioDirection direction, int configured) {
    SndDeviceChoice choice;
    choice.number = configured;
    if (configured < 0) return choice;
    const Entry e = entry_of(direction);
    // A number the file does not pair with a name was chosen since (in the
    // dialog, or ALE.DAT came from elsewhere): it stands as it is.
    if (!e.present || e.number != configured) return choice;
    const int found = plat_audio_find_device(plat_audio_devices(direction), e.name);
    if (found == kPlatAudioNoDevice) {
        choice.name_missing = true;
        con_print("Soundcard %s: \"%s\" is not connected; device %d tried\n", title_of(direction), e.name.c_str(),
                  configured);
        return choice;
    }
    if (found != configured) {
        con_print("Soundcard %s: \"%s\" is now device %d (was %d)\n", title_of(direction), e.name.c_str(), found,
                  configured);
    }
    choice.number = found;
    return choice;
}

void snd_remember_device(PlatAudioDirection direction, int number) {
    if (number < 0) return;
    std::string name;
    for (const PlatAudioDeviceInfo& d : plat_audio_devices(direction)) {
        if (d.number == number) name = d.name;
    }
    if (name.empty()) return;
    Entry in, out;
    read_entries(&in, &out);
    Entry& e = direction == PLAT_AUDIO_INPUT ? in : out;
    if (e.present && e.number == number && e.name == name) return;
    e.present = true;
    e.number = number;
    e.name = name;
    write_entries(in, out);
}

void snd_forget_device(PlatAudioDirection direction) {
    Entry in, out;
    read_entries(&in, &out);
    Entry& e = direction == PLAT_AUDIO_INPUT ? in : out;
    if (!e.present) return;
    e.present = false;
    write_entries(in, out);
}
