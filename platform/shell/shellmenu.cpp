#include "shellmenu.h"
#include "shellns_internal.h"

#include "sjis.h"
#include "spawn.h"
#include "textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace shell {

using internal::BaseName;
using internal::CanLeave;
using internal::DirName;
using internal::Exists;
using internal::IsDir;
using internal::IsMountPoint;
using internal::IsProgram;
using internal::JoinPath;
using internal::RenameNoReplaceAt;
using internal::StripSlash;
using internal::Unescape;

// ---------------------------------------------------------------------------
// The menu model.

void TMenu::AppendString(unsigned id, const std::string& text, bool enabled) {
    TEntry e;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    Entries.push_back(std::move(e));
}

void TMenu::AppendSeparator() {
    TEntry e;
    e.separator = true;
    Entries.push_back(std::move(e));
}

TMenu& TMenu::AppendSubMenu(const std::string& text) {
    TEntry e;
    e.text = text;
    e.sub = std::make_shared<TMenu>();
    Entries.push_back(e);
    return *e.sub;
}

bool TMenu::Delete(size_t position) {
    if (position >= Entries.size()) return false;
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

const TMenu::TEntry* TMenu::FindId(unsigned id) const {
    for (const TEntry& e : Entries) {
        if (e.sub) {
            if (const TEntry* f = e.sub->FindId(id)) return f;
        } else if (!e.separator && e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Configuration, hooks and the clipboard.

namespace {

std::mutex& StateMutex() {
    static std::mutex m;
    return m;
}

std::string DataHome() {
    const char* d = std::getenv("XDG_DATA_HOME");
    if (d && *d == '/') return d;
    const char* h = std::getenv("HOME");
    return std::string(h && *h ? h : "") + "/.local/share";
}

TShellMenuConfig& Config() {
    static TShellMenuConfig c = DefaultShellMenuConfig();
    return c;
}

TShellMenuHooks& Hooks() {
    static TShellMenuHooks h;
    return h;
}

TClipItems& LocalClip() {
    static TClipItems c;
    return c;
}

// "name (n).ext", with the extension kept for files.
std::string NumberedName(const std::string& name, int n, bool keepExtension) {
    if (n <= 1) return name;
    std::string stem = name, ext;
    size_t dot = name.rfind('.');
    if (keepExtension && dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    return stem + " (" + std::to_string(n) + ")" + ext;
}

constexpr int MaxNumbered = 10000;

// ---------------------------------------------------------------------------
// Removal for good, on one file system.

// Where a folder lies: its device and its mount (a bind mount of the same
// device is a mount of its own).
struct TMountKey {
    dev_t dev = 0;
    uint64_t mount = 0;  // 0 when the kernel cannot tell
    bool operator==(const TMountKey& o) const {
        return dev == o.dev && (mount == 0 || o.mount == 0 || mount == o.mount);
    }
};

bool MountKeyOf(int fd, TMountKey& key) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &sx) == 0) {
        key.dev = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
        key.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
        return true;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    key.dev = st.st_dev;
    key.mount = 0;
    return true;
}

// The mount points at or below dir, from the mount table: the folders a
// removal must not enter even where the kernel does not tell the mount.
std::set<std::string> MountPointsUnder(const std::string& dir) {
    std::set<std::string> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    const std::string prefix = dir == "/" ? dir : dir + "/";
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point ...
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) {
            at = line.find(' ', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) continue;
        const size_t end = line.find(' ', at);
        const std::string mp = Unescape(line.substr(at, end == std::string::npos ? end : end - at));
        if (mp == dir || mp.compare(0, prefix.size(), prefix) == 0) out.insert(mp);
    }
    return out;
}

// Whether two looks at a name saw the same item.
bool SameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

struct TRemoval {
    const struct stat* expect = nullptr;  // what the first entry must be
    TMountKey top;
    std::set<std::string> mounts;
    std::vector<std::string>* kept = nullptr;
    ICopyProgress* progress = nullptr;  // told of each item removed
    bool failed = false;
    bool changed = false;  // the first entry was not the one expected
    bool ownParts = false;  // a part of ours: its read-only folders are opened up
    int depth = 0;
};

// Removes the entry name of the folder open as at (path is its whole
// path): a folder with what it holds, on the first folder's mount only,
// never through a link.  False when something of it stays.
bool RemoveEntry(int at, const std::string& name, const std::string& path, TRemoval& r) {
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (r.depth == 0 && r.expect && !SameItem(st, *r.expect)) {
        // Not the item the user was shown: nothing of it is touched.
        r.failed = r.changed = true;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (r.progress) r.progress->Busy();
        if (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT) return true;
        // A file mounted on this one (a bind mount) stays, as a mounted
        // folder does, and the user hears of it.
        if (errno != EBUSY && !r.mounts.count(path)) r.failed = true;
        else if (r.kept) r.kept->push_back(path);
        return false;
    }
    // A folder may take long: the window is told before it is entered.
    if (r.progress) r.progress->Busy();
    // A mount point, or a folder swapped for a link meanwhile: left as it is.
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameItem(opened, st))) {
        // Swapped between the look and the open: left as it is.
        ::close(fd);
        r.failed = true;
        return false;
    }
    TMountKey key;
    if (fd < 0 || !MountKeyOf(fd, key) || !(key == r.top) || key.dev != st.st_dev || r.mounts.count(path) ||
        r.depth > 4096) {
        if (fd >= 0) ::close(fd);
        if (fd < 0 && errno == ENOENT) return true;
        if (fd < 0 || r.depth > 4096) r.failed = true;
        else if (r.kept) r.kept->push_back(path);
        return false;
    }
    // A part's read-only folder (a copy of one) is ours to empty.
    if (r.ownParts && opened.st_uid == ::geteuid() && (opened.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (opened.st_mode & 07777) | S_IRWXU);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        r.failed = true;
        return false;
    }
    bool all = true;
    ++r.depth;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) {
                r.failed = true;
                all = false;
            }
            break;
        }
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!RemoveEntry(::dirfd(d), n, JoinPath(path, n), r)) all = false;
    }
    --r.depth;
    ::closedir(d);
    if (!all) return false;
    if (r.progress) r.progress->Busy();
    if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    r.failed = true;
    return false;
}

std::string PercentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool MakeDirs(const std::string& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (!IsDir(p)) return false;
    ::chmod(p.c_str(), 0700);
    return true;
}

// Is inner the folder outer or below it?
bool InsideOf(const std::string& inner, const std::string& outer) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    std::string as = a.string(), bs = b.string();
    if (as == bs) return true;
    if (bs.empty() || bs.back() != '/') bs += '/';
    return as.compare(0, bs.size(), bs) == 0;
}

}  // namespace

TShellMenuConfig DefaultShellMenuConfig() {
    TShellMenuConfig c;
    std::string data = DataHome();
    c.sendTo = data + "/ruzozu/SendTo";
    c.trash = data + "/Trash";
    return c;
}

void SetShellMenuConfig(const TShellMenuConfig& config) { internal::LockedSet(StateMutex(), Config(), config); }

TShellMenuConfig GetShellMenuConfig() { return internal::LockedGet(StateMutex(), Config()); }

void SetShellMenuHooks(const TShellMenuHooks& hooks) { internal::LockedSet(StateMutex(), Hooks(), hooks); }

TShellMenuHooks GetShellMenuHooks() { return internal::LockedGet(StateMutex(), Hooks()); }

void SetClipItems(const TClipItems& items) {
    TShellMenuHooks h = GetShellMenuHooks();
    {
        std::lock_guard<std::mutex> lock(StateMutex());
        LocalClip() = items;
    }
    if (h.SetClipboard) h.SetClipboard(items);
}

TClipItems GetClipItems() {
    TShellMenuHooks h = GetShellMenuHooks();
    if (h.GetClipboard) {
        TClipItems items;
        if (h.GetClipboard(items)) return items;
        return TClipItems();
    }
    std::lock_guard<std::mutex> lock(StateMutex());
    return LocalClip();
}

void ClearClipItems() { SetClipItems(TClipItems()); }

// ---------------------------------------------------------------------------
// File commands.

std::string PartHostTag(const std::string& hostName) {
    // Letters and digits of a name made of nothing else are the tag as they
    // are; any other name (a "-", a domain, a long one) adds a hash of the
    // whole name after "_", which no plain name holds, so that "v-m" and
    // "vm" never share a tag.
    std::string tag;
    bool plain = !hostName.empty() && hostName.size() <= 32;
    for (unsigned char c : hostName) {
        if (std::isalnum(c) && tag.size() < 32) tag += static_cast<char>(c);
        else plain = false;
    }
    if (plain) return tag;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : hostName) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return tag + "_" + hex;
}

std::string FreeName(const std::string& dir, const std::string& name) {
    bool keepExt = !IsDir(JoinPath(dir, name));
    for (int n = 1; n <= MaxNumbered; ++n) {
        std::string cand = NumberedName(name, n, keepExt);
        if (!Exists(JoinPath(dir, cand))) return cand;
    }
    return std::string();
}

namespace {

// One paste, drop or send: the bytes done of all it copies, and whether
// the user stopped it.
struct TCopyRun {
    ICopyProgress* progress = nullptr;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t items = 0;
    uint64_t itemsTotal = 0;
    bool stopped = false;

    bool Step(uint64_t bytes) {
        done += bytes;
        if (progress && !stopped && !progress->Step(done, std::max(total, done))) stopped = true;
        return !stopped;
    }
    // One more file, folder or link is done (counted, while counting).
    bool ItemDone() {
        ++items;
        if (progress && !stopped && !progress->Item(items, counting ? 0 : std::max(itemsTotal, items)))
            stopped = true;
        return !stopped;
    }
    bool counting = false;
};

// Adds what a copy of path moves to run's totals: the sizes of its files
// (holes included) and its items.  Each item counted is reported, so that
// a stop is heard while a large tree is still being counted.
void CountCopy(const std::string& path, TCopyRun& run) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    run.ItemDone();
    if (S_ISREG(st.st_mode)) run.total += static_cast<uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end && !run.stopped; it.increment(ec)) {
        struct stat e;
        if (::lstat(it->path().c_str(), &e) != 0) continue;
        if (S_ISREG(e.st_mode)) run.total += static_cast<uint64_t>(e.st_size);
        run.ItemDone();
    }
}

// Copies n bytes at offset at from in to out at the same offset: in the
// kernel where it can (a clone on file systems that share blocks), else
// through a buffer.  The bytes copied; 0 at the source's end, -1 on error.
ssize_t CopyRange(int in, int out, off_t at, size_t n, bool& kernel) {
    if (kernel) {
        off64_t from = at, to = at;
        ssize_t r = ::copy_file_range(in, &from, out, &to, n, 0);
        if (r >= 0) return r;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
            return -1;
        kernel = false;
    }
    static thread_local std::vector<char> buffer(1 << 20);
    const size_t want = std::min(n, buffer.size());
    ssize_t got;
    do got = ::pread(in, buffer.data(), want, at);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    for (ssize_t put = 0; put < got;) {
        ssize_t w = ::pwrite(out, buffer.data() + put, static_cast<size_t>(got - put), at + put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        put += w;
    }
    return got;
}

// Copies the file open as in (size bytes) into out, block by block: only
// its data, so that its holes stay holes.
bool CopyFileData(int in, int out, off_t size, TCopyRun& run) {
    constexpr off_t block = 1 << 20;  // a slow share still answers every second or so
    bool kernel = true, seekable = true;
    off_t pos = 0;
    while (pos < size) {
        off_t data = pos, hole = size;
        if (seekable) {
            const off_t d = ::lseek(in, pos, SEEK_DATA);
            if (d >= 0) {
                data = std::min(d, size);
                const off_t h = ::lseek(in, data, SEEK_HOLE);
                hole = h < 0 ? size : std::min(std::max(h, data), size);
            } else if (errno == ENXIO) {
                data = hole = size;  // a hole up to the end
            } else {
                seekable = false;  // the file system cannot tell: all data
            }
        }
        if (data > pos && !run.Step(static_cast<uint64_t>(data - pos))) return false;
        for (off_t at = data; at < hole;) {
            const ssize_t n = CopyRange(in, out, at, static_cast<size_t>(std::min(block, hole - at)), kernel);
            if (n < 0) return false;
            if (n == 0) {
                // The source got shorter meanwhile: the copy ends where it does.
                size = at;
                break;
            }
            at += n;
            if (!run.Step(static_cast<uint64_t>(n))) return false;
        }
        pos = std::max(pos, std::min(hole, size));
    }
    return ::ftruncate(out, size) == 0;
}

// A descriptor closed when it goes out of scope.
struct TFd {
    int fd = -1;
    explicit TFd(int f = -1) : fd(f) {}
    ~TFd() {
        if (fd >= 0) ::close(fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

// A descriptor used, not owned.
struct TFdView {
    int fd;
};

// The path of a folder held open (for messages and the mount table); ""
// when the kernel does not tell.
std::string FolderPathOf(int fd) {
    char buf[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    if (n <= 0 || buf[0] != '/') return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

// Removes the entry name of the folder at for good (see RemoveForGood);
// expect: what the entry must still be.
HRESULT RemoveAt(int at, const std::string& name, const struct stat* expect, std::vector<std::string>* kept,
                 ICopyProgress* progress, bool ownPart = false) {
    if (kept) kept->clear();
    TRemoval r;
    r.ownParts = ownPart;
    r.expect = expect;
    r.kept = kept;
    r.progress = progress;
    const std::string holder = FolderPathOf(at);
    const std::string whole = holder.empty() ? name : JoinPath(holder, name);
    if (!holder.empty()) r.mounts = MountPointsUnder(whole);
    // The item's own mount is its folder's: a mount point itself stays.
    bool ok = MountKeyOf(at, r.top);
    if (ok) ok = RemoveEntry(at, name, whole, r);
    else r.failed = true;
    if (ok) return S_OK;
    if (r.changed) return E_CHANGED;
    return r.failed ? E_ACCESSDENIED : S_FALSE;
}

// What a copy noted of one entry: what the original was when it was read
// (a move removes only that of it) and what the copy is (found whole under
// its name before the original goes).
struct TCopied {
    std::string name;
    struct stat from {};
    struct stat to {};
    // The file's times prove it unchanged while they stay as noted: fine
    // grained, and its last change well before it was read (a change
    // after the read then shows in the change time, which no one sets).
    bool timesProve = false;
    std::vector<TCopied> kids;
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Copies the regular file name of the folder srcDir to the new file
// destName of destDir, with its mode as the umask lets it.  The open never
// waits and never follows a link: a FIFO or a link put in the file's place
// meanwhile is refused.
bool CopyFileAt(int srcDir, const std::string& name, int destDir, const std::string& destName, TCopyRun& run,
                TCopied& note) {
    struct timespec start {};
    ::clock_gettime(CLOCK_REALTIME, &start);
    const int in = ::openat(srcDir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (in < 0) return false;
    // What the file was before a byte of it was read: one written to
    // meanwhile differs from it afterwards.
    bool ok = ::fstat(in, &note.from) == 0 && S_ISREG(note.from.st_mode);
    // A second's margin covers the file systems' clocks and granularity.
    note.timesProve = ok && note.from.st_ctim.tv_nsec != 0 && note.from.st_mtim.tv_nsec != 0 &&
                      note.from.st_ctim.tv_sec + 1 < start.tv_sec;
    const int out = ok ? ::openat(destDir, destName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  note.from.st_mode & 0777)
                       : -1;
    ok = out >= 0 && CopyFileData(in, out, note.from.st_size, run) && ::fstat(out, &note.to) == 0;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Copies the tree under the folder open as src into the folder open as
// dest, noting each entry in note.  Each folder below gets its source's
// mode once its contents are in; the top one when setMode.
bool CopyTreeAt(int src, int dest, TCopyRun& run, TCopied& note, bool setMode, int depth) {
    if (depth > 4096) return false;
    const int listFd = ::openat(src, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        if (::fstatat(src, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        TCopied kid;
        kid.name = n;
        if (S_ISDIR(st.st_mode)) {
            ok = ::mkdirat(dest, n.c_str(), 0700) == 0;
            TFd from(ok ? ::openat(src, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
            TFd to(ok ? ::openat(dest, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
            ok = from.fd >= 0 && to.fd >= 0 && ::fstat(from.fd, &kid.from) == 0 && SameItem(kid.from, st) &&
                 CopyTreeAt(from.fd, to.fd, run, kid, true, depth + 1);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> text(static_cast<size_t>(std::min<off_t>(std::max<off_t>(st.st_size, 0), PATH_MAX)) + 2);
            const ssize_t len = ::readlinkat(src, n.c_str(), text.data(), text.size() - 1);
            ok = len >= 0 && static_cast<size_t>(len) < text.size() - 1;
            if (ok) text[static_cast<size_t>(len)] = '\0';
            kid.from = st;
            ok = ok && ::symlinkat(text.data(), dest, n.c_str()) == 0 &&
                 ::fstatat(dest, n.c_str(), &kid.to, AT_SYMLINK_NOFOLLOW) == 0;
        } else if (S_ISREG(st.st_mode)) {
            ok = CopyFileAt(src, n, dest, n, run, kid) && SameItem(kid.from, st);
        } else {
            ok = false;  // a device or a pipe is no file to copy
        }
        if (ok) note.kids.push_back(std::move(kid));
        if (!ok || !run.ItemDone()) {
            ok = false;
            break;
        }
    }
    ::closedir(d);
    if (!ok) return false;
    if (setMode && ::fchmod(dest, note.from.st_mode & 07777) != 0) return false;
    return ::fstat(dest, &note.to) == 0;
}

// Whether the entry name of the folder at is the copy noted, whole: the
// same items, the files of the sizes written.  A part that another
// removed from meanwhile fails this.
bool CopyIsWhole(int at, const std::string& name, const TCopied& note, int depth = 0) {
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameItem(st, note.to)) return false;
    if (S_ISREG(st.st_mode)) return st.st_size == note.to.st_size;
    if (!S_ISDIR(st.st_mode)) return true;
    if (depth > 4096) return false;
    TFd fd(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (fd.fd < 0 || ::fstat(fd.fd, &opened) != 0 || !SameItem(opened, st)) return false;
    for (const TCopied& kid : note.kids)
        if (!CopyIsWhole(fd.fd, kid.name, kid, depth + 1)) return false;
    return true;
}

// Whether the regular file name of the folder at still holds, byte for
// byte, what its copy copyName of the folder copyAt holds (both as noted).
bool SameBytes(int at, const TCopied& note, int copyAt, const std::string& copyName, ICopyProgress* progress) {
    if (copyAt < 0) return false;
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    TFd a(::openat(at, note.name.c_str(), flags));
    TFd b(::openat(copyAt, copyName.c_str(), flags));
    struct stat sa, sb;
    if (a.fd < 0 || b.fd < 0 || ::fstat(a.fd, &sa) != 0 || ::fstat(b.fd, &sb) != 0 || !SameItem(sa, note.from) ||
        !SameItem(sb, note.to) || sa.st_size != sb.st_size || sa.st_size != note.from.st_size)
        return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (off_t pos = 0;;) {
        const ssize_t n = ::pread(a.fd, x.data(), x.size(), pos);
        if (n < 0) return false;
        const ssize_t m = n == 0 ? ::pread(b.fd, y.data(), 1, pos) : ::pread(b.fd, y.data(), static_cast<size_t>(n), pos);
        if (n == 0) {
            if (m != 0) return false;
            break;
        }
        if (m != n || std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) return false;
        pos += n;
        if (progress && (pos & ((off_t(1) << 24) - 1)) < n) progress->Busy();
    }
    // Nothing written while it was compared.
    return ::fstat(a.fd, &sa) == 0 && sa.st_size == note.from.st_size && SameTime(sa.st_ctim, note.from.st_ctim) &&
           SameTime(sa.st_mtim, note.from.st_mtim);
}

// Removes of the entry note.name of the folder at what the copy noted of
// it, as it was when read: what was made or changed since stays and is
// named in stayed; mounts stay as in a delete for good.  The copy is
// copyName of the folder copyAt (-1: not at hand).  False when something
// of it stays.
bool RemoveCopied(int at, const TCopied& note, const std::string& path, int copyAt, const std::string& copyName,
                  TRemoval& r, std::vector<std::string>& stayed) {
    struct stat st;
    if (::fstatat(at, note.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        r.failed = true;
        return false;
    }
    // A file is unchanged where its size and times are as noted, both the
    // time its writer may set and the one it cannot; where the times
    // cannot tell (whole seconds, a change just before the copy), its
    // bytes are compared with the copy's.
    bool same = SameItem(st, note.from) &&
                (!S_ISREG(st.st_mode) ||
                 (st.st_size == note.from.st_size && SameTime(st.st_mtim, note.from.st_mtim) &&
                  SameTime(st.st_ctim, note.from.st_ctim)));
    if (same && S_ISREG(st.st_mode) && !note.timesProve) same = SameBytes(at, note, copyAt, copyName, r.progress);
    if (!same) {
        stayed.push_back(path);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (r.progress) r.progress->Busy();
        if (::unlinkat(at, note.name.c_str(), 0) == 0 || errno == ENOENT) return true;
        if (errno != EBUSY && !r.mounts.count(path)) r.failed = true;
        else if (r.kept) r.kept->push_back(path);
        return false;
    }
    TFd fd(::openat(at, note.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    TMountKey key;
    if (fd.fd < 0 || ::fstat(fd.fd, &opened) != 0 || !SameItem(opened, st)) {
        if (fd.fd < 0 && errno == ENOENT) return true;
        stayed.push_back(path);
        return false;
    }
    if (!MountKeyOf(fd.fd, key) || !(key == r.top) || r.mounts.count(path) || r.depth > 4096) {
        if (r.depth > 4096) r.failed = true;
        else if (r.kept) r.kept->push_back(path);
        return false;
    }
    bool all = true;
    std::set<std::string> copied;
    TFd copy(copyAt >= 0 ? ::openat(copyAt, copyName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    struct stat copySt;
    if (copy.fd >= 0 && (::fstat(copy.fd, &copySt) != 0 || !SameItem(copySt, note.to))) {
        ::close(copy.fd);
        copy.fd = -1;
    }
    ++r.depth;
    for (const TCopied& kid : note.kids) {
        copied.insert(kid.name);
        if (!RemoveCopied(fd.fd, kid, JoinPath(path, kid.name), copy.fd, kid.name, r, stayed)) all = false;
    }
    --r.depth;
    // What came into the folder while it was copied stays.
    const int listFd = ::openat(fd.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        r.failed = true;
        return false;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || copied.count(n)) continue;
        stayed.push_back(JoinPath(path, n));
        all = false;
    }
    ::closedir(d);
    if (!all) return false;
    if (r.progress) r.progress->Busy();
    if (::unlinkat(at, note.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno == ENOTEMPTY || errno == EEXIST) stayed.push_back(path);  // filled meanwhile
    else r.failed = true;
    return false;
}

const char* const PartPrefix = ".ruzozu-copy-";
const char* const PartSuffix = ".part";
// In a part: the copy under way, and the mark whose lock the copy holds.
const char* const PartCopy = "copy";
const char* const PartMark = "lock";

const std::string& PartHost() {
    static const std::string host = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) return std::string("host");
        return PartHostTag(buf);
    }();
    return host;
}

// What the mark of the part named name holds: the part's name, the
// device and inode of the part folder and the inode of the mark itself.
// A copy of a mark (a handed-in folder holding one, copied by this
// account) has other numbers: they exist only once the part does.
std::string PartMarkText(const std::string& name, const struct stat& part, const struct stat& mark) {
    return "ruzozu-copy " + name + " " + std::to_string(static_cast<unsigned long long>(part.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(part.st_ino)) + " " +
           std::to_string(static_cast<unsigned long long>(mark.st_ino)) + "\n";
}

// Takes the write lock on the whole file open as fd without waiting.  An
// open-file-description lock: it lasts as long as the descriptor, is seen
// by every process and, on a network file system, every computer.
bool LockWhole(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// A copy under way: a hidden folder in the target folder holding the copy
// and the locked mark.
struct TPart {
    int dir = -1;  // the target folder (not owned)
    std::string name;
    int fd = -1;
    int lock = -1;
    struct stat st {};
    TPart() = default;
    TPart(const TPart&) = delete;
    TPart& operator=(const TPart&) = delete;
    ~TPart() { Close(); }
    void Close() {
        if (lock >= 0) ::close(lock);
        if (fd >= 0) ::close(fd);
        lock = fd = -1;
        name.clear();
    }
};

// Removes what there is of a part; the lock is held till it is gone.
void DropPart(TPart& part, ICopyProgress* progress) {
    if (!part.name.empty() && part.fd >= 0) RemoveAt(part.dir, part.name, &part.st, nullptr, progress, true);
    else if (!part.name.empty()) ::unlinkat(part.dir, part.name.c_str(), AT_REMOVEDIR);
    part.Close();
}

// Makes a new part in the folder open as dir.  Its name names the
// computer and the process for the people who look; the mark's lock, held
// from before the mark names the part, is what tells a sweep it is alive.
bool MakePart(int dir, TPart& part) {
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < MaxNumbered; ++tries) {
        const std::string name = PartPrefix + PartHost() + "-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(++counter) + PartSuffix;
        if (::mkdirat(dir, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        part.dir = dir;
        part.name = name;
        part.fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (part.fd < 0 || ::fstat(part.fd, &part.st) != 0) {
            DropPart(part, nullptr);
            return false;
        }
        part.lock = ::openat(part.fd, PartMark, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (part.lock < 0) {
            DropPart(part, nullptr);
            return false;
        }
        // Where the file system keeps no locks the part stays unmarked:
        // no sweep can test it then, and none removes it.
        if (!LockWhole(part.lock) && (errno == EAGAIN || errno == EACCES)) {
            DropPart(part, nullptr);
            continue;
        }
        struct stat ls;
        if (::fstat(part.lock, &ls) != 0 || !textfile::WriteAll(part.lock, PartMarkText(name, part.st, ls))) {
            DropPart(part, nullptr);
            return false;
        }
        return true;
    }
    return false;
}

// The copy has its name: the emptied part goes.
void FinishPart(TPart& part) {
    ::unlinkat(part.fd, PartMark, 0);
    ::unlinkat(part.dir, part.name.c_str(), AT_REMOVEDIR);
    part.Close();
}

// Reads a part name: ".ruzozu-copy-" [host "-"] pid "-" n ".part".
bool ReadPartName(const std::string& name) {
    const size_t pre = std::strlen(PartPrefix), suf = std::strlen(PartSuffix);
    if (name.size() <= pre + suf || name.compare(0, pre, PartPrefix) != 0 ||
        name.compare(name.size() - suf, suf, PartSuffix) != 0)
        return false;
    std::string mid = name.substr(pre, name.size() - pre - suf);
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        const size_t dash = mid.find('-', at);
        fields.push_back(mid.substr(at, dash == std::string::npos ? dash : dash - at));
        if (dash == std::string::npos) break;
        at = dash + 1;
    }
    auto number = [](const std::string& f) {
        return !f.empty() && f.size() <= 9 && std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return fields.size() == 3 && !fields[0].empty() && number(fields[1]) && number(fields[2]);
}

// Whether the folder open as fd holds only a part's entries.
bool OnlyPartEntries(int fd) {
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        return false;
    }
    bool only = true;
    int seen = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if ((n != PartCopy && n != PartMark) || ++seen > 2) {
            only = false;
            break;
        }
    }
    ::closedir(d);
    return only;
}

// Sweeps the part name of the folder open as dir when it is one of this
// account's making that no copy holds; true when it went.
bool SweepPart(int dir, const std::string& name, ICopyProgress* progress) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    TFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (fd.fd < 0 || ::fstat(fd.fd, &opened) != 0 || !SameItem(opened, st)) return false;
    // A part is made 0700 and holds its copy and its mark, nothing else.
    if ((opened.st_mode & 07777) != 0700 || !OnlyPartEntries(fd.fd)) return false;
    TFd lock(::openat(fd.fd, PartMark, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat ls;
    if (lock.fd < 0 || ::fstat(lock.fd, &ls) != 0 || !S_ISREG(ls.st_mode) || ls.st_uid != ::geteuid() ||
        ls.st_nlink != 1)
        return false;
    const std::string mark = PartMarkText(name, opened, ls);
    if (ls.st_size != static_cast<off_t>(mark.size())) return false;
    std::string text(mark.size(), '\0');
    if (::pread(lock.fd, &text[0], text.size(), 0) != static_cast<ssize_t>(text.size()) || text != mark)
        return false;
    // A live copy holds the lock, on this computer or another; a lock
    // that cannot be tested keeps the part too.
    if (!LockWhole(lock.fd)) return false;
    struct stat again;
    if (::fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !SameItem(again, st)) return false;
    return RemoveAt(dir, name, &st, nullptr, progress, true) == S_OK;
}

// Copies or moves the held item into the folder held open as target
// (dir its path as shown).  The item as it was when the command started
// is what is copied, and for a move what goes.
HRESULT CopyIntoRun(const THeldItem& item, int targetFd, const std::string& dir, bool move, std::string* made,
                    TCopyRun& run) {
    if (made) made->clear();
    if (!item.Held()) return E_NOTFOUND;
    const std::string& src = item.Path();
    const struct stat& st = item.Noted();
    struct stat targetSt;
    if (::fstat(targetFd, &targetSt) != 0 || !S_ISDIR(targetSt.st_mode)) return E_INVALIDARG;
    const TFdView target{targetFd};
    const bool srcIsDir = S_ISDIR(st.st_mode);
    if (move) {
        if (!CanLeave(src)) return E_ACCESSDENIED;
        std::error_code ec;
        if (fs::equivalent(DirName(src), dir, ec)) {
            // A cut pasted back where it came from stays as it is.
            if (made) *made = src;
            return S_OK;
        }
    }
    if (srcIsDir && InsideOf(dir, src)) return E_INVALIDARG;
    const std::string& name = item.Name();
    TPart part;
    TCopied note;
    note.name = name;
    bool copied = false;  // the copy is made (in its part, or a link)
    for (int n = 1; n <= MaxNumbered; ++n) {
        const std::string destName = NumberedName(name, n, !srcIsDir);
        struct stat taken;
        if (::fstatat(target.fd, destName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (move && !copied) {
            if (!item.StillShown()) return E_CHANGED;
            if (RenameNoReplaceAt(item.Folder(), name.c_str(), target.fd, destName.c_str()) == 0) {
                if (made) *made = JoinPath(dir, destName);
                return S_OK;
            }
            if (errno == EEXIST) continue;
            if (errno != EXDEV) return E_ACCESSDENIED;
            // Another file system: copy, then remove the original.
        }
        if (S_ISLNK(st.st_mode)) {
            char text[PATH_MAX + 1];
            const ssize_t len = ::readlinkat(item.Folder(), name.c_str(), text, PATH_MAX);
            if (len < 0) return E_ACCESSDENIED;
            text[len] = '\0';
            if (::fstatat(item.Folder(), name.c_str(), &note.from, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameItem(note.from, st))
                return E_CHANGED;
            if (::symlinkat(text, target.fd, destName.c_str()) != 0) {
                if (errno == EEXIST) continue;  // taken meanwhile
                return E_ACCESSDENIED;
            }
            if (::fstatat(target.fd, destName.c_str(), &note.to, AT_SYMLINK_NOFOLLOW) != 0) return E_ACCESSDENIED;
            copied = true;
        } else {
            if (!copied) {
                // The whole copy is made under a hidden name first; the
                // parts of killed copies go as a new one comes.
                SweepStalePartsIfDue(dir, run.progress);
                if (!MakePart(target.fd, part)) return E_ACCESSDENIED;
                bool ok = false;
                if (srcIsDir) {
                    TFd from(::openat(item.Folder(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    ok = from.fd >= 0 && ::fstat(from.fd, &note.from) == 0 && SameItem(note.from, st) &&
                         ::mkdirat(part.fd, PartCopy, 0700) == 0;
                    TFd to(ok ? ::openat(part.fd, PartCopy, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
                    // The top folder keeps a mode that lets it be moved out
                    // of the part; it gets its own once named.
                    ok = ok && to.fd >= 0 && CopyTreeAt(from.fd, to.fd, run, note, false, 0);
                } else if (S_ISREG(st.st_mode)) {
                    ok = CopyFileAt(item.Folder(), name, part.fd, PartCopy, run, note) && SameItem(note.from, st);
                }
                // A part another emptied meanwhile is never named.
                ok = ok && CopyIsWhole(part.fd, PartCopy, note);
                if (!ok) {
                    DropPart(part, run.progress);
                    return run.stopped ? S_FALSE : E_ACCESSDENIED;
                }
                copied = true;
            }
            if (RenameNoReplaceAt(part.fd, PartCopy, target.fd, destName.c_str()) != 0) {
                if (errno == EEXIST) continue;  // taken meanwhile
                DropPart(part, run.progress);
                return E_ACCESSDENIED;
            }
            FinishPart(part);
            if (srcIsDir) {
                TFd named(::openat(target.fd, destName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat opened;
                if (named.fd < 0 || ::fstat(named.fd, &opened) != 0 || !SameItem(opened, note.to) ||
                    ::fchmod(named.fd, note.from.st_mode & 07777) != 0)
                    return E_ACCESSDENIED;
            }
        }
        run.ItemDone();  // the item itself; a stop now spares the next one
        // The original goes only when its copy is there, whole, under its
        // name.
        if (!CopyIsWhole(target.fd, destName, note)) return E_FAIL;
        if (move) {
            // Only what was copied goes, as it was copied; what came or
            // changed meanwhile stays, as does a volume mounted inside, and
            // the user is told.
            std::vector<std::string> kept, stayed;
            TRemoval r;
            r.kept = &kept;
            r.progress = run.progress;
            const std::string holder = FolderPathOf(item.Folder());
            const std::string whole = holder.empty() ? src : JoinPath(holder, name);
            if (!holder.empty()) r.mounts = MountPointsUnder(whole);
            if (!MountKeyOf(item.Folder(), r.top)) return E_ACCESSDENIED;
            RemoveCopied(item.Folder(), note, whole, target.fd, destName, r, stayed);
            TShellMenuHooks h = GetShellMenuHooks();
            if (!kept.empty() && h.ReportKept) h.ReportKept(kept);
            if (!stayed.empty()) {
                if (!h.ReportStayed) return E_FAIL;
                h.ReportStayed(stayed);
            }
            if (r.failed) return E_ACCESSDENIED;
        }
        if (made) *made = JoinPath(dir, destName);
        return S_OK;
    }
    DropPart(part, run.progress);
    return E_FILEEXISTS;
}

// Counts into run what handing paths to dir copies (a move within one
// file system copies nothing, and is one item each); false when the
// progress stopped the run meanwhile.
bool CountRun(const std::vector<std::string>& paths, const std::string& dir, bool move, TCopyRun& run) {
    struct stat target;
    const bool known = ::stat(dir.c_str(), &target) == 0;
    run.counting = true;
    for (const std::string& p : paths) {
        if (run.stopped) break;
        struct stat st;
        if (move && known && ::lstat(StripSlash(p).c_str(), &st) == 0 && st.st_dev == target.st_dev) {
            run.ItemDone();
            continue;
        }
        CountCopy(StripSlash(p), run);
    }
    run.counting = false;
    run.itemsTotal = run.items;
    run.items = 0;
    return !run.stopped;
}

}  // namespace

HRESULT CopyInto(const std::string& path, const std::string& dir, bool move, std::string* made,
                 ICopyProgress* progress) {
    if (made) made->clear();
    THeldItem item;
    if (!item.Hold(path)) return E_NOTFOUND;
    if (!IsDir(dir)) return E_INVALIDARG;
    TFd target(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (target.fd < 0) return E_ACCESSDENIED;
    TCopyRun run;
    run.progress = progress;
    if (progress && !CountRun({path}, dir, move, run)) return S_FALSE;
    return CopyIntoRun(item, target.fd, dir, move, made, run);
}

THeldItem::~THeldItem() {
    if (folder_ >= 0) ::close(folder_);
}

THeldItem::THeldItem(THeldItem&& o) noexcept
    : folder_(o.folder_), path_(std::move(o.path_)), name_(std::move(o.name_)), noted_(o.noted_) {
    o.folder_ = -1;
}

THeldItem& THeldItem::operator=(THeldItem&& o) noexcept {
    if (this != &o) {
        if (folder_ >= 0) ::close(folder_);
        folder_ = o.folder_;
        path_ = std::move(o.path_);
        name_ = std::move(o.name_);
        noted_ = o.noted_;
        o.folder_ = -1;
    }
    return *this;
}

bool THeldItem::Hold(const std::string& path) {
    *this = THeldItem();
    const std::string src = StripSlash(path);
    const std::string name = BaseName(src);
    if (src.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const int fd = ::open(DirName(src).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ::close(fd);
        return false;
    }
    folder_ = fd;
    path_ = src;
    name_ = name;
    noted_ = st;
    return true;
}

bool THeldItem::HoldIn(int folder, const std::string& folderPath, const std::string& name) {
    *this = THeldItem();
    if (folder < 0) return false;
    struct stat st;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ::close(folder);
        return false;
    }
    folder_ = folder;
    path_ = JoinPath(StripSlash(folderPath), name);
    name_ = name;
    noted_ = st;
    return true;
}

bool THeldItem::HoldNoted(const std::string& path, const TNotedItem& noted) {
    if (!Hold(path)) return false;
    struct stat fst;
    if (::fstat(folder_, &fst) == 0 && fst.st_dev == noted.folderDev && fst.st_ino == noted.folderIno &&
        noted_.st_dev == noted.dev && noted_.st_ino == noted.ino && (noted_.st_mode & S_IFMT) == noted.type)
        return true;
    *this = THeldItem();
    return false;
}

TNotedItem THeldItem::Note() const {
    TNotedItem n;
    struct stat fst;
    if (folder_ < 0 || ::fstat(folder_, &fst) != 0) return n;
    n.folderDev = fst.st_dev;
    n.folderIno = fst.st_ino;
    n.dev = noted_.st_dev;
    n.ino = noted_.st_ino;
    n.type = noted_.st_mode & S_IFMT;
    return n;
}

namespace {

std::mutex& HandedMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, TNotedItem>& Handed() {
    static std::map<std::string, TNotedItem> h;
    return h;
}

}  // namespace

void NoteHandedItems(const std::vector<std::string>& paths, const std::vector<TNotedItem>& noted) {
    std::lock_guard<std::mutex> lock(HandedMutex());
    std::map<std::string, TNotedItem>& h = Handed();
    // Bounded: the notes of earlier items make way, never those of the
    // items handed now.
    if (h.size() + paths.size() > 65536) h.clear();
    for (size_t i = 0; i < paths.size() && i < noted.size(); ++i) h[StripSlash(paths[i])] = noted[i];
}

bool HandedItemNote(const std::string& path, TNotedItem& noted) {
    std::lock_guard<std::mutex> lock(HandedMutex());
    const auto it = Handed().find(StripSlash(path));
    if (it == Handed().end()) return false;
    noted = it->second;
    return true;
}

void ForgetHandedItems() {
    std::lock_guard<std::mutex> lock(HandedMutex());
    Handed().clear();
}

bool THeldItem::StillShown() const {
    struct stat st;
    return folder_ >= 0 && ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameItem(st, noted_);
}

bool THeldItem::PathStillLeadsHere() const {
    struct stat st;
    return StillShown() && ::lstat(path_.c_str(), &st) == 0 && SameItem(st, noted_);
}

HRESULT MoveToTrash(const std::string& path) {
    THeldItem item;
    if (!item.Hold(path)) return E_NOTFOUND;
    return MoveToTrash(item);
}

HRESULT MoveToTrash(const THeldItem& item) {
    if (!item.Held()) return E_NOTFOUND;
    const std::string& src = item.Path();
    if (!CanLeave(src)) return E_ACCESSDENIED;
    std::string trash = GetShellMenuConfig().trash;
    if (trash.empty()) return E_NOTIMPL;
    std::string files = trash + "/files", info = trash + "/info";
    if (!MakeDirs(files) || !MakeDirs(info)) return E_ACCESSDENIED;
    TFd filesFd(::open(files.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (filesFd.fd < 0) return E_ACCESSDENIED;
    std::error_code ec;
    fs::path abs = fs::absolute(src, ec);
    if (ec) return E_FAIL;
    const std::string& name = item.Name();
    for (int n = 1; n <= MaxNumbered; ++n) {
        std::string cand = NumberedName(name, n, !S_ISDIR(item.Noted().st_mode));
        std::string infoPath = info + "/" + cand + ".trashinfo";
        struct stat taken;
        if (::fstatat(filesFd.fd, cand.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
        // The info file claims the name first, as the trash's rules ask.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return E_ACCESSDENIED;
        }
        char when[32];
        std::time_t now = std::time(nullptr);
        std::tm tmv;
        ::localtime_r(&now, &tmv);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tmv);
        std::string text = "[Trash Info]\nPath=" + PercentEncode(abs.lexically_normal().string()) +
                           "\nDeletionDate=" + when + "\n";
        bool ok = textfile::WriteAll(fd, text);
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(infoPath.c_str());
            return E_ACCESSDENIED;
        }
        if (!item.StillShown()) {
            ::unlink(infoPath.c_str());
            return E_CHANGED;
        }
        if (RenameNoReplaceAt(item.Folder(), name.c_str(), filesFd.fd, cand.c_str()) == 0) return S_OK;
        int err = errno;
        ::unlink(infoPath.c_str());
        if (err == EEXIST) continue;
        // Another file system: this trash cannot take it.
        return err == EXDEV ? E_NOTIMPL : E_ACCESSDENIED;
    }
    return E_FILEEXISTS;
}

int SweepStaleParts(const std::string& dir, ICopyProgress* progress) {
    TFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.fd < 0) return 0;
    const int listFd = ::openat(dfd.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (ReadPartName(e->d_name)) names.push_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& n : names)
        if (SweepPart(dfd.fd, n, progress)) ++removed;
    return removed;
}

int SweepStalePartsIfDue(const std::string& dir, ICopyProgress* progress) {
    // A folder is looked through once in the time a part takes to become
    // stale, as the temporaries of replaced files are.
    static std::mutex lock;
    static std::map<std::string, time_t> lastSweep;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = lastSweep.find(dir);
        if (it != lastSweep.end() && now.tv_sec - it->second < textfile::StaleTempSeconds) return 0;
        if (lastSweep.size() >= 4096) lastSweep.clear();
        lastSweep[dir] = now.tv_sec;
    }
    return SweepStaleParts(dir, progress);
}

HRESULT RemoveForGood(const std::string& path, std::vector<std::string>* kept, ICopyProgress* progress) {
    if (kept) kept->clear();
    const std::string src = StripSlash(path);
    const std::string name = BaseName(src);
    if (!src.empty() && (name.empty() || name == "." || name == "..")) return E_INVALIDARG;
    THeldItem item;
    if (!item.Hold(src)) return E_NOTFOUND;
    return RemoveForGood(item, kept, progress);
}

HRESULT RemoveForGood(const THeldItem& item, std::vector<std::string>* kept, ICopyProgress* progress) {
    if (kept) kept->clear();
    if (!item.Held()) return E_NOTFOUND;
    return RemoveAt(item.Folder(), item.Name(), &item.Noted(), kept, progress);
}

HRESULT NewFolderIn(const std::string& dir, std::string* made) {
    if (made) made->clear();
    if (!IsDir(dir)) return E_INVALIDARG;
    const std::string name = "新しいフォルダー";
    for (int n = 1; n <= MaxNumbered; ++n) {
        std::string p = JoinPath(dir, NumberedName(name, n, false));
        if (::mkdir(p.c_str(), 0777) == 0) {
            if (made) *made = p;
            return S_OK;
        }
        if (errno != EEXIST) return E_ACCESSDENIED;
    }
    return E_FILEEXISTS;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
    TShellMenuHooks h = GetShellMenuHooks();
    if (h.StartProgram) return h.StartProgram(program, args);
    if (!IsProgram(program)) return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return proc::SpawnDetached(argv);
}

HRESULT DropPathsOn(const std::string& osTarget, const std::vector<std::string>& paths, bool move) {
    if (paths.empty()) return E_INVALIDARG;
    if (IsDir(osTarget)) {
        TShellMenuHooks h = GetShellMenuHooks();
        std::unique_ptr<ICopyProgress> progress = h.BeginCopy ? h.BeginCopy() : nullptr;
        // What is handed over and where it goes are resolved now, before
        // the first copy: a later item is the one the user pointed at, not
        // what its name leads to once the earlier ones are done.
        TFd target(::open(osTarget.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (target.fd < 0) return E_ACCESSDENIED;
        // A folder that was shown (pasted on from its menu) is that folder.
        TNotedItem shown;
        struct stat tst;
        if (HandedItemNote(osTarget, shown) && shown.type == S_IFDIR &&
            (::fstat(target.fd, &tst) != 0 || tst.st_dev != shown.dev || tst.st_ino != shown.ino))
            return E_CHANGED;
        // An item noted where it was shown (cut, copied, dragged) is
        // that item or nothing: a name that leads elsewhere now is refused.
        std::vector<THeldItem> items(paths.size());
        std::vector<bool> changed(paths.size(), false);
        for (size_t i = 0; i < paths.size(); ++i) {
            TNotedItem noted;
            if (HandedItemNote(paths[i], noted)) changed[i] = !items[i].HoldNoted(paths[i], noted);
            else items[i].Hold(paths[i]);
        }
        TCopyRun run;
        run.progress = progress.get();
        if (progress && !CountRun(paths, osTarget, move, run)) return S_FALSE;
        HRESULT result = S_OK;
        for (size_t i = 0; i < items.size(); ++i) {
            const THeldItem& item = items[i];
            if (changed[i]) {
                result = E_CHANGED;
                continue;
            }
            const HRESULT r = CopyIntoRun(item, target.fd, osTarget, move, nullptr, run);
            if (FAILED(r)) result = result == E_CHANGED || r == E_CHANGED ? E_CHANGED : E_FAIL;
            if (run.stopped) return FAILED(result) ? result : S_FALSE;
        }
        return result;
    }
    // A program is never started by a paste or a drop: only a Send To
    // entry, which the user placed there to be run, starts one.
    return E_INVALIDARG;
}

}  // namespace shell
