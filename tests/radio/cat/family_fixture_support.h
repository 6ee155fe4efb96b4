// Fixture of the command-family tests: the radio fixture with an open CAT
// port, what reached the CAT port once the queue has drained, the set-up
// log lines, and a current channel that may transmit.
#pragma once

#include <string>
#include <vector>

#include "radio/radio_fixture_support.h"

class FamilyFixture : public RadioFixture {
protected:
    void SetUp() override;
    // Every write to the CAT port, whole, after the queue has drained.
    std::vector<std::string> sent();
    // The same as upper-case hexadecimal ("02 52 4A EE EE EE 03").
    std::vector<std::string> sent_hex();
    // The text of each "[Radio Setup: " line after that prefix.
    std::vector<std::string> setup_lines();
    // Makes channel 7 current, in use and allowed to transmit, and keys by
    // command (neither keying line in use).
    void allow_tx();
};
