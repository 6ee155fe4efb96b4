// Files that survive a power cut.
//
// A file is written whole to a temporary file beside it, synced, renamed
// over (or to) its name and its folder synced, so a crash leaves the old
// file or the new one, never a torn one, and a caller that reports success
// only after commit() returns 0 never reports data that is not on the disk.
// Appends are synced before they return, and so is the folder of a file
// that the append created. No step follows a symbolic link at the
// temporary name; rename replaces a link at the final name, never its
// target.
//
// Every function returns 0 or the errno of the failing step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

enum class PlatFileStep { kCreate, kWrite, kSync, kRename, kSyncDir };

// A test seam: called before each step with the path it acts on; a result
// other than 0 fails the step with that errno. Null removes it.
void plat_file_set_step_hook(std::function<int(PlatFileStep, const std::string&)> hook);

class PlatDurableFile {
public:
    PlatDurableFile() = default;
    PlatDurableFile(const PlatDurableFile&) = delete;
    PlatDurableFile& operator=(const PlatDurableFile&) = delete;
    ~PlatDurableFile() { abort(); }

    // Creates a new temporary file for `path` ("<path><mark>", or
    // "<path><mark>.N" when that name is taken and keep_other_tmp is set;
    // otherwise a temporary file of that name left by a crash is removed).
    // The mark is ".tmp" unless the caller's folder may hold files of such
    // names: it then chooses one no file of its own can carry.
    int open(const std::string& path, mode_t mode, bool keep_other_tmp = false, const char* mark = ".tmp");
    int write(const void* data, std::size_t n);
    // Syncs, closes and renames the file to its path, then syncs the folder.
    // no_replace: fails with EEXIST, keeping the temporary file open for
    // another path, when a file of that name is there.
    int commit(bool no_replace = false);
    // Changes the path that commit() gives the file (after an EEXIST).
    void set_path(const std::string& path) { path_ = path; }
    // Removes the temporary file (nothing once committed).
    void abort();
    bool is_open() const { return fd_ >= 0 || synced_; }
    // The file has its path (the last commit renamed it, even when the
    // folder's sync after that failed; until the next open or abort).
    bool named() const { return named_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    bool synced_ = false;  // written, synced and closed; not yet renamed
    bool named_ = false;   // renamed to path_ by the last commit
    int error_ = 0;        // the first failed write, reported by commit()
    std::string path_, tmp_;
};

// The whole of data as the file at path, as above.
int plat_replace_file(const std::string& path, const void* data, std::size_t n, mode_t mode);

// Appends data to path (created with mode when missing; O_NOFOLLOW when
// no_follow) and syncs it; only a regular file is written. A failed
// append is cut off again.
int plat_append_file(const std::string& path, const void* data, std::size_t n, mode_t mode, bool no_follow);

// Syncs the folder that holds path (a file's or a folder's name).
int plat_sync_parent_dir(const std::string& path);

// Writes all of data to fd (retrying short writes and EINTR); done, when
// given, gets the bytes written, also when a later write failed.
int plat_write_all(int fd, const void* data, std::size_t n, std::size_t* done = nullptr);
