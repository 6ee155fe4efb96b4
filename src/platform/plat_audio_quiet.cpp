#include "platform/plat_audio_quiet.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

namespace {

void alsa_silent(const char*, int, const char*, int, const char*, ...) {}
void jack_silent(const char*) {}

}  // namespace

void plat_audio_quiet_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsa_silent);
        jack_set_error_function(jack_silent);
        jack_set_info_function(jack_silent);
    });
}
