// The database loader. An input of the image's size or more is the file
// itself; a shorter one is a list of patches (a 3-byte offset and a 4-byte
// value each) laid over a saved default image, so the fuzzer reaches
// every field. The first byte decides whether the CRC is made right, which
// is where the range checks run, and whether start-up loading or LOAD
// DATABASE reads it (each pass folds the whole image, so one per input).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/crc16.h"

#include "fuzz_station.h"

namespace {

StationDatabase g_image_in;

// The file of each input is written over the last one's: "ALE.DAT.in" is
// kept open, only the 4 KB pages that differ from what it holds are
// written, and ALE.DAT is made a second name of it. The loader's keeping
// of a damaged file (a link and an unlink) then removes names only, and no
// input pays for a whole new file.
constexpr std::size_t kPage = 4096;
StationDatabase g_on_disk;
std::size_t g_on_disk_size = 0;
int g_fd = -1;

void write_input_file(const std::uint8_t* bytes, std::size_t size) {
    if (g_fd < 0) {
        g_fd = ::open("ALE.DAT.in", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (g_fd < 0) std::abort();
    }
    auto* disk = reinterpret_cast<std::uint8_t*>(&g_on_disk);
    for (std::size_t at = 0; at < size; at += kPage) {
        const std::size_t n = std::min(kPage, size - at);
        if (at + n <= g_on_disk_size && std::memcmp(disk + at, bytes + at, n) == 0) continue;
        if (::pwrite(g_fd, bytes + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::abort();
        std::memcpy(disk + at, bytes + at, n);
    }
    if (size != g_on_disk_size && ::ftruncate(g_fd, static_cast<off_t>(size)) != 0) std::abort();
    g_on_disk_size = size;
    ::unlink("ALE.DAT");
    if (::link("ALE.DAT.in", "ALE.DAT") != 0) std::abort();
}

// The right CRC of a patched image without folding the whole image: the
// CRC is linear, so the patches change the base image's CRC by the CRC,
// from a zero state, of the bytes they changed, moved on by the zero
// bytes that follow (times x^8 each, modulo the polynomial).
constexpr std::size_t kCrcField = offsetof(StationDatabase, crc);
static_assert(kCrcField + 4 == sizeof(StationDatabase), "the CRC is the image's last field");

unsigned mul_mod(unsigned a, unsigned b) {
    unsigned r = 0;
    for (int bit = 15; bit >= 0; --bit) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x11021u;
        if ((b >> bit) & 1u) r ^= a;
    }
    return r;
}

unsigned x_pow_8m_mod(std::size_t m) {
    unsigned result = 1, base = 0x100;  // x^0, x^8
    for (; m != 0; m >>= 1) {
        if (m & 1) result = mul_mod(result, base);
        base = mul_mod(base, base);
    }
    return result;
}

StationDatabase g_base;  // the defaults as the patches start from them
int g_base_crc = 0;
int g_checked = 0;       // inputs whose CRC was also folded whole

// spans: [from, to) of every patch, in any order.
int patched_crc(std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    const auto* img = reinterpret_cast<const std::uint8_t*>(&g_image_in);
    const auto* base = reinterpret_cast<const std::uint8_t*>(&g_base);
    std::sort(spans.begin(), spans.end());
    unsigned delta = 0;
    for (std::size_t i = 0; i < spans.size();) {
        std::size_t from = spans[i].first, to = spans[i].second;
        for (++i; i < spans.size() && spans[i].first <= to; ++i) to = std::max(to, spans[i].second);
        to = std::min(to, kCrcField);  // the CRC field counts as zeros
        if (from >= to) continue;
        int c = 0;
        for (std::size_t k = from; k < to; ++k) crc16_byte(img[k] ^ base[k], &c);
        delta ^= mul_mod(static_cast<unsigned>(c), x_pow_8m_mod(sizeof(StationDatabase) - to));
    }
    return g_base_crc ^ static_cast<int>(delta);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 1) return 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&g_image_in);
    std::size_t file_size = sizeof g_image_in;
    static std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.clear();
    static bool base_made = false;
    if (!base_made) {
        base_made = true;
        std::memcpy(&g_base, &fuzz_default_image(), sizeof g_base);
        // Aged last at the harness's fixed time: no minutes to age by,
        // unless a patch says otherwise.
        g_base.last_age_time = 1797595200;
        g_base_crc = db_image_crc(g_base);
    }
    const bool whole = size >= sizeof g_image_in;
    if (whole) {
        std::memcpy(bytes, data, sizeof g_image_in);
    } else {
        std::memcpy(bytes, &g_base, sizeof g_image_in);
        for (std::size_t i = 1; i + 7 <= size; i += 7) {
            const std::size_t at = (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)) % (sizeof g_image_in - 4);
            std::memcpy(bytes + at, data + i + 3, 4);
            spans.emplace_back(at, at + 4);
        }
        if ((data[0] & 0x0E) == 0x0E) file_size = (data[0] * 2731u) % sizeof g_image_in;  // short file
    }
    if (data[0] & 1) {
        g_image_in.crc = whole ? db_image_crc(g_image_in) : patched_crc(spans);
        // The first inputs' CRCs are also folded whole, to show the two agree.
        if (!whole && g_checked < 200) {
            ++g_checked;
            if (g_image_in.crc != db_image_crc(g_image_in)) {
                std::fprintf(stderr, "db_load harness: patched CRC differs from the whole fold\n");
                std::abort();
            }
        }
    }
    write_input_file(bytes, file_size);
    if (data[0] & 0x10) {
        db_read_file();
    } else {
        db_reset_for_test();
        db_load();
    }
    // What the rest of the station reads at once.
    (void)db_scan_dwell_ms();
    (void)db_listen_time_ms();
    (void)db_my_address();
    // Damaged files are kept by number; the fuzzer's would pile up.
    for (int n = 0; n < 3; ++n) {
        std::string bad = "ALE.DAT.bad";
        if (n > 0) bad += "." + std::to_string(n);
        std::remove(bad.c_str());
    }
    return 0;
}
