#include "textfile.h"

#include "sjis.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <sys/stat.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace textfile {

std::string OsPath(const std::string& path) {
    for (unsigned char c : path)
        if (c >= 0x80) return sjis::ToUtf8(path);
    return path;
}

int OpenPlainFile(const std::string& path, struct stat& st) {
    const int fd = ::open(OsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The path of the open file fd as the system names it, in the form paths
// are held in (Shift-JIS where the name allows); empty where it cannot be
// told (no /proc, the file deleted since, a name of no Shift-JIS form).
std::string LocatedPath(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size() || buf[0] != '/') return std::string();
    const std::string os(buf.data(), static_cast<size_t>(n));
    // A deleted file reads as its old name with a note after it: the name
    // must still reach this very file.
    struct stat named {}, opened {};
    if (::stat(os.c_str(), &named) != 0 || ::fstat(fd, &opened) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
        return std::string();
    std::string back;
    for (unsigned char c : os)
        if (c >= 0x80) return sjis::FromUtf8(os, back) && OsPath(back) == os ? back : std::string();
    return os;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& out, uint64_t maxBytes, std::string* located) {
    out.clear();
    if (located) located->clear();
    struct stat st {};
    int fd = OpenPlainFile(path, st);
    if (fd < 0) return false;
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            if (located) *located = LocatedPath(fd);
            ::close(fd);
            return true;
        }
        // A file that grows while it is read is held to the same limit.
        if (out.size() + static_cast<uint64_t>(n) > maxBytes) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    out.clear();
    out.shrink_to_fit();
    return false;
}

namespace {

// Lines ending at CR LF, CR or LF; the text ends at the first stop byte.
// False once more than maxLines lines are found (lines then holds the first
// maxLines).
bool SplitAtAnyLineEnd(const std::string& text, char stop, std::vector<std::string>& lines,
                       size_t maxLines = SIZE_MAX) {
    lines.clear();
    bool within = true;
    ForEachLineBefore(text, stop, [&](size_t b, size_t e) {
        if (lines.size() == maxLines) return within = false;
        lines.emplace_back(text, b, e - b);
        return true;
    });
    return within;
}

std::vector<std::string> SplitAtAnyLineEnd(const std::string& text, char stop) {
    std::vector<std::string> lines;
    SplitAtAnyLineEnd(text, stop, lines);
    return lines;
}

// SplitRecordLines into at most maxLines lines.
void SplitRecordLinesUpTo(const std::string& text, size_t maxLines, std::vector<std::string>& lines) {
    lines.clear();
    size_t end = text.find('\x1A');
    if (end == std::string::npos) end = text.size();
    size_t i = 0;
    while (i < end && lines.size() < maxLines) {
        size_t start = i;
        while (i < end && text[i] != '\r') ++i;
        lines.emplace_back(text, start, i - start);
        if (i < end) {
            ++i;  // the CR
            if (i < end && text[i] == '\n') ++i;
        }
    }
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) { return SplitAtAnyLineEnd(text, '\0'); }

std::vector<std::string> SplitRecordLines(const std::string& text) {
    std::vector<std::string> lines;
    SplitRecordLinesUpTo(text, SIZE_MAX, lines);
    return lines;
}

bool SplitLinesUpTo(const std::string& text, size_t maxLines, std::vector<std::string>& lines) {
    if (SplitAtAnyLineEnd(text, '\0', lines, maxLines)) return true;
    std::vector<std::string>().swap(lines);
    return false;
}

bool ReadRecordHead(const std::string& path, size_t maxLines, size_t maxBytes, std::vector<std::string>& lines,
                    bool* whole) {
    lines.clear();
    if (whole) *whole = false;
    struct stat st {};
    int fd = OpenPlainFile(path, st);
    if (fd < 0) return false;
    // One byte more than the bound tells whether the file goes on.
    const size_t want = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    std::string head;
    head.resize(std::min<uint64_t>(want, std::max<uint64_t>(uint64_t(st.st_size), 1) + 1));
    size_t got = 0;
    bool ok = true;
    while (got < want) {
        if (got == head.size()) head.resize(std::min(want, head.size() * 2));
        ssize_t n = ::read(fd, &head[got], head.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    const bool cut = got > maxBytes;
    head.resize(std::min(got, maxBytes));
    // One line more than asked tells whether more lines follow.
    SplitRecordLinesUpTo(head, maxLines < SIZE_MAX ? maxLines + 1 : maxLines, lines);
    const bool moreLines = lines.size() > maxLines;
    if (moreLines) lines.resize(maxLines);
    if (whole) *whole = !cut && !moreLines;
    return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

namespace {
std::function<bool(bool)> midWriteHook;
std::function<void()> beforeReplaceHook;
bool noExchangeForTest = false;
}  // namespace

void SetMidWriteHookForTest(std::function<bool(bool inPlace)> hook) { midWriteHook = std::move(hook); }
void SetBeforeReplaceHookForTest(std::function<void()> hook) { beforeReplaceHook = std::move(hook); }
void SetNoExchangeForTest(bool noExchange) { noExchangeForTest = noExchange; }

bool WriteAll(int fd, const std::string& data, bool inPlace) {
    size_t done = 0;
    // A test may stop the writer halfway (once), or fail it there.
    size_t pauseAt = midWriteHook && data.size() > 1 ? data.size() / 2 : data.size();
    while (done < data.size()) {
        if (done == pauseAt) {
            pauseAt = data.size();
            if (!midWriteHook(inPlace)) return false;
        }
        const size_t part = (done < pauseAt ? pauseAt : data.size()) - done;
        ssize_t n = ::write(fd, data.data() + done, part);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// A new file gets the usual mode, and in a folder that a group or everyone
// may write (a folder shared by several accounts) the same group or
// everyone may write the file too: the next account could neither replace
// it (in a sticky folder) nor rewrite it otherwise.
// The process's umask, read without changing it: setting it to read it
// back would, for a moment, give files that other threads make (media,
// plug-ins) the widest mode.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = ::umask(0);  // no /proc: the brief change after all
    ::umask(mask);
    return mask;
}

mode_t NewFileMode(const std::string& dir) {
    const mode_t mask = CurrentUmask();
    mode_t mode = static_cast<mode_t>(0666 & ~mask);
    struct stat st {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) == 0) {
        if (st.st_mode & S_IWGRP) mode |= 0660;
        if (st.st_mode & S_IWOTH) mode |= 0666;
    }
    return mode;
}

bool CloseFd(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Takes the lock that marks a rewrite in place (see IsBeingRewritten): an
// exclusive lock of the open file description, released by its close.
// Another rewrite in place of the file holds it for a moment: it is waited
// for, RewriteLockWaitMs at most.  False when it could not be had.
bool HoldRewriteLock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RewriteLockWaitMs);
    for (;;) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINVAL) {
            fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
        }
#else
        if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
#endif
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Reads exactly size bytes from the start of fd.
bool ReadAt(int fd, std::string& out, size_t size) {
    out.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, &out[got], size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    // A file that grew meanwhile is no file as read.
    char more;
    ssize_t n;
    do n = ::pread(fd, &more, 1, static_cast<off_t>(size));
    while (n < 0 && errno == EINTR);
    return n == 0;
}

// Writes size bytes at offset off of fd.
bool WriteAt(int fd, const char* p, size_t size, size_t off) {
    size_t put = 0;
    while (put < size) {
        const ssize_t n = ::pwrite(fd, p + put, size - put, static_cast<off_t>(off + put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<size_t>(n);
    }
    return true;
}

// Writes the first size bytes over the start of fd from their end towards
// their start, in blocks, so that until the write is done the file holds
// the old file's first bytes and the new ones' last bytes.  The test hook is called once
// halfway.
bool WriteBackToFront(int fd, const std::string& bytes, size_t size) {
    constexpr size_t kBlock = 64 * 1024;
    const size_t half = size / 2;
    bool hooked = !midWriteHook || size <= 1;
    size_t end = size;
    while (end > 0) {
        if (!hooked && end == half) {
            hooked = true;
            if (!midWriteHook(true)) return false;
        }
        size_t start = end > kBlock ? end - kBlock : 0;
        if (!hooked && start < half) start = half;
        if (!WriteAt(fd, bytes.data() + start, end - start, start)) return false;
        end = start;
    }
    return true;
}

// Puts the old bytes back after a failed rewrite in place and cuts the file
// to its old size: they fit where they were.
bool PutBack(int fd, const std::string& old) {
    return WriteAt(fd, old.data(), old.size(), 0) && ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 &&
           ::fsync(fd) == 0;
}

// Rewrites an existing file in its place: used where the folder lets
// nobody replace it, so that the file, writable as it is, still takes the
// save.  Done under the rewrite lock (other rewrites in place wait), from
// the end towards the start (see ReplaceFile).  The room is reserved first
// without growing the file, so that a full disk mostly refuses the save
// before a byte changes; should a write fail all the same, the old bytes
// are put back and the file cut to its old size.  A file this account may
// not read is never rewritten: neither the base nor the old bytes could be
// known.
TReplaced RewriteInPlace(const std::string& target, const std::string& data, const TReplaceBase& base,
                         TFlush flush, const std::string& tail) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(target.c_str(), O_RDWR | flags);
    if (fd < 0) return TReplaced::Failed;
    struct stat st {};
    std::string old;
    const auto fail = [&](TReplaced how) {
        ::close(fd);
        return how;
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxReadBytes)
        return fail(TReplaced::Failed);
    // Readers that look (the roster's) see the rewrite under way by this
    // lock on the file itself, held until the file is whole again; two
    // rewrites in place never mix their bytes.
    if (!HoldRewriteLock(fd)) return fail(TReplaced::Failed);
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) > kMaxReadBytes) return fail(TReplaced::Failed);
    if (!ReadAt(fd, old, static_cast<size_t>(st.st_size))) return fail(TReplaced::Failed);
    if (base.check && (!base.existed || old != base.bytes)) return fail(TReplaced::Changed);
    const std::string bytes = data + tail;
    if (base.beforeInPlace && !base.beforeInPlace(bytes)) return fail(TReplaced::Failed);
    // From here on the file may differ from old: the caller learns how it
    // was left, the lock still held.
    const auto over = [&](bool whole) {
        if (base.afterInPlace) base.afterInPlace(whole ? nullptr : &old);
    };
    if (bytes.size() > old.size()) {
        // Room for the new bytes, the file's size kept: a file system
        // that reserves nothing ahead still takes the write, the old
        // bytes being there to put back.
        const int err = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) == 0 ? 0 : errno;
        if (err != 0 && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
            // Some file systems grow the file all the same: cut it back.
            struct stat now {};
            const bool cut = ::fstat(fd, &now) == 0 && (now.st_size == st.st_size || ::ftruncate(fd, st.st_size) == 0);
            over(cut);
            errno = err;
            return fail(TReplaced::Failed);
        }
    }
    // A mark at the end (the roster's seal) lands first and alone, and is
    // on the disk before any other byte changes: a writer cut short
    // anywhere in the rest leaves it standing against bytes it does not fit.
    const size_t mark = std::min(base.markFrom, bytes.size());
    bool ok = true;
    if (mark < bytes.size())
        ok = WriteAt(fd, bytes.data() + mark, bytes.size() - mark, mark) && ::fdatasync(fd) == 0;
    ok = ok && WriteBackToFront(fd, bytes, mark) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
         (flush == TFlush::NoSync || ::fsync(fd) == 0);
    over(ok || PutBack(fd, old));
    ok = CloseFd(fd) && ok;
    return ok ? TReplaced::Done : TReplaced::Failed;
}

}  // namespace

TReplaced RewriteFileInPlace(const std::string& path, const std::string& data, const TReplaceBase& base,
                             TFlush flush) {
    std::string target;
    if (!ResolveWriteTarget(OsPath(path), target)) {
        errno = ELOOP;
        return TReplaced::Failed;
    }
    return RewriteInPlace(target, data, base, flush, std::string());
}

namespace {

// A temporary name of the target named name: "." + name + "." + six
// characters + ".tmp".
bool IsTempOf(const std::string& entry, const std::string& name) {
    const size_t want = 1 + name.size() + 1 + 6 + 4;
    return entry.size() == want && entry[0] == '.' && entry.compare(1, name.size(), name) == 0 &&
           entry[1 + name.size()] == '.' && entry.compare(want - 4, 4, ".tmp") == 0;
}

}  // namespace

int SweepStaleTemps(const std::string& osPath) {
    std::string dir = ExtractFilePath(osPath);
    std::string name = ExtractFileName(osPath);
    if (name.empty()) return 0;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
        if (!IsTempOf(e->d_name, name)) continue;
        std::string p = dir + e->d_name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime <= StaleTempSeconds) continue;
        if (::unlink(p.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

int SweepStaleTempsIfDue(const std::string& osPath) {
    // When each target was last swept, by the monotonic clock.  A results
    // file is replaced at every step of every learner in a folder that may
    // hold thousands of entries: listing it each time would cost more than
    // the write.  A temporary that a killed writer leaves is stale only
    // after StaleTempSeconds anyway, so one sweep per target in that time
    // removes every one as soon as a sweep would.
    static std::mutex lock;
    static std::unordered_map<std::string, time_t> lastSweep;
    const size_t kMaxTargets = 4096;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = lastSweep.find(osPath);
        if (it != lastSweep.end() && now.tv_sec - it->second < StaleTempSeconds) return 0;
        if (lastSweep.size() >= kMaxTargets) lastSweep.clear();
        lastSweep[osPath] = now.tv_sec;
    }
    return SweepStaleTemps(osPath);
}

bool IsBeingRewritten(const std::string& path) {
    struct stat st {};
    const int fd = OpenPlainFile(path, st);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    bool asked = false;
#ifdef F_OFD_GETLK
    asked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0;
#endif
    if (!asked) {
        fl = {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        asked = ::fcntl(fd, F_GETLK, &fl) == 0;
    }
    ::close(fd);
    return asked && fl.l_type == F_WRLCK;
}

namespace {

// Whether the link at osPath, of status st, may be followed by a write:
// this account, root or the owner of its folder made it.
bool LinkMayBeFollowed(const std::string& osPath, const struct stat& st) {
    if (st.st_uid == ::geteuid() || st.st_uid == 0) return true;
    const std::string folder = ExtractFilePath(osPath);
    struct stat dir {};
    return ::stat(folder.empty() ? "." : folder.c_str(), &dir) == 0 && dir.st_uid == st.st_uid;
}

constexpr int kMaxLinkHops = 40;

}  // namespace

bool ResolveWriteTarget(const std::string& osPath, std::string& target) {
    target.clear();
    std::string at = osPath;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        // No link (or nothing there, or nothing that may be looked at): the
        // write goes there and finds out.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        if (!LinkMayBeFollowed(at, st)) return false;
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return false;
        const std::string to(buf.data(), static_cast<size_t>(n));
        at = to[0] == '/' ? to : ExtractFilePath(at) + to;
    }
    return false;
}

std::string FollowLinks(const std::string& path) {
    const std::string os = OsPath(path);
    std::string target, back;
    if (!ResolveWriteTarget(os, target) || target == os) return path;
    bool ascii = true;
    for (unsigned char c : target)
        if (c >= 0x80) ascii = false;
    if (ascii) return target;
    return sjis::FromUtf8(target, back) && OsPath(back) == target ? back : path;
}

bool IsUnfollowedLink(const std::string& path) {
    std::string target;
    return !ResolveWriteTarget(OsPath(path), target);
}

namespace {

// Whether the file at target (a name on disk) still holds what base says.
bool StillAsRead(const std::string& target, const TReplaceBase& base) {
    if (!base.check) return true;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT && !base.existed;
    if (!base.existed || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != base.bytes.size()) return false;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    std::string now;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      uint64_t(st.st_size) == base.bytes.size() && ReadAt(fd, now, base.bytes.size()) &&
                      now == base.bytes;
    ::close(fd);
    return same;
}

// After the new file was swapped into place: the temporary name holds the
// file it replaced.  Done where that is the file the caller read; else
// Displaced, with its bytes.  The displaced file is removed either way.
TReplaced Swapped(const std::string& tmp, const TReplaceBase& base) {
    std::string was;
    bool same = false;
    const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxReadBytes &&
            ReadAt(fd, was, static_cast<size_t>(st.st_size)))
            same = was == base.bytes;
        else
            was.clear();
        ::close(fd);
    }
    ::unlink(tmp.c_str());
    if (same) return TReplaced::Done;
    if (base.displaced) *base.displaced = std::move(was);
    return TReplaced::Displaced;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& data, TFlush flush) {
    return ReplaceFile(path, data, TReplaceBase{}, flush) == TReplaced::Done;
}

TReplaced ReplaceFile(const std::string& path, const std::string& data, const TReplaceBase& base, TFlush flush,
                      const std::string& inPlaceTail) {
    // A link is written through and stays; one that may not be followed
    // is not written at all (replacing it would break what it shares).
    std::string target;
    if (!ResolveWriteTarget(OsPath(path), target)) {
        errno = ELOOP;
        return TReplaced::Failed;
    }
    std::string dir = ExtractFilePath(target);
    std::string name = ExtractFileName(target);
    if (name.empty()) return TReplaced::Failed;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return TReplaced::Failed;
    // A writer killed between creating and renaming its temporary file
    // leaves it behind; the next writer of the same file clears it away.
    if (exists) SweepStaleTempsIfDue(target);
    std::string tmpl = dir + "." + name + ".XXXXXX.tmp";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0) {
        // A folder we may not write: the file itself may still take it.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return RewriteInPlace(target, data, base, flush, inPlaceTail);
        return TReplaced::Failed;
    }
    std::string tmp(buf.data());
    // Keep the mode of the file we replace, so that a shared file stays
    // writable for the others.
    mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode(dir);
    bool ok = WriteAll(fd, data);
    ok = (::fchmod(fd, mode) == 0) && ok;
    if (flush == TFlush::Sync) ok = ok && ::fsync(fd) == 0;
    ok = CloseFd(fd) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return TReplaced::Failed;
    }
    // The last look at the file before it is replaced: a save that came
    // meanwhile is merged by the caller, never replaced unseen.
    if (!StillAsRead(target, base)) {
        ::unlink(tmp.c_str());
        return TReplaced::Changed;
    }
    if (base.check && beforeReplaceHook) beforeReplaceHook();
    // Another save may land between that look and the replacement (a slow
    // share, a writer descheduled): the replacement itself tells what it
    // replaced.  The new file is swapped with the one in place, so that the
    // temporary name then holds exactly the file that stood there; a file
    // not yet there is created only while still not there.
    if (base.check && !noExchangeForTest) {
        const unsigned flags = base.existed ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), flags) == 0) {
            if (!base.existed) return TReplaced::Done;
            return Swapped(tmp, base);
        }
        const int err = errno;
        if (!base.existed && err == EEXIST) {
            ::unlink(tmp.c_str());
            return TReplaced::Changed;
        }
        // The swap needs the file in place: one gone meanwhile is a change.
        if (base.existed && err == ENOENT) {
            ::unlink(tmp.c_str());
            return TReplaced::Changed;
        }
        // Refused by the file system (EINVAL on NFS or FUSE, ENOSYS on an
        // old kernel): the plain rename below.  What remains there is the
        // gap between the last look and the rename: a save landing in it
        // is replaced unseen, and its writer's own look a moment after its
        // write finds its change gone only if that look comes after the
        // rename.
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
            ::unlink(tmp.c_str());
            if (exists && (err == EACCES || err == EPERM))
                return RewriteInPlace(target, data, base, flush, inPlaceTail);
            return TReplaced::Failed;
        }
    }
    if (::rename(tmp.c_str(), target.c_str()) == 0) return TReplaced::Done;
    const int err = errno;
    ::unlink(tmp.c_str());
    // A sticky folder lets no one replace another account's file, though
    // the file may be writable for all.
    if (exists && (err == EACCES || err == EPERM)) return RewriteInPlace(target, data, base, flush, inPlaceTail);
    return TReplaced::Failed;
}

std::string ResolveName(const std::string& folder, const std::string& name) {
    // A name longer than any path names no file: nothing is looked for.
    if (name.size() > input_limits::kMaxPathBytes) return folder + name;
    std::string rel = name;
    for (char& c : rel)
        if (c == '\\') c = '/';
    std::string exact = !rel.empty() && rel[0] == '/' ? rel : folder + rel;
    struct stat st {};
    if (::stat(OsPath(exact).c_str(), &st) == 0) return exact;
    // Walk level by level, matching each name without regard to case.
    std::string path = !rel.empty() && rel[0] == '/' ? "/" : folder;
    size_t start = !rel.empty() && rel[0] == '/' ? 1 : 0;
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? rel.size() + 1 : slash + 1;
        if (part.empty()) continue;
        std::string found;
        if (DIR* d = ::opendir(OsPath(path.empty() ? "./" : path).c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string entry;
                if (sjis::NameFromUtf8(e->d_name, entry) && sjis::EqualsIgnoreCase(entry, part)) {
                    found = entry;
                    if (entry == part) break;
                }
            }
            ::closedir(d);
        }
        if (found.empty()) return exact;
        path += found;
        if (slash != std::string::npos) path += "/";
    }
    return path;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(OsPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(OsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExtractFilePath(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

bool CreateDir(const std::string& path) {
    const std::string os = OsPath(path);
    if (::mkdir(os.c_str(), 0777) != 0) return errno == EEXIST && DirectoryExists(path);
    // In a folder shared by several accounts (a learner's folder in the
    // score folder), the group or everyone who may write the parent may
    // write the new folder too, and a sticky parent's protection holds in
    // it as well: another account must still be able to save there.
    std::string parent = os;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    struct stat up {}, made {};
    if (::stat(parent.c_str(), &up) == 0 && ::stat(os.c_str(), &made) == 0) {
        mode_t mode = made.st_mode & 07777;
        if (up.st_mode & S_IWGRP) mode |= 0770;
        if (up.st_mode & S_IWOTH) mode |= 0777;
        if (up.st_mode & S_ISVTX) mode |= S_ISVTX;
        if (mode != (made.st_mode & 07777)) ::chmod(os.c_str(), mode);
    }
    return true;
}

bool DeleteFile(const std::string& path) {
    return ::unlink(OsPath(path).c_str()) == 0 || errno == ENOENT;
}

}  // namespace textfile
