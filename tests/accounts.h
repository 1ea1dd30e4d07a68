// Accounts of the shared-folder tests (run as root): each test's writers
// run in child processes under accounts of one school group.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// Accounts of the test: two writers and the one that made the files, all
// in one school group.
constexpr gid_t kGroup = 47000;
constexpr uid_t kMaker = 47003;
constexpr uid_t kWriters[2] = {47001, 47002};
// An account outside the writers (a learner's process that holds the lock,
// the owner of a lock file the writers may not open).
constexpr uid_t kStranger = 47005;

// Runs body in a child process under account uid; returns the child.
pid_t RunAs(uid_t uid, const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    gid_t groups[] = {kGroup};
    bool ok = ::setgroups(1, groups) == 0 && ::setgid(kGroup) == 0 && ::setuid(uid) == 0;
    ::umask(022);
    _exit(ok && body() ? 0 : 1);
}

// A learner's process under account uid that holds an fcntl lock of the
// given type (F_RDLCK through a read-only descriptor) on path for good;
// returns once the lock is held (-1 where it could not be taken).
pid_t HoldLockForever(uid_t uid, const std::string& path, short type) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t holder = RunAs(uid, [&] {
        const int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) return false;
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1) return false;
        for (;;) ::pause();
    });
    ::close(ready[1]);
    char c;
    const bool held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (held) return holder;
    ::waitpid(holder, nullptr, 0);
    return -1;
}

bool Succeeded(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace
