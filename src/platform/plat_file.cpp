#include "platform/plat_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex g_hook_mutex;
std::function<int(PlatFileStep, const std::string&)> g_hook;

int step(PlatFileStep s, const std::string& path) {
    std::function<int(PlatFileStep, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        hook = g_hook;
    }
    return hook ? hook(s, path) : 0;
}

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void plat_file_set_step_hook(std::function<int(PlatFileStep, const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    g_hook = std::move(hook);
}

int plat_write_all(int fd, const void* data, std::size_t n, std::size_t* done) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t local = 0;
    std::size_t& d = done != nullptr ? *done : local;
    d = 0;
    while (d < n) {
        const ssize_t w = ::write(fd, p + d, n - d);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? errno : EIO;
        d += static_cast<std::size_t>(w);
    }
    return 0;
}

int plat_sync_parent_dir(const std::string& path) {
    const std::string dir = parent_of(path);
    if (const int e = step(PlatFileStep::kSyncDir, dir)) return e;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return errno;
    int err = ::fsync(dfd) == 0 ? 0 : errno;
    // Some file systems cannot sync a folder; their rename is as durable
    // as they make it.
    if (err == EINVAL || err == EROFS) err = 0;
    ::close(dfd);
    return err;
}

int PlatDurableFile::open(const std::string& path, mode_t mode, bool keep_other_tmp, const char* mark) {
    abort();
    path_ = path;
    error_ = 0;
    named_ = false;
    for (int n = 0; n < 1000; ++n) {
        tmp_ = path + mark + (n == 0 ? std::string() : "." + std::to_string(n));
        // A temporary file left by a crash is never a good file.
        if (!keep_other_tmp) ::unlink(tmp_.c_str());
        if (const int e = step(PlatFileStep::kCreate, tmp_)) return e;
        // O_EXCL: a link planted at the name is never followed.
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) return 0;
        if (errno != EEXIST || !keep_other_tmp) break;
    }
    const int err = errno;
    tmp_.clear();
    return err;
}

int PlatDurableFile::write(const void* data, std::size_t n) {
    if (fd_ < 0) return EBADF;
    if (error_ == 0) error_ = step(PlatFileStep::kWrite, tmp_);
    if (error_ == 0) error_ = plat_write_all(fd_, data, n);
    return error_;
}

int PlatDurableFile::commit(bool no_replace) {
    if (fd_ < 0 && !synced_) return EBADF;
    int err = error_;
    if (fd_ >= 0) {
        if (err == 0) err = step(PlatFileStep::kSync, tmp_);
        if (err == 0 && ::fsync(fd_) != 0) err = errno;
        if (::close(fd_) != 0 && err == 0) err = errno;
        fd_ = -1;
        if (err != 0) {
            abort();
            return err;
        }
        synced_ = true;
    }
    if (const int e = step(PlatFileStep::kRename, path_)) err = e;
    else if (no_replace) {
        // link() never replaces an existing name.
        err = ::link(tmp_.c_str(), path_.c_str()) == 0 ? 0 : errno;
        if (err == 0) ::unlink(tmp_.c_str());
    } else {
        err = ::rename(tmp_.c_str(), path_.c_str()) == 0 ? 0 : errno;
    }
    if (err == EEXIST && no_replace) return err;  // kept for another name
    if (err != 0) {
        abort();
        return err;
    }
    synced_ = false;
    named_ = true;
    tmp_.clear();
    // Makes the rename itself durable.
    return plat_sync_parent_dir(path_);
}

void PlatDurableFile::abort() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    synced_ = false;
    named_ = false;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
}

int plat_replace_file(const std::string& path, const void* data, std::size_t n, mode_t mode) {
    PlatDurableFile f;
    int err = f.open(path, mode);
    if (err == 0) err = f.write(data, n);
    if (err == 0) err = f.commit();
    return err;
}

int plat_append_file(const std::string& path, const void* data, std::size_t n, mode_t mode, bool no_follow) {
    if (const int e = step(PlatFileStep::kCreate, path)) return e;
    // Created here when O_EXCL succeeds; its folder entry is synced then.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
    bool created = false;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) created = true;
    else if (errno == EEXIST) fd = ::open(path.c_str(), flags);
    if (fd < 0) return errno;
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (err == 0) err = step(PlatFileStep::kWrite, path);
    if (err == 0) err = plat_write_all(fd, data, n);
    if (err == 0) err = step(PlatFileStep::kSync, path);
    if (err == 0 && ::fdatasync(fd) != 0) err = errno;
    // A failed append is taken back, so that the caller's retry does not
    // leave the data twice.
    if (err != 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, st.st_size) == 0) ::fdatasync(fd);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && created) err = plat_sync_parent_dir(path);
    return err;
}
