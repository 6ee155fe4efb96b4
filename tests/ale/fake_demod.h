// A stand-in for the tone demodulator's history, as the word receiver
// reads it: one symbol and metric per sample phase, set by the test for
// each tribit.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "ale/words/ale_rx.h"

struct FakeDemod {
    std::uint8_t symbols[64] = {};
    float metrics[64] = {};
    bool synchronised = false;
    int sync_offset = -1;
    int reset_count = 0;
    float quality = 12.5f;
    std::mt19937 rng{1};

    FakeDemod() = default;
    FakeDemod(const FakeDemod&) = delete;
    FakeDemod& operator=(const FakeDemod&) = delete;
    ~FakeDemod();

    // Installs this demodulator and resets the receiver and the ring.
    void attach();
    // One tribit: the true symbol at phase `offset` with `metric`, random
    // symbols of metric 0.1 at the other decoders' phases; then ale_rx_symbol.
    void tribit(int symbol, int offset, float metric = 1.0f);
    // A word's 147 air bits as 49 tribits.
    void bits(const std::uint8_t b[kCodedBitsPerWord], int offset, float metric = 1.0f);
    void word(AleWord w, int offset, float metric = 1.0f);

    static FakeDemod* current;
};

// Every record waiting in the received-word ring, oldest first.
std::vector<AleModemEvent> drain_ring();
