// The station database image, its defaults, and the file "ALE.DAT".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "core/con.h"
#include "core/crc16.h"
#include "core/db.h"
#include "core/db_age.h"
#include "platform/plat_file.h"

namespace {

// SGC-2000: ages only when its time reply arrives.
constexpr int kRadioModelSgc2000 = 58;

alignas(64) StationDatabase g_image;
// Scratch image: the copy a save writes, or the file LOAD DATABASE checks
// before it replaces the live image. Guarded by g_file_mutex, which also
// keeps saves from overlapping on the temporary file.
alignas(64) StationDatabase g_scratch;
std::mutex g_file_mutex;
CriticalSection g_lock;
int g_loaded = 0;
std::string g_file_name = "ALE.DAT";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

enum class ReadResult { Good, Missing, Bad };

// Reads the file into image. Good: right size and CRC. Bad: a file exists
// but its size, its reading or its CRC is wrong. err receives errno.
ReadResult read_image(StationDatabase& image, int& err) {
    err = 0;
    const int fd = ::open(g_file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return err == ENOENT ? ReadResult::Missing : ReadResult::Bad;
    }
    struct stat st {};
    ReadResult result = ReadResult::Good;
    if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kDbImageSize)) {
        result = ReadResult::Bad;
    } else {
        auto* p = reinterpret_cast<unsigned char*>(&image);
        std::size_t done = 0;
        while (done < kDbImageSize) {
            const ssize_t n = ::read(fd, p + done, kDbImageSize - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? errno : 0;
                result = ReadResult::Bad;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (result == ReadResult::Good && image.crc != db_image_crc(image)) result = ReadResult::Bad;
    }
    ::close(fd);
    return result;
}

// The file a name stands for: a symbolic link is followed (to a depth of
// 16), so saving writes through the link and keeps it a link; a relative
// target is taken from the link's folder.
std::string resolve_links(const std::string& name) {
    std::string path = name;
    for (int depth = 0; depth < 16; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        target[n] = '\0';
        if (target[0] == '/') {
            path = target;
        } else {
            const auto slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return path;
}

// Keeps a damaged file as "<name>.bad", or "<name>.bad.1", ".bad.2" ... when
// earlier ones are there: no damaged file is ever overwritten.
void keep_bad_file(const char* what) {
    const std::string file = resolve_links(g_file_name);
    std::string bad;
    int err = EEXIST;
    for (int n = 0; n < 10000 && err == EEXIST; ++n) {
        bad = file + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        // link() never replaces an existing name.
        err = ::link(file.c_str(), bad.c_str()) == 0 ? 0 : errno;
    }
    if (err == 0 && ::unlink(file.c_str()) != 0) err = errno;
    if (err == 0) con_print("* %s %s IS DAMAGED, KEPT AS %s\n", what, g_file_name.c_str(), bad.c_str());
    else
        con_print("* %s %s IS DAMAGED AND COULD NOT BE KEPT AS %s: %s\n", what, g_file_name.c_str(), bad.c_str(),
                  errno_text(err).c_str());
}

// A save interrupted by a kill leaves its temporary file; it is never a
// good database (the rename makes it one), so it goes.
void remove_left_over_tmp() {
    const std::string tmp = resolve_links(g_file_name) + ".tmp";
    if (::unlink(tmp.c_str()) == 0) con_print("* %s LEFT BY AN UNFINISHED SAVE REMOVED\n", tmp.c_str());
}

// Writes image to a temporary file beside the database file, syncs it and
// renames it over the file, so a crash leaves the old or the new file,
// never a torn one. Returns 0, or the errno of the failing step.
int write_image(const StationDatabase& image, const std::string& name) {
    // The file holds the linking-protection and transfer keys.
    return plat_replace_file(resolve_links(name), &image, kDbImageSize, 0600);
}

void clear_trace_switches() {
    StationConfig& c = g_image.config;
    for (auto& t : c.trace) t = 0;
    c.fs1052.trace = 0;
}

}  // namespace

StationDatabase& db_image() { return g_image; }

CriticalSection& db_lock() { return g_lock; }

int db_loaded() { return g_loaded; }

void db_set_file_name(const char* path) {
    CriticalLock guard(g_lock);
    std::lock_guard<std::mutex> file_guard(g_file_mutex);
    g_file_name = (path && path[0]) ? path : "ALE.DAT";
}

const char* db_file_name() { return g_file_name.c_str(); }

void db_reset_for_test() {
    CriticalLock guard(g_lock);
    g_loaded = 0;
    std::memset(&g_image, 0, sizeof g_image);
    db_publish_keys();
}

int db_image_crc(const StationDatabase& image) {
    int crc = 0;
    crc16_init(&crc);
    crc16_block(&image, offsetof(StationDatabase, crc), &crc);
    const unsigned char zero[4] = {0, 0, 0, 0};  // the CRC field taken as 0
    crc16_block(zero, sizeof zero, &crc);
    return crc;
}

void db_compute_crc() {
    CriticalLock guard(g_lock);
    g_image.crc = db_image_crc(g_image);
}

int db_check_crc() {
    CriticalLock guard(g_lock);
    return g_image.crc == db_image_crc(g_image) ? 1 : 0;
}

void db_default_keys() {
    CriticalLock guard(g_lock);
    for (auto& k : g_image.keys) {
        k = LpKeySlot{};
        k.levels = 1;
    }
    db_publish_keys();
}

void db_default_all() {
    CriticalLock guard(g_lock);
    for (int n = 0; n < kDbChannels; ++n) {
        ChannelRecord& ch = g_image.channels[n];
        ch.number = static_cast<std::uint8_t>(n & 0xFF);
        ch.in_use = 0;
        ch.groups = 0;
        ch.rx_mode = 1;  // USB
    }
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        g_image.own[i].index = static_cast<std::uint8_t>(i);
        g_image.own[i].in_use = 0;
    }
    for (int i = 0; i < kDbNets; ++i) {
        g_image.nets[i].index = static_cast<std::uint8_t>(i);
        g_image.nets[i].in_use = 0;
    }
    for (int i = 0; i < kDbOtherAddresses; ++i) {
        OtherAddressRecord& o = g_image.other[i];
        o.index = static_cast<std::uint8_t>(i);
        o.in_use = 0;
        o.age = kAgeNever;
        db_reset_lqa_row(o.cells);
    }
    for (auto& amd : g_image.amd) amd = AmdRecord{};
    g_image.amd_write_index = 0;
    db_default_config();
    db_default_keys();
}

void db_load() {
    CriticalLock guard(g_lock);
    g_loaded = 0;
    std::memset(&g_image, 0, sizeof g_image);
    remove_left_over_tmp();

    int err = 0;
    const ReadResult r = read_image(g_image, err);
    if (r != ReadResult::Good) {
        if (r == ReadResult::Bad) keep_bad_file("DATABASE");
        std::memset(&g_image, 0, sizeof g_image);
        db_default_all();
    } else {
        db_sanitize(g_image);
        if (g_image.config.radio_model == kRadioModelSgc2000) {
            g_image.channels[0].in_use = 1;
            g_image.channels[0].groups = 0x80;  // scan group 7 alone
        } else {
            db_age_since_save();
        }
    }
    for (int n = 1; n < kDbChannels; ++n) {
        g_image.channels[n].sound_countdown = 0;
        g_image.channels[n].program = 1;
    }
    db_publish_keys();
    db_select_channel(0);
    g_loaded = 1;
}

void db_save() {
    // Order: database lock, then the file mutex; the database lock is let go
    // once the copy is taken, so the engine thread does not wait for the
    // disk. The file mutex keeps the writes in the order of the copies.
    std::unique_lock<CriticalSection> guard(g_lock);
    clear_trace_switches();
    if (g_loaded != 1) return;  // nothing is written while loading
    std::lock_guard<std::mutex> file_guard(g_file_mutex);
    g_image.crc = db_image_crc(g_image);
    std::memcpy(&g_scratch, &g_image, sizeof g_image);
    const std::string name = g_file_name;
    guard.unlock();
    const int err = write_image(g_scratch, name);
    if (err != 0) con_print("* DATABASE NOT SAVED TO %s: %s\n", name.c_str(), errno_text(err).c_str());
}

int db_read_file() {
    CriticalLock guard(g_lock);
    std::lock_guard<std::mutex> file_guard(g_file_mutex);
    int err = 0;
    std::memset(&g_scratch, 0, sizeof g_scratch);
    const ReadResult r = read_image(g_scratch, err);
    if (r == ReadResult::Missing) {
        con_print("* DATABASE %s NOT FOUND, NOTHING LOADED\n", g_file_name.c_str());
        return 0;
    }
    if (r == ReadResult::Bad) {
        keep_bad_file("DATABASE");
        con_print("* DATABASE NOT LOADED, STATION DATA UNCHANGED\n");
        return 0;
    }
    db_sanitize(g_scratch);
    std::memcpy(&g_image, &g_scratch, sizeof g_image);
    db_publish_keys();
    return 1;
}
