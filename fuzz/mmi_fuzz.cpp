// The text command interpreter: command lines as the operator, a command
// file or the TCP interface give them (first byte even), or the same text
// as a command file run by LOAD CONFIG (first byte odd). QUIT and EXIT,
// which end the process, are left out, and so is a LOAD of any other file
// than the input's own (a file left by an earlier input could hold them).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_station.h"

namespace {

bool ends_the_process(const std::string& line) {
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    char* tokens[kMmiMaxTokens];
    const int n = mmi_tokenise(copy.data(), tokens, kMmiMaxTokens);
    if (n <= 0) return false;
    const MmiKeywordCode k = mmi_lookup_keyword(tokens[0]);
    if (k == MMI_KW_LOAD) return line.find("FUZZ.QRG") == std::string::npos;
    return k == MMI_KW_QUIT || k == MMI_KW_EXIT;
}

void run_line(const std::string& line) {
    if (ends_the_process(line) && line != "LOAD CONFIG FUZZ.QRG") return;
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    mmi_execute_line(buf.data());
    fuzz_engine_step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_station_init();
    if (size < 1) return 0;
    db_default_all();
    mmi_reset_text_mode();
    if ((data[0] & 1) == 0) {
        fuzz_for_each_line(data + 1, size - 1, run_line);
    } else {
        // A command file may not end the process either. The file holds
        // the lines as they were checked (a NUL would end a line early
        // for the file reader, and hide a QUIT from the check).
        bool ok = true;
        std::string file;
        // Lines are cut to what the file reader takes in one piece.
        fuzz_for_each_line(data + 1, size - 1, [&](const std::string& l) {
            for (std::size_t at = 0; at < l.size(); at += 797) {
                const std::string piece = l.substr(at, 797);
                ok = ok && !ends_the_process(piece);
                file += piece + "\r\n";
            }
        });
        if (!ok) return 0;
        if (FILE* f = std::fopen("FUZZ.QRG", "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
        run_line("LOAD CONFIG FUZZ.QRG");
    }
    mmi_reset_text_mode();
    fuzz_engine_step(1000);
    return 0;
}
