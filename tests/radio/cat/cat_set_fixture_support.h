// Fixture of the command-set tests: the CAT port open on a recording fake,
// the reply dispatcher installed, and the CAT port's writes read back as
// hexadecimal or as text with the control bytes named.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/db.h"
#include "radio/radio_fixture_support.h"

class CatSet : public RadioFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void use_model(int model);
    // Channel n with the given frequencies and modes; no attenuator,
    // antenna or tuner; may transmit.
    ChannelRecord& channel(int n, int rx_hz, int tx_hz, int rx_mode, int tx_mode);
    // The CAT port's writes since the last call (the queue drained first).
    std::vector<std::string> hex_writes();
    std::vector<std::string> text_writes();
    // Bytes the radio sends, cut into lines and dispatched.
    void radio_says(const std::string& bytes);

private:
    std::size_t seen_ = 0;
    std::vector<std::string> take();
};

// Joins labelled fields into one hexadecimal string ("2A 41" "0D" ->
// "2A 41 0D").
std::string fields(std::initializer_list<const char*> parts);
// Shows a text command with CR, LF and other control bytes named:
// "$1F 7.050000<CR>".
std::string shown(const std::string& bytes);
