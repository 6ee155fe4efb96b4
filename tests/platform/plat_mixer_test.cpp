// The ALSA mixer layer where no sound card is to be had: which mixer a
// device name names, and lookups that fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/plat_audio.h"
#include "platform/plat_mixer.h"

namespace {

TEST(PlatMixerAlsa, CardOfAPortAudioDeviceName) {
    struct Case {
        const char* name;
        const char* card;
    } cases[] = {
        {"0: HDA Intel PCH: ALC892 Analog (hw:0,0) (ALSA)", "hw:0"},
        {"3: USB Audio CODEC: - (hw:12,0) (ALSA)", "hw:12"},
        {"7: default (ALSA)", "default"},
        {"8: pulse (ALSA)", "default"},
        {"2: odd (hw:x,0) (ALSA)", "default"},
        {"1: Built-in (JACK Audio Connection Kit)", ""},
        {"stream rx fd 3", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plat_mixer_alsa_card(c.name), c.card) << c.name;
}

TEST(PlatMixerAlsa, NoDeviceHasNoMixer) {
    plat_mixer_set_backend(nullptr);
    std::string id = "unchanged";
    EXPECT_FALSE(plat_mixer_backend().mixer_id(nullptr, &id));
    EXPECT_EQ(plat_mixer_backend().open(""), nullptr);
}

TEST(PlatMixerAlsa, StreamDevicesHaveNoMixer) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    plat_audio_use_stream(fds[0], -1, false);
    PlatAudioDevice* dev = nullptr;
    ASSERT_EQ(plat_audio_open(
                  PLAT_AUDIO_INPUT, 0, [](int, PlatAudioBuffer*, void*) {}, nullptr, &dev),
              PLAT_AUDIO_OK);
    std::string id;
    EXPECT_FALSE(plat_mixer_backend().mixer_id(dev, &id));
    plat_audio_close(dev);
    plat_audio_use_environment();
    close(fds[0]);
    close(fds[1]);
}

TEST(PlatMixerAlsa, CardThatDoesNotExistDoesNotOpen) {
    // Whether or not libasound is present, a card number no machine has
    // gives no mixer, and ALSA's complaint stays off stderr.
    EXPECT_EQ(plat_mixer_backend().open("hw:99"), nullptr);
    if (!plat_mixer_alsa_loaded()) GTEST_SKIP() << "libasound.so.2 not loadable";
}

}  // namespace
