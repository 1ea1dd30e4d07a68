// Item IDs, names, paths and subfolder probes of the shell namespace.
#include "shellns.h"
#include "shellns_internal.h"

#include "sjis.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace shell {
namespace internal {

namespace {
std::atomic<bool> noReplaceRefused{false};
}  // namespace

int RenameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to) {
    long r = -1;
    if (noReplaceRefused.load()) errno = EINVAL;
    else r = ::syscall(SYS_renameat2, fromDir, from, toDir, to, 1 /* RENAME_NOREPLACE */);
    if (r == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // The file system cannot refuse a taken name in the rename itself (FUSE,
    // NFS): the new name is claimed by a call that fails on a taken name,
    // never looked at first and then replaced.
    struct stat st;
    if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        // A second name for the file (or link), then the old one goes.
        if (::linkat(fromDir, from, toDir, to, 0) != 0) return -1;
        if (::unlinkat(fromDir, from, 0) != 0) {
            const int e = errno;
            ::unlinkat(toDir, to, 0);
            errno = e;
            return -1;
        }
        return 0;
    }
    // A folder takes the place of an empty one claimed for it: a rename
    // replaces an empty folder only, and this one is ours.
    if (::mkdirat(toDir, to, 0700) != 0) return -1;
    if (::renameat(fromDir, from, toDir, to) != 0) {
        const int e = errno;
        ::unlinkat(toDir, to, AT_REMOVEDIR);
        errno = e == ENOTEMPTY ? EEXIST : e;
        return -1;
    }
    return 0;
}

bool ValidFileName(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

bool ReadItem(LPCITEMIDLIST list, TItem& out) {
    if (!list || PidlItemCount(list) == 0) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(list);
    uint16_t cb = ItemCount(list);
    if (cb < ItemHeader + 1 || p[cb - 1] != 0) return false;
    out.kind = p[2];
    out.flags = p[3];
    out.name.assign(reinterpret_cast<const char*>(p + ItemHeader), cb - ItemHeader - 1);
    if (out.name.find('\0') != std::string::npos) return false;
    switch (out.kind) {
        case KindComputer:
        case KindHome: return out.name.empty();
        case KindVolume: return !out.name.empty() && out.name[0] == '/';
        case KindFile: return ValidFileName(out.name);
        default: return false;
    }
}

LPITEMIDLIST MakeItem(uint8_t kind, uint8_t flags, const std::string& name) {
    size_t cb = ItemHeader + name.size() + 1;
    if (cb > 0xFFFF) return nullptr;
    LPITEMIDLIST r = AllocPidl(cb + 2);
    if (!r) return nullptr;
    uint8_t* p = reinterpret_cast<uint8_t*>(r);
    SetItemCount(r, static_cast<uint16_t>(cb));
    p[2] = kind;
    p[3] = flags;
    std::memcpy(p + ItemHeader, name.data(), name.size());
    return r;
}

// ---------------------------------------------------------------------------
// Names and paths.

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool ToSjisName(const std::string& utf8, std::string& out) {
    if (IsAscii(utf8)) {
        out = utf8;
        return true;
    }
    std::string s;
    if (!sjis::FromUtf8(utf8, s)) return false;
    if (sjis::ToUtf8(s) != utf8) return false;
    out = s;
    return true;
}

bool FromSjisName(const std::string& s, std::string& utf8) {
    if (IsAscii(s)) {
        utf8 = s;
        return true;
    }
    std::string u = sjis::ToUtf8(s);
    std::string back;
    if (!sjis::FromUtf8(u, back) || back != s) return false;
    utf8 = u;
    return true;
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string NormalizePath(const std::string& p) {
    if (p.empty() || p[0] != '/') return std::string();
    std::vector<std::string> parts;
    std::stringstream ss(p);
    std::string part;
    while (std::getline(ss, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& s : parts) out += "/" + s;
    return out.empty() ? "/" : out;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool Under(const std::string& path, const std::string& dir) {
    return path == dir || path.compare(0, dir.size() + 1, dir + "/") == 0;
}

bool MaySubfolders(nlink_t links, bool countsSubfolders) {
    if (links > 2) return true;
    return !(links == 2 && countsSubfolders);
}

bool CountingFileSystem(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:       // ext2, ext3, ext4
        case 0x58465342:   // xfs
        case 0x01021994:   // tmpfs
        case 0xF2F52010:   // f2fs
        case 0x52654973:   // reiserfs
        case 0x3153464A:   // jfs
        case 0x3434:       // nilfs
            return true;
        default: return false;
    }
}

// How many entries of a folder are looked at for a link to a folder.
constexpr int LinkPeekEntries = 256;

TFolderStamp StampOf(const struct stat& st) {
    TFolderStamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

namespace {

// The folders known to hold nothing a link to a folder could be: an open
// table of fixed size (ino 0 marks a free slot), emptied when 7/8 full.
class TWithoutLinks {
public:
    bool Has(const TFolderStamp& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.empty() || s.ino == 0) return false;
        for (size_t i = Slot(s);; i = (i + 1) & (Slots - 1)) {
            if (slots_[i].ino == 0) return false;
            if (slots_[i] == s) return true;
        }
    }
    void Add(const TFolderStamp& s) {
        if (s.ino == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.empty() || count_ >= Slots / 8 * 7) {
            slots_.assign(Slots, TFolderStamp());
            count_ = 0;
        }
        for (size_t i = Slot(s);; i = (i + 1) & (Slots - 1)) {
            if (slots_[i] == s) return;
            if (slots_[i].ino == 0) {
                slots_[i] = s;
                ++count_;
                return;
            }
        }
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<TFolderStamp>().swap(slots_);
        count_ = 0;
    }

private:
    static constexpr size_t Slots = size_t(1) << 16;
    static size_t Slot(const TFolderStamp& s) {
        uint64_t h = static_cast<uint64_t>(s.ino) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(s.dev) + 0x7F4A7C15ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(s.modified) * 0xBF58476D1CE4E5B9ull;
        h ^= static_cast<uint64_t>(s.changed) * 0x94D049BB133111EBull;
        return static_cast<size_t>(h ^ (h >> 31)) & (Slots - 1);
    }
    std::mutex mutex_;
    std::vector<TFolderStamp> slots_;
    size_t count_ = 0;
};

TWithoutLinks& WithoutLinks() {
    static TWithoutLinks* table = new TWithoutLinks;  // outlives every thread that lists
    return *table;
}

// Whether both times of a stamp lie more than a few seconds back: a later
// change cannot leave the same times.
bool Settled(const TFolderStamp& s) {
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const int64_t limit = (static_cast<int64_t>(now.tv_sec) - 2) * 1000000000;
    return s.modified < limit && s.changed < limit;
}

}  // namespace

bool KnownWithoutLinks(const TFolderStamp& stamp) { return WithoutLinks().Has(stamp); }

void NoteWithoutLinks(const TFolderStamp& stamp) {
    if (Settled(stamp)) WithoutLinks().Add(stamp);
}

void ForgetFoldersWithoutLinks() { WithoutLinks().Clear(); }

bool LinkedSubfolderIn(int at, const char* path, bool oneRead, const TFolderStamp* seen) {
    if (seen && KnownWithoutLinks(*seen)) return false;
    const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The stamp of what is read, taken before the read: a change after it
    // gives the folder other times.  The caller's own stat serves where the
    // folder read is the one it looked at ("." names its inode).
    struct stat opened;
    bool stamped = false;
    TFolderStamp stamp;
    if (seen) {
        stamp = *seen;
    } else if (::fstat(fd, &opened) == 0) {
        stamp = StampOf(opened);
        stamped = true;
    }
    alignas(8) char buf[8192];
    bool found = false;
    bool mayLink = false;   // an entry was seen that may be a link to a folder
    bool whole = false;     // the folder was read to its end
    int entries = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n == 0) whole = true;
        if (n <= 0) break;  // the end, or unreadable: nothing shown through a link
        for (long off = 0; off < n && !found;) {
            struct TEntry {
                uint64_t ino;
                int64_t next;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const TEntry* e = reinterpret_cast<const TEntry*>(buf + off);
            if (e->reclen == 0) break;
            off += e->reclen;
            if (std::strcmp(e->name, ".") == 0) {
                if (seen && e->ino == static_cast<uint64_t>(seen->ino)) stamped = true;
                continue;
            }
            if (std::strcmp(e->name, "..") == 0) continue;
            if (++entries > LinkPeekEntries) {
                found = true;  // not looked at to the end: it may
                break;
            }
            if (e->type != DT_LNK && e->type != DT_UNKNOWN && e->type != DT_DIR) continue;
            mayLink = true;
            struct stat st;
            if (::fstatat(fd, e->name, &st, 0) == 0 && S_ISDIR(st.st_mode)) found = true;
        }
        // The whole folder came in this read: no second call to learn so.
        if (found) break;
        if (oneRead) {
            whole = true;
            break;
        }
    }
    ::close(fd);
    if (!found && !mayLink && whole && stamped) NoteWithoutLinks(stamp);
    return found;
}

bool MaySubfoldersAt(nlink_t links, bool counts, int at, const char* path) {
    if (MaySubfolders(links, counts)) return true;
    return LinkedSubfolderIn(at, path, false);
}

bool ReadInOneGo(long fsType, off_t size) {
    // ext4 gives a folder of one block (never an indexed one) whole to
    // one read of a buffer that holds a block's entries (at most 341,
    // 24 bytes each as read).
    return static_cast<unsigned long>(fsType) == 0xEF53 && size > 0 && size <= 4096;
}

bool EmptyBySize(long fsType, off_t size) {
    switch (static_cast<unsigned long>(fsType)) {
        case 0x01021994: return size <= 40;  // tmpfs
        case 0x58465342: return size <= 6;   // xfs
        default: return false;
    }
}

bool HasSubfolder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return MaySubfoldersAt(st.st_nlink, LinkCountTellsSubfolders(path), AT_FDCWD, path.c_str());
}

bool LinkLoopsBack(const std::string& link) {
    char target[PATH_MAX];
    if (!::realpath(link.c_str(), target)) return false;
    std::string t = target;
    if (t == "/") return true;
    std::string holder = link;
    for (;;) {
        size_t slash = holder.rfind('/');
        if (slash == std::string::npos) return false;
        holder = slash == 0 ? std::string("/") : holder.substr(0, slash);
        char here[PATH_MAX];
        if (::realpath(holder.c_str(), here) && Under(here, t)) return true;
        if (holder == "/") return false;
    }
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Configuration.

std::mutex& ConfigMutex() {
    static std::mutex m;
    return m;
}

TNamespaceConfig& Config() {
    static TNamespaceConfig config = DefaultNamespaceConfig();
    return config;
}

std::string DesktopItemsDir(const TNamespaceConfig& c) {
    if (c.desktop.empty() || c.desktop == c.home || !IsDir(c.desktop)) return std::string();
    return c.desktop;
}

std::string DesktopPath(const TNamespaceConfig& c) {
    return DesktopItemsDir(c).empty() ? c.home : c.desktop;
}

std::string VolumeOf(const std::string& path, const std::vector<std::string>& volumes) {
    std::string best;
    for (const auto& v : volumes) {
        if ((v == "/" || Under(path, v)) && v.size() > best.size()) best = v;
    }
    return best;
}

// ---------------------------------------------------------------------------
// Paths as the menu commands see them.

bool IsProgram(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string StripSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string BaseName(const std::string& p) {
    std::string s = StripSlash(p);
    size_t i = s.rfind('/');
    return i == std::string::npos ? s : s.substr(i + 1);
}

std::string DirName(const std::string& p) {
    std::string s = StripSlash(p);
    size_t i = s.rfind('/');
    if (i == std::string::npos) return ".";
    return i == 0 ? "/" : s.substr(0, i);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsMountPoint(const std::string& path) {
    std::string p = StripSlash(path);
    if (p == "/") return true;
    struct stat a, b;
    if (::lstat(p.c_str(), &a) != 0 || ::stat(DirName(p).c_str(), &b) != 0) return false;
    if (!S_ISDIR(a.st_mode)) return false;
    if (a.st_dev != b.st_dev) return true;
    // A bind mount of the same file system: a mount of its own all the same.
    struct statx x {}, y {};
    if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &x) != 0 ||
        ::statx(AT_FDCWD, DirName(p).c_str(), 0, STATX_MNT_ID, &y) != 0)
        return false;
    return (x.stx_mask & STATX_MNT_ID) && (y.stx_mask & STATX_MNT_ID) && x.stx_mnt_id != y.stx_mnt_id;
}

bool CanLeave(const std::string& path) {
    return Exists(path) && !IsMountPoint(path) && ::access(DirName(path).c_str(), W_OK) == 0;
}

}  // namespace internal

void SetNoReplaceRefused(bool refused) { internal::noReplaceRefused.store(refused); }

}  // namespace shell
