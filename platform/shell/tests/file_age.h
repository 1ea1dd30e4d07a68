// Backdating files for the shell's tests: what a sweep or a copy takes for
// old is made old without waiting.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <system_error>

// Sets the times of path (not of what a link at path leads to) to seconds
// ago.
inline void Age(const std::string& path, int seconds) {
    struct timespec t[2];
    ::clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// Ages path and everything below it.
inline void AgeTree(const std::string& path, int seconds) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        Age(it->path().string(), seconds);
    Age(path, seconds);
}
