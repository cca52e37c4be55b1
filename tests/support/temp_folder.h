#pragma once

// A private folder under the test temp directory, emptied and removed when
// the test ends, with helpers to put bytes into files there and read them
// back. POSIX only: the unit tests run natively.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = ::testing::TempDir();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += "tilvane-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) dir_ = buffer.data();
    }

    ~TempFolder() {
        if (dir_.empty()) return;
        for (const std::string& name : entries()) {
            const std::string full = file(name);
            if (unlink(full.c_str()) != 0) rmdir(full.c_str());
        }
        rmdir(dir_.c_str());
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    // Names in the folder, sorted, without "." and "..".
    std::vector<std::string> entries() const { return entriesOf(dir_); }

    static std::vector<std::string> entriesOf(const std::string& dir) {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) return names;
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string dir_;
};

inline bool writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// The whole file, or "<missing>" if it cannot be opened.
inline std::string readBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    std::fclose(f);
    return bytes;
}

// Copies `path` into a MapFile's fixed buffer; false if it does not fit.
template <size_t N>
bool setPath(char (&target)[N], const std::string& path) {
    if (path.size() >= N) return false;
    std::memcpy(target, path.c_str(), path.size() + 1);
    return true;
}
