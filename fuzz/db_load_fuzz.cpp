// The database loader. An input of the image's size or more is the file
// itself; a shorter one is a list of patches (a 3-byte offset and a 4-byte
// value each) laid over a saved default image, so the fuzzer reaches
// every field. The first byte decides whether the CRC is made right, which
// is where the range checks run, and whether start-up loading or LOAD
// DATABASE reads it (each pass folds the whole image, so one per input).
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_station.h"

namespace {
StationDatabase g_image_in;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 1) return 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&g_image_in);
    std::size_t file_size = sizeof g_image_in;
    if (size >= sizeof g_image_in) {
        std::memcpy(bytes, data, sizeof g_image_in);
    } else {
        std::memcpy(bytes, &fuzz_default_image(), sizeof g_image_in);
        // Aged last at the harness's fixed time: no minutes to age by,
        // unless a patch says otherwise.
        g_image_in.last_age_time = 1797595200;
        for (std::size_t i = 1; i + 7 <= size; i += 7) {
            const std::size_t at = (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)) % (sizeof g_image_in - 4);
            std::memcpy(bytes + at, data + i + 3, 4);
        }
        if ((data[0] & 0x0E) == 0x0E) file_size = (data[0] * 2731u) % sizeof g_image_in;  // short file
    }
    if (data[0] & 1) g_image_in.crc = db_image_crc(g_image_in);
    if (FILE* f = std::fopen("ALE.DAT", "wb")) {
        std::fwrite(bytes, 1, file_size, f);
        std::fclose(f);
    }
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
