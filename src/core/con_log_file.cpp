// The daily log files: "owlog/%m%d%Y.ow" takes every log line and
// "dalog/%m%d%Y.da" every message text, each as it is printed, oldest
// first. Printing only appends to a buffer in memory; a writer thread
// hands the buffers to the files at most half a second later (at once when
// asked at a frame end or on Clear Screen), so a crash or a kill loses at
// most the last half second, and no printing thread waits for the disk.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_time.h"

namespace {

// Longest wait between a printed line and its write to the file.
constexpr auto kFlushEvery = std::chrono::milliseconds(500);
// A buffer that grows past this (a burst of output) is written at once.
constexpr std::size_t kWriteAt = 1 << 20;

struct DailyFile {
    std::FILE* file = nullptr;
    std::string pending;
};

struct DailyLogs {
    std::mutex lock;
    std::condition_variable wake;
    DailyFile ow, da;
    bool flush_now = false;
    bool stop = false;
    std::thread writer;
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

// Writes what is pending to the files; called with the lock held. The
// writer thread syncs them too (durable), so that a power cut loses no
// more than a kill; other callers leave that to it.
void write_pending(DailyLogs& l, bool durable = false) {
    for (DailyFile* f : {&l.ow, &l.da}) {
        if (f->pending.empty()) continue;
        if (f->file) {
            std::fwrite(f->pending.data(), 1, f->pending.size(), f->file);
            std::fflush(f->file);
            if (durable) ::fdatasync(::fileno(f->file));
        }
        f->pending.clear();
    }
}

void writer_main() {
    DailyLogs& l = logs();
    std::unique_lock<std::mutex> lock(l.lock);
    while (!l.stop) {
        l.wake.wait_for(lock, kFlushEvery, [&] { return l.stop || l.flush_now; });
        l.flush_now = false;
        write_pending(l, true);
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
    if (!f.file) return;
    f.pending.append(text, n);
    if (f.pending.size() >= kWriteAt) {
        l.flush_now = true;
        l.wake.notify_one();
    }
}

}  // namespace

void log_open_daily() {
    const std::time_t now = plat_utc_now();
    const std::string date = format_utc(now, "%m%d%Y");
    if (db_log_to_disk() == 1) {
        // A log that is silently not written loses the operator's record.
        ::mkdir("owlog", 0755);
        ::mkdir("dalog", 0755);
    }
    DailyLogs& l = logs();
    {
        std::lock_guard<std::mutex> lock(l.lock);
        write_pending(l);
        for (DailyFile* f : {&l.ow, &l.da})
            if (f->file) std::fclose(f->file);
        l.ow.file = std::fopen(("owlog/" + date + ".ow").c_str(), "a");
        l.da.file = std::fopen(("dalog/" + date + ".da").c_str(), "a");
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
    std::lock_guard<std::mutex> lock(l.lock);
    write_pending(l);
    for (DailyFile* f : {&l.ow, &l.da}) {
        if (f->file) std::fclose(f->file);
        f->file = nullptr;
    }
}

void log_flush_daily() {
    DailyLogs& l = logs();
    std::lock_guard<std::mutex> lock(l.lock);
    l.flush_now = true;
    l.wake.notify_one();
}

void log_sync_daily() {
    DailyLogs& l = logs();
    std::lock_guard<std::mutex> lock(l.lock);
    write_pending(l);
}

void log_write_ow(const char* text) { log_append_ow(text, std::char_traits<char>::length(text)); }
void log_write_da(const char* text) { log_append_da(text, std::char_traits<char>::length(text)); }
void log_append_ow(const char* text, std::size_t n) { append(&DailyLogs::ow, text, n); }
void log_append_da(const char* text, std::size_t n) { append(&DailyLogs::da, text, n); }
