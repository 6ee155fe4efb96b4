// The POP3 dialogue: the lines one client sends, with a queued mail file
// made from the input's first part (up to a 0xFF byte).
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "datalink/mail/mail.h"
#include "fuzz_station.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    std::size_t i = 0;
    while (i < size && data[i] != 0xFF) ++i;
    ::mkdir("email", 0700);
    if (FILE* f = std::fopen("email/m   1.txt", "wb")) {
        std::fwrite(data, 1, i, f);
        std::fclose(f);
    }
    if (FILE* q = std::fopen(kMailQueueFile, "wb")) {
        std::fputs("email/m   1.txt AAA 0\n", q);
        std::fclose(q);
    }
    pop3_greet(true);
    const std::size_t rest = i < size ? i + 1 : size;
    fuzz_for_each_line(data + rest, size - rest, [](const std::string& line) { pop3_handle_line(line.c_str()); });
    std::remove("email/m   1.txt");
    std::remove(kMailQueueFile);
    return 0;
}
