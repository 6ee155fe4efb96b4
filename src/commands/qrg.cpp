// Command files, the database file commands and help topics.
#include "commands/qrg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/mmi.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "platform/plat_time.h"

namespace {

constexpr int kLineSize = 800;    // 799 characters and a terminator
constexpr int kMaxNesting = 8;    // LOAD CONFIG inside LOAD CONFIG
constexpr int kMaxLines = 10000;  // lines run from one file (a longer one is no command file)
constexpr int kHelpPiece = 256;   // help text read in pieces of 255
constexpr std::size_t kMaxTopic = 64;

int g_load_depth = 0;

// Runs the open file's lines; false when the nesting is too deep or the
// file holds more lines than a command file does. A line that fails is
// named by its file and number after the interpreter's own report.
bool run_file(std::FILE* f, const char* name) {
    if (g_load_depth >= kMaxNesting) {
        con_print("* COMMAND FILES NESTED MORE THAN %d DEEP: %s NOT LOADED\n", kMaxNesting, name);
        return false;
    }
    ++g_load_depth;
    char line[kLineSize];
    int number = 0;
    bool ok = true;
    while (std::fgets(line, sizeof line, f)) {
        if (++number > kMaxLines) {
            con_print("* %s HAS MORE THAN %d LINES: THE REST IS NOT RUN\n", name, kMaxLines);
            ok = false;
            break;
        }
        if (!mmi_execute_line(line)) con_print("* ERROR IN %s LINE %d\n", name, number);
    }
    --g_load_depth;
    return ok;
}

// The folder a client's command files must lie in: the station's working
// directory, with a separator at its end.
std::string station_folder() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// A client's command file is read whole before a line of it runs: text
// only, and every line a comment, blank, or a line whose first word is a
// command. Anything else (a mail file, the station database, any file that
// merely lies in the folder) is refused without a word of it being shown,
// since the interpreter's reports would echo its contents to the client.
bool is_command_text(int fd) {
    constexpr std::size_t kMaxBytes = static_cast<std::size_t>(kMaxLines) * kLineSize;
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        text.append(buf, static_cast<std::size_t>(r));
        if (text.size() > kMaxBytes) return false;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t' && c != '\r' && c != '\v' && c != '\f') || u == 0x7F) return false;
        }
        if (!line.empty() && line.front() == '#') continue;
        const std::size_t first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (!mmi_is_command_word(line.substr(0, line.find_first_of(" \t\r\v\f")))) return false;
    }
    return true;
}

// Opens a command file for reading: only a regular file (a FIFO, a device
// or a folder would block the interpreter or never end), opened without
// waiting for a writer; for the TCP interface's client only a file inside
// the station's folder. Null when the file cannot be opened (*missing set)
// or is refused (the reason on the console).
std::FILE* open_command_file(const char* path, bool* missing) {
    *missing = false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *missing = true;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        con_print("* %s IS NOT A COMMAND FILE: NOT LOADED\n", path);
        return nullptr;
    }
    if (mmi_line_from_client()) {
        // Where the open file really is, links and ".." resolved.
        std::error_code ec;
        const std::string real = std::filesystem::canonical("/proc/self/fd/" + std::to_string(fd), ec).string();
        const std::string folder = station_folder();
        if (ec || real.compare(0, folder.size(), folder) != 0) {
            ::close(fd);
            con_print("* %s IS OUTSIDE THE STATION FOLDER: NOT LOADED\n", path);
            return nullptr;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!is_command_text(fd)) {
            ::close(fd);
            con_print("* %s IS NOT A COMMAND FILE: NOT LOADED\n", path);
            return nullptr;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) ::close(fd);
    return f;
}

void load_file(const char* path, const char* other_spelling) {
    const char* name = path;
    bool missing = false;
    std::FILE* f = open_command_file(path, &missing);
    // The name as typed first; then as the tokeniser spelled it.
    if (missing && other_spelling && std::strcmp(other_spelling, path) != 0) {
        f = open_command_file(other_spelling, &missing);
        name = other_spelling;
    }
    if (missing) con_file_not_found(path);
    if (!f) return;
    if (!run_file(f, name)) mmi_refuse();
    std::fclose(f);
}

// Mode names as ADD CHANNELS reads them back; a code without a name is
// written as its number.
std::string dump_mode(int mode) {
    if (mode == 8) return "CW_R";
    if (mode == 10) return "FSK_R";
    if (mode >= 0 && mode <= 10) return con_mode_name(mode);
    return std::to_string(mode);
}

// An empty name is written as "" so that the fields after it keep their
// places when the line is read back.
std::string dump_name(const char* name) {
    if (!name || !*name) return "\"\"";
    return name;
}

bool plain_topic(const char* topic) {
    std::size_t n = std::strlen(topic);
    if (n == 0 || n > kMaxTopic) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = topic[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void qrg_load_file(const char* path) { load_file(path, nullptr); }

int qrg_dump_file(const char* path) {
    // Written beside the old file and renamed over it once complete, so a
    // full disk never leaves a short dump in its place.
    std::string temp = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) {
        con_file_not_found(path);
        return 0;
    }
    char date[32];
    std::tm tm = plat_utc_tm(plat_utc_now());
    std::strftime(date, sizeof date, "%m-%d-%Y", &tm);
    std::fprintf(f, "#\n# VORN-ALE GROUPS/ADDRESSES Database Dump File Automatically Generated: %s\n", date);

    std::fputs("#\n# Add OWN addresses\n#\nRESET OWN\n", f);
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        const OwnAddressRecord* own = db_own(i);
        if (own && own->in_use) std::fprintf(f, "ADD OWN %s\n", dump_name(own->name).c_str());
    }
    std::fputs("#\n# Add OTHER addresses\n#\nRESET OTHER\n", f);
    for (int i = 0; i < kDbOtherAddresses; ++i) {
        const OtherAddressRecord* other = db_other(i);
        if (other && other->in_use && !other->dynamic)
            std::fprintf(f, "ADD OTHER %s %d %d\n", dump_name(other->name).c_str(), other->twr_ms, other->tt_ms);
    }
    std::fputs("#\n# Add NET Addresses\n#\nRESET NET\n", f);
    for (int i = 0; i < kDbNets; ++i) {
        const NetRecord* net = db_net(i);
        if (!net || !net->in_use) continue;
        std::fprintf(f, "ADD NET %s ", dump_name(net->name).c_str());
        for (int m = 0; m < net->member_count && m < kDbNetMembers; ++m) {
            const char* name = "";
            if (m == net->self_slot) {
                if (const OwnAddressRecord* own = db_own(net->self_index)) name = own->name;
            } else if (const OtherAddressRecord* other = db_other(net->members[m])) {
                name = other->name;
            }
            std::fprintf(f, "%s ", dump_name(name).c_str());
        }
        std::fputs("\n", f);
    }
    std::fputs("#\n# Add CHANNELS\n#\nRESET CHANNELS\n", f);
    for (int n = 1; n <= 256; ++n) {
        const ChannelRecord* c = db_channel(n);
        if (!c || !c->in_use) continue;
        const OwnAddressRecord* own = db_own(c->self_index);
        std::fprintf(f, "ADD CHANNEL %d %s %d %s %d %d %s %d %d %d %d\n", c->rx_freq, dump_mode(c->rx_mode).c_str(),
                     c->tx_freq, dump_mode(c->tx_mode).c_str(), c->groups, c->permission,
                     dump_name(own ? own->name : "").c_str(), c->antenna, c->tx_audio, c->usage, c->key_index);
    }
    for (int g = 0; g < kDbScanGroups; ++g)
        std::fprintf(f, "SCANGROUP %d LABEL \"%s\"\n", g + 1, db_config()->groups[g].label);

    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        con_print("* DUMP NOT WRITTEN %s\n", path);
        return 0;
    }
    return 1;
}

void mmi_cmd_load(char** tokens, int count) {
    if (count < 2) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_DATABASE: db_read_file(); break;
        case MMI_KW_CONFIG:
            if (count < 3) mmi_record_error(MMI_ERR_PARAMS, nullptr);
            else load_file(mmi_token_as_typed(tokens[2]).c_str(), tokens[2]);
            break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

void mmi_cmd_save(char** tokens, int count) {
    if (count < 2) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_DATABASE: db_save(); break;
        case MMI_AMBIGUOUS: mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]); break;
        default: mmi_record_error(MMI_ERR_SYNTAX, tokens[1]); break;
    }
}

void mmi_print_help_topic(const char* topic) {
    // Only plain names: a topic is a file in the working directory, and a
    // client must not reach any other file through it.
    std::FILE* f = plain_topic(topic) ? std::fopen((std::string(topic) + ".txt").c_str(), "r") : nullptr;
    if (!f) {
        con_print("* Help on %s not found\n\r", topic);
        return;
    }
    char piece[kHelpPiece];
    while (std::fgets(piece, sizeof piece, f)) {
        std::size_t n = std::strlen(piece);
        std::string text;
        // "{" hides itself and the character after it, "}" hides itself.
        for (std::size_t i = 0; i < n;) {
            if (piece[i] == '{') i += 2;
            if (i < n && piece[i] == '}') ++i;
            if (i < n) text += piece[i++];
        }
        con_print("%s\r", text.c_str());
    }
    std::fclose(f);
}
