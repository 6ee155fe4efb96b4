// A benchmark run's scratch folder: made fresh under TMPDIR (the system's
// temporary folder when TMPDIR is unset) by mkdtemp, so that two runs side
// by side never share one, and removed with all it holds when the object
// goes, unless kept for a look.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class BenchScratchDir {
public:
    // `tag` begins the folder's name ("tag-XXXXXX"). ok() is false when no
    // folder could be made; path() is then empty.
    explicit BenchScratchDir(const std::string& tag) {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::string pattern = (base / (tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~BenchScratchDir() {
        if (path_.empty() || keep_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchScratchDir(const BenchScratchDir&) = delete;
    BenchScratchDir& operator=(const BenchScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Leaves the folder in place at the end.
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};
