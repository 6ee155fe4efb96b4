#include "ale/lp_cipher.h"

#include <cstdio>

#include "core/db.h"

namespace {

// The substitution table is the AES S-box (FIPS-197, 5.1.1): the
// multiplicative inverse in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, then
// the affine map b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
// Any fixed permutation works as long as every station that links under
// protection uses the same one.
constexpr int gf_mul(int a, int b) {
    int p = 0;
    while (b != 0) {
        if (b & 1) p ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x11B;
        b >>= 1;
    }
    return p;
}

constexpr int gf_inverse(int a) {
    if (a == 0) return 0;
    for (int b = 1; b < 256; ++b)
        if (gf_mul(a, b) == 1) return b;
    return 0;
}

constexpr int rotl8(int b, int n) { return ((b << n) | (b >> (8 - n))) & 0xFF; }

constexpr std::array<std::uint32_t, 256> make_substitution() {
    std::array<std::uint32_t, 256> p{};
    for (int x = 0; x < 256; ++x) {
        const int b = gf_inverse(x);
        p[static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    }
    return p;
}

constexpr std::array<std::uint32_t, 256> make_inverse(const std::array<std::uint32_t, 256>& p) {
    std::array<std::uint32_t, 256> q{};
    for (int x = 0; x < 256; ++x) q[p[static_cast<std::size_t>(x)] & 0xFF] = static_cast<std::uint32_t>(x);
    return q;
}

constexpr bool is_permutation(const std::array<std::uint32_t, 256>& p) {
    std::array<bool, 256> seen{};
    for (auto v : p) {
        if (v > 255 || seen[v]) return false;
        seen[v] = true;
    }
    return true;
}

constexpr auto kP = make_substitution();
constexpr auto kQ = make_inverse(kP);
static_assert(is_permutation(kP), "the substitution table must be a permutation");
static_assert(kP[0x00] == 0x63 && kP[0x01] == 0x7C && kP[0xFF] == 0x16, "AES S-box corners");

// Common-year month lengths; stepping never counts 29 February.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int month_days(int month) { return kMonthDays[(month >= 1 && month <= 12) ? month - 1 : 0]; }

std::size_t idx(int v) { return static_cast<std::size_t>(v & 0xFF); }

int substitute(int x, LpCipherContext& ctx) {
    const int in = x ^ ctx.key[static_cast<std::size_t>(ctx.key_position)] ^
                   ctx.seed[static_cast<std::size_t>(ctx.seed_position)];
    ctx.key_position = (ctx.key_position + 1) % kLpKeyBytes;
    ctx.seed_position = (ctx.seed_position + 1) % kLpSeedBytes;
    return static_cast<int>(kP[idx(in)]);
}

void step_back(LpCipherContext& ctx) {
    ctx.key_position = ctx.key_position == 0 ? kLpKeyBytes - 1 : ctx.key_position - 1;
    ctx.seed_position = ctx.seed_position == 0 ? kLpSeedBytes - 1 : ctx.seed_position - 1;
}

int key_seed(const LpCipherContext& ctx) {
    return ctx.key[static_cast<std::size_t>(ctx.key_position)] ^
           ctx.seed[static_cast<std::size_t>(ctx.seed_position)];
}

void minute_forward(LpSeedRecord& r) {
    r.minute = (r.minute + 1) % 1440;
    if (r.minute != 0) return;
    if (++r.day > month_days(r.month)) {
        r.day = 1;
        if (++r.month > 12) r.month = 1;
    }
}

void minute_back(LpSeedRecord& r) {
    r.minute = r.minute == 0 ? 1439 : r.minute - 1;
    if (r.minute != 1439) return;
    if (--r.day < 1) {
        if (--r.month < 1) r.month = 12;
        r.day = month_days(r.month);
    }
}

void second_forward(LpSeedRecord& r) {
    r.seconds = (r.seconds + 1) % 60;
    if (r.seconds == 0) minute_forward(r);
}

void second_back(LpSeedRecord& r) {
    r.seconds = r.seconds == 0 ? 59 : r.seconds - 1;
    if (r.seconds == 59) minute_back(r);
}

}  // namespace

const std::array<std::uint32_t, 256> kLpSubstitution = kP;
const std::array<std::uint32_t, 256> kLpInverse = kQ;

void lp_load_key(LpCipherContext& ctx, const LpKeySlot& slot) {
    const auto high = static_cast<std::uint32_t>(slot.key_high);
    const auto low = static_cast<std::uint32_t>(slot.key_low);
    ctx.key[0] = static_cast<int>((high >> 16) & 0xFF);
    ctx.key[1] = static_cast<int>((high >> 8) & 0xFF);
    ctx.key[2] = static_cast<int>(high & 0xFF);
    ctx.key[3] = static_cast<int>((low >> 24) & 0xFF);
    ctx.key[4] = static_cast<int>((low >> 16) & 0xFF);
    ctx.key[5] = static_cast<int>((low >> 8) & 0xFF);
    ctx.key[6] = static_cast<int>(low & 0xFF);
}

void lp_load_seed(LpCipherContext& ctx, const LpSeedRecord& record) {
    for (int i = 0; i < kLpSeedBytes; ++i)
        ctx.seed[static_cast<std::size_t>(i)] = record.seed[static_cast<std::size_t>(i)] & 0xFF;
}

int lp_encrypt_word(int w, LpCipherContext& ctx) {
    int h = (w >> 16) & 0xFF, m = (w >> 8) & 0xFF, l = w & 0xFF;
    ctx.key_position = 0;
    ctx.seed_position = 0;
    for (int round = 0; round < 8; ++round) {
        h = substitute(h ^ m, ctx);
        l = substitute(l ^ m, ctx);
        m = substitute(h ^ m ^ l, ctx);
    }
    return (h << 16) | (m << 8) | l;
}

int lp_decrypt_word(int w, LpCipherContext& ctx) {
    int h = (w >> 16) & 0xFF, m = (w >> 8) & 0xFF, l = w & 0xFF;
    // Where encryption left the positions after its 24 substitutions.
    ctx.key_position = 3;
    ctx.seed_position = 0;
    for (int round = 0; round < 8; ++round) {
        step_back(ctx);
        m = static_cast<int>(kQ[idx(m)]) ^ h ^ l ^ key_seed(ctx);
        step_back(ctx);
        l = static_cast<int>(kQ[idx(l)]) ^ m ^ key_seed(ctx);
        step_back(ctx);
        h = static_cast<int>(kQ[idx(h)]) ^ m ^ key_seed(ctx);
    }
    return ((h & 0xFF) << 16) | ((m & 0xFF) << 8) | (l & 0xFF);
}

void lp_seed_from_time(LpSeedRecord& record, const AleTime& t) {
    record.word_number = 0;
    record.month = t.month + 1;
    record.day = t.day;
    record.minute = t.hours * 60 + t.minutes;
    record.seconds = t.seconds;
    record.tick = t.milliseconds / 40;
}

void lp_set_level(LpSeedRecord& record, int level) { record.level = level; }

void lp_set_frequency(LpSeedRecord& record, unsigned hz) { record.frequency = hz; }

void lp_pack_seed(LpSeedRecord& r) {
    if (r.level == LP_AL1) r.seconds = 63;
    if (r.level == LP_AL2) r.seconds &= ~1;
    // Each field is held to its bit width, so an out-of-range value cannot
    // spill into its neighbour.
    const int month = r.month & 0xF, day = r.day & 0x1F, minute = r.minute & 0x7FF;
    const int seconds = r.seconds & 0x3F, word = r.word_number & 0xFF;
    const unsigned f = r.frequency % 100000000u;
    r.seed[0] = month * 16 + (day >> 1);
    r.seed[1] = (day & 1) * 128 + (minute >> 4);
    r.seed[2] = (minute & 15) * 16 + ((seconds >> 2) & 15);
    r.seed[3] = (seconds & 3) * 64 + (word >> 2);
    r.seed[4] = (word & 3) * 64 + static_cast<int>((r.frequency / 100000000u) & 0x3F);
    r.seed[5] = static_cast<int>((f / 10000000u) * 16 + (f / 1000000u) % 10);
    r.seed[6] = static_cast<int>((f / 100000u) % 10 * 16 + (f / 10000u) % 10);
    r.seed[7] = static_cast<int>((f / 1000u) % 10 * 16 + (f / 100u) % 10);
}

void lp_seed_forward(LpSeedRecord& r) {
    if (r.level == LP_AL1) {
        minute_forward(r);
    } else if (r.level == LP_AL2) {
        second_forward(r);
        second_forward(r);
    } else {
        return;
    }
    r.word_number = 0;
}

void lp_seed_back(LpSeedRecord& r) {
    if (r.level == LP_AL1) {
        minute_back(r);
    } else if (r.level == LP_AL2) {
        second_back(r);
        second_back(r);
    } else {
        return;
    }
    r.word_number = 0;
}

void lp_step_seed(LpSeedRecord& r) {
    switch (r.level) {
        case LP_AL1:
            r.word_number = (r.word_number + 1) % kLpAl1WordsPerStep;
            if (r.word_number == 0) lp_seed_forward(r);
            break;
        case LP_AL2:
            r.word_number = (r.word_number + 1) % kLpAl2WordsPerStep;
            if (r.word_number == 0) lp_seed_forward(r);
            break;
        case LP_AL0:
        case 3:
        case 4:
            break;
        default:
            std::printf("Unknown LP Level.\n");
            break;
    }
}
