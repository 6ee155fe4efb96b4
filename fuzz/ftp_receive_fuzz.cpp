// The file-transfer receiver: received blocks (split at the two bytes
// 0xFF 0xFE), with secure transfers on when the first byte is odd; with
// its bit 1 set and secure transfers off, each block gets the CRC-16 that
// closes a good block, so the fuzzer reaches the file writer. Files
// may only ever appear inside download/: the working folder is checked
// after every input.
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc16.h"
#include "datalink/ftp.h"
#include "fuzz_station.h"

namespace {

// Names in the working folder other than those the station keeps there.
bool unexpected_entry() {
    DIR* d = ::opendir(".");
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || n == "download" || n.rfind("ALE.DAT", 0) == 0 || n == "owlog" ||
            n == "dalog" || n == "email")
            continue;
        std::fprintf(stderr, "file transfer wrote outside download/: %s\n", n.c_str());
        found = true;
    }
    ::closedir(d);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 1) return 0;
    db_config()->secure_transfer = data[0] & 1;
    std::size_t from = 1;
    for (std::size_t i = 1; i <= size; ++i) {
        const bool cut = i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE;
        if (i == size || cut) {
            if (i > from) {
                std::vector<std::uint8_t> block(data + from, data + i);
                if ((data[0] & 3) == 2) {
                    int crc;
                    crc16_init(&crc);
                    crc16_block(block.data(), block.size(), &crc);
                    block.push_back(static_cast<std::uint8_t>(crc >> 8));
                    block.push_back(static_cast<std::uint8_t>(crc));
                }
                ftp_receive(block.data(), static_cast<int>(block.size()));
            }
            from = i + 2;
            ++i;
        }
    }
    fuzz_engine_step();
    if (unexpected_entry()) std::abort();
    return 0;
}
