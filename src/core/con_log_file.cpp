// The daily log files: "owlog/%m%d%Y.ow" takes every log line and
// "dalog/%m%d%Y.da" every message text, each as it is printed, oldest
// first. Printing only appends to a buffer in memory; a writer thread
// hands the buffers to the files at most half a second later (at once when
// asked at a frame end or on Clear Screen) and syncs them, so a crash, a
// kill or a power cut loses at most the last half second, and no printing
// thread waits for the disk: the disk is written with no printer's lock
// held.
//
// A file that cannot be opened, written or synced (a missing or read-only
// folder, a full disk) is reported once to the operator, in a notice and
// its log line, and tried again every half second; its lines are kept in
// memory meanwhile, at most kKeepMax bytes a file. Past that the oldest
// whole lines go, and when the file can be written again a line saying how
// many were lost comes first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_file.h"
#include "platform/plat_notice.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"

namespace {

// Longest wait between a printed line and its write to the file; also the
// time between two tries of a file that cannot be written.
constexpr auto kFlushEvery = std::chrono::milliseconds(500);
// A buffer that grows past this (a burst of output) is written at once.
constexpr std::size_t kWriteAt = 1 << 20;

struct DailyFile {
    explicit DailyFile(const char* f) : folder(f) {}
    const char* folder;
    std::string path;  // empty until the log is opened
    int fd = -1;       // only the writing side (io lock) touches it
    std::string pending;
    std::size_t lost_lines = 0;  // dropped over the bound, not yet told
    bool failing = false;        // reported, not yet written again
};

struct DailyLogs {
    std::mutex lock;  // the buffers and flags
    std::condition_variable wake;
    DailyFile ow{"owlog"}, da{"dalog"};
    bool flush_now = false;
    bool stop = false;
    bool writer_idle = false;  // the writer sleeps until a line comes
    std::thread writer;
    std::mutex io;  // one writer of the files at a time
};

DailyLogs& logs() {
    static DailyLogs* l = new DailyLogs;  // lives until the process ends
    return *l;
}

std::string format_utc(std::time_t t, const char* format) {
    std::tm tm = plat_utc_tm(t);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// Keeps the buffer within its bound by dropping its oldest whole lines:
// kDailyLogKeepMax while the file fails, kDailyLogBurstMax while it works
// (a burst of output that the disk has not caught up with).
void keep_within_bound(DailyFile& f) {
    const std::size_t bound = f.failing ? kDailyLogKeepMax : kDailyLogBurstMax;
    if (f.pending.size() <= bound) return;
    std::size_t cut = f.pending.find('\n', f.pending.size() - bound);
    cut = cut == std::string::npos ? f.pending.size() - bound : cut + 1;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < cut; ++i) lines += f.pending[i] == '\n';
    f.lost_lines += lines == 0 ? 1 : lines;
    f.pending.erase(0, cut);
}

// Opens the file for appending; its folder is made when missing, and a
// new folder or file is synced into its parent.
int open_file(DailyFile& f) {
    if (::mkdir(f.folder, 0755) == 0) plat_sync_parent_dir(f.folder);
    int fd = ::open(f.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        plat_sync_parent_dir(f.path);
    } else if (errno == EEXIST) {
        fd = ::open(f.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    f.fd = fd;
    return 0;
}

struct Outcome {
    std::string notice;  // a failure to report
    std::string line;    // a recovery to log
};

// Writes one file's buffer (taken out under the lock, written without it).
// Whatever was not written goes back in front of the buffer. Called with
// the io lock held; returns what the operator must be told.
Outcome write_file(DailyLogs& l, DailyFile& f, bool durable) {
    std::string text;
    std::size_t lost = 0;
    bool was_failing = false;
    {
        std::lock_guard<std::mutex> lock(l.lock);
        if (f.path.empty() || f.pending.empty()) return {};
        text.swap(f.pending);
        lost = f.lost_lines;
        was_failing = f.failing;
    }
    std::string head;
    if (lost != 0) {
        head =
            "\n[" + std::to_string(lost) + " LINES LOST: THE DAILY LOG COULD NOT BE WRITTEN AND ITS MEMORY WAS FULL]\n";
        text.insert(0, head);
    }
    const char* step = "open";
    int err = f.fd >= 0 ? 0 : open_file(f);
    std::size_t done = 0;
    if (err == 0) {
        step = "write";
        err = plat_write_all(f.fd, text.data(), text.size(), &done);
    }
    if (err == 0 && durable) {
        step = "sync";
        if (::fdatasync(f.fd) != 0) err = errno;
    }
    if (err != 0 && f.fd >= 0) {
        // Opened again at the next try: a file replaced or a folder mended
        // meanwhile is then the one written.
        ::close(f.fd);
        f.fd = -1;
    }
    Outcome out;
    std::lock_guard<std::mutex> lock(l.lock);
    if (done >= head.size()) f.lost_lines -= std::min(f.lost_lines, lost);
    const bool newly_failing = err != 0 && !f.failing;
    if (err != 0) f.failing = true;  // the tighter bound from now on
    const std::size_t keep_from = std::max(done, head.size());
    if (keep_from < text.size()) {
        f.pending.insert(0, text, keep_from, std::string::npos);
        keep_within_bound(f);
        // The writer may have found both buffers empty while this text was
        // out of them and gone to sleep until a line comes: what failed
        // here is its to try again, not the next line's.
        if (l.writer_idle) {
            l.writer_idle = false;
            l.wake.notify_one();
        }
    }
    if (newly_failing) {
        out.notice = "DAILY LOG " + f.path + " CANNOT BE WRITTEN (" + step + ": " + std::strerror(err) +
                     "); ITS LINES ARE KEPT AND WRITTEN WHEN IT CAN BE";
    } else if (err == 0 && was_failing) {
        f.failing = false;
        out.line = "* DAILY LOG " + f.path + " IS WRITTEN AGAIN\n";
    }
    return out;
}

// Writes what is pending to the files. The writer thread syncs them too
// (durable); other callers leave that to it. Never called with the buffer
// lock held: the report goes to the log, whose lines come back here.
void write_pending(DailyLogs& l, bool durable = false) {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard<std::mutex> io(l.io);
        for (DailyFile* f : {&l.ow, &l.da}) outcomes.push_back(write_file(l, *f, durable));
    }
    for (const Outcome& o : outcomes) {
        if (!o.notice.empty()) plat_notice(o.notice);
        if (!o.line.empty()) con_print("%s", o.line.c_str());
    }
}

void writer_main() {
    plat_thread_name("log writer");
    DailyLogs& l = logs();
    std::unique_lock<std::mutex> lock(l.lock);
    const auto has_pending = [&] { return !l.ow.pending.empty() || !l.da.pending.empty(); };
    while (!l.stop) {
        // Nothing to write: no wake-up until a line comes.
        if (!has_pending() && !l.flush_now) {
            l.writer_idle = true;
            l.wake.wait(lock, [&] { return l.stop || l.flush_now || has_pending(); });
            l.writer_idle = false;
            if (l.stop) break;
        }
        // The lines of the next moments go with the first.
        l.wake.wait_for(lock, kFlushEvery, [&] { return l.stop || l.flush_now; });
        l.flush_now = false;
        lock.unlock();
        write_pending(l, true);
        lock.lock();
    }
}

void start_writer(DailyLogs& l) {
    if (!l.writer.joinable()) {
        l.stop = false;
        l.writer = std::thread(writer_main);
    }
}

void append(DailyFile DailyLogs::*which, const char* text, std::size_t n) {
    if (n == 0 || db_log_to_disk() != 1) return;
    DailyLogs& l = logs();
    std::lock_guard<std::mutex> lock(l.lock);
    DailyFile& f = l.*which;
    if (f.path.empty()) return;
    f.pending.append(text, n);
    keep_within_bound(f);
    // A file that fails is tried at the writer's pace, not at every line.
    if (f.pending.size() >= kWriteAt && !f.failing) {
        l.flush_now = true;
        l.wake.notify_one();
    } else if (l.writer_idle) {
        l.writer_idle = false;  // one wake-up for the lines that follow too
        l.wake.notify_one();
    }
}

void close_files(DailyLogs& l) {
    std::lock_guard<std::mutex> io(l.io);
    for (DailyFile* f : {&l.ow, &l.da}) {
        if (f->fd >= 0) {
            ::fdatasync(f->fd);
            ::close(f->fd);
        }
        f->fd = -1;
    }
}

}  // namespace

void log_open_daily() {
    const std::time_t now = plat_utc_now();
    const std::string date = format_utc(now, "%m%d%Y");
    DailyLogs& l = logs();
    write_pending(l);
    close_files(l);
    {
        std::lock_guard<std::mutex> io(l.io);  // the writing side reads the paths
        std::lock_guard<std::mutex> lock(l.lock);
        l.ow.path = "owlog/" + date + ".ow";
        l.da.path = "dalog/" + date + ".da";
        start_writer(l);
    }
    char line[128];
    std::snprintf(line, sizeof line, "\nSTARTED %s\n\n",
                  (format_utc(now, "%b-%d-%Y %H:%M") + " Greenich Mean Time").c_str());
    log_write_ow(line);
    log_write_da(line);
    log_sync_daily();
}

void log_close_daily() {
    DailyLogs& l = logs();
    {
        std::lock_guard<std::mutex> lock(l.lock);
        l.stop = true;
        l.wake.notify_one();
    }
    if (l.writer.joinable() && l.writer.get_id() != std::this_thread::get_id()) l.writer.join();
    write_pending(l);
    close_files(l);
    std::lock_guard<std::mutex> io(l.io);
    std::lock_guard<std::mutex> lock(l.lock);
    for (DailyFile* f : {&l.ow, &l.da}) {
        // What could not be written by now is lost with the process.
        f->path.clear();
        f->pending.clear();
        f->lost_lines = 0;
        f->failing = false;
    }
}

void log_flush_daily() {
    DailyLogs& l = logs();
    std::lock_guard<std::mutex> lock(l.lock);
    l.flush_now = true;
    l.wake.notify_one();
}

void log_sync_daily() { write_pending(logs()); }

void log_write_ow(const char* text) { log_append_ow(text, std::char_traits<char>::length(text)); }
void log_write_da(const char* text) { log_append_da(text, std::char_traits<char>::length(text)); }
void log_append_ow(const char* text, std::size_t n) { append(&DailyLogs::ow, text, n); }
void log_append_da(const char* text, std::size_t n) { append(&DailyLogs::da, text, n); }
