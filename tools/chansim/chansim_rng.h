// The simulator's own random generator (xoshiro256** seeded through
// splitmix64, Gaussian by Box-Muller), so that a seed gives the same
// channel on every machine and standard library.
#pragma once

#include <cstdint>

class ChansimRng {
public:
    explicit ChansimRng(std::uint64_t seed);
    // A generator for one part of the channel (a path, a receiver's noise),
    // independent of the others drawn from the same seed: turning one part
    // off leaves the others' samples unchanged.
    static ChansimRng substream(std::uint64_t seed, std::uint64_t part);

    std::uint64_t next_u64();
    double uniform();   // (0, 1)
    double gaussian();  // zero mean, unit variance

private:
    std::uint64_t s_[4];
    double spare_ = 0.0;
    bool have_spare_ = false;
};
