#include "roster.h"

#include "commatext.h"
#include "sjis.h"
#include "scramble.h"
#include "textfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::string TooManyLearnersMessage(const std::string& file) {
    return file + "\r\r" + sjis::L("名簿の人数が多すぎます（") + std::to_string(kMaxRosterLearners) +
           sjis::L(" 人まで）。") + "\r" + sjis::L("名簿は読み込みませんでした。");
}

// Whether a roster without a byte-order mark is UTF-8, told by all its IDs
// and names at once (sjis::ReadsAsUtf8), so that a name is read the way
// its whole file means it.  A scrambled password is no text and tells
// nothing, except in a file that a tool converted whole (convertedPassword
// finds such a field there): that file is UTF-8.
bool RosterReadsAsUtf8(const std::vector<RosterEntry>& entries,
                       const std::function<bool(const std::string&, std::string&)>& convertedPassword) {
    std::string text;  // the IDs and names beyond ASCII, one a line
    bool convertedSeen = false;
    for (const auto& e : entries) {
        for (const std::string* field : {&e.id, &e.name}) {
            bool ascii = true;
            for (unsigned char c : *field)
                if (c >= 0x80) ascii = false;
            if (ascii) continue;
            if (!sjis::IsWellFormedUtf8(*field)) return false;
            text += *field;
            text += '\n';
        }
        std::string ignored;
        if (!convertedSeen && convertedPassword(e.password, ignored)) convertedSeen = true;
    }
    if (!sjis::IsUtf8BeyondAscii(text)) return false;
    return convertedSeen || sjis::ReadsAsUtf8(text);
}

}  // namespace

std::string TooManyLearnersToStore(size_t count) {
    return sjis::L("名簿の人数が多すぎます（") + std::to_string(count) + sjis::L(" 人）。") + "\r" +
           sjis::L("名簿に入れられるのは ") + std::to_string(kMaxRosterLearners) + sjis::L(" 人までです。");
}

std::string RosterStoreProblem(const std::vector<RosterEntry>& entries) {
    if (entries.size() > kMaxRosterLearners) return TooManyLearnersToStore(entries.size());
    // Each line is its three fields quoted, two commas and CR LF; the
    // scrambled password is as long as the password.
    uint64_t bytes = 0;
    for (const auto& e : entries) bytes += e.id.size() + e.name.size() + e.password.size() + 10;
    if (bytes <= textfile::kMaxReadBytes) return std::string();
    return sjis::L("名簿が大きすぎます（") + std::to_string(bytes) + sjis::L(" バイト）。") + "\r" +
           sjis::L("名簿ファイルは ") + std::to_string(textfile::kMaxReadBytes) + sjis::L(" バイト (") +
           std::to_string(textfile::kMaxReadBytes >> 20) + sjis::L(" MiB) までです。名前を短くするか、人数を減らしてください。");
}

bool ParseRoster(std::string bytes, std::vector<RosterEntry>& entries, std::string& message,
                 const std::string& file) {
    entries.clear();
    message.clear();
    sjis::TOutsideText text;
    if (sjis::LooksUtf16(bytes)) {
        text.Status = sjis::TOutsideText::Utf16;
        message = sjis::OutsideTextMessage(text, file);
        return false;
    }
    // A roster this system wrote (its seal matches) is Shift-JIS, whatever
    // its bytes would also be: it reads back as written.
    const bool ours = RosterSealOf(bytes) == TRosterSeal::Whole;
    const bool mark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (mark) bytes.erase(0, 3);
    // The fields are taken as they stand first: the password field holds
    // scrambled bytes, never text, and is never converted.  The line of
    // each learner is kept to name it should its text be refused.
    bool tooMany = false;
    std::vector<size_t> lineOf;
    size_t line = 0;
    textfile::ForEachLineBefore(bytes, '\x1A', [&](size_t b, size_t e) {
        ++line;
        if (b == e) return true;  // an empty line is no learner
        // Split where it lies: a line may be as long as the file.
        std::vector<std::string> f = commatext::Split(std::string_view(bytes).substr(b, e - b), 3);
        if (f.empty()) return true;
        if (entries.size() >= kMaxRosterLearners) {
            tooMany = true;
            return false;
        }
        f.resize(3);
        entries.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2])});
        lineOf.push_back(line);
        return true;
    });
    if (tooMany) {
        std::vector<RosterEntry>().swap(entries);
        message = TooManyLearnersMessage(file);
        return false;
    }
    // A password is digits and letters, scrambled.  One that is not, but
    // becomes one from UTF-8, went through a tool that turned the whole
    // file into UTF-8: it is the one field ever converted back, and then
    // only so.  This system never writes such a field.
    const auto isPassword = [](const std::string& scrambled) {
        return RosterFieldFault({"", "", Scramble(scrambled, "decode")}) < 0;
    };
    const auto convertedPassword = [&](const std::string& raw, std::string& out) {
        return !isPassword(raw) && sjis::IsUtf8BeyondAscii(raw) && sjis::FromUtf8(raw, out) && isPassword(out);
    };
    const bool utf8 = mark || (!ours && RosterReadsAsUtf8(entries, convertedPassword));
    for (auto& e : entries) {
        std::string back;
        if (utf8 && convertedPassword(e.password, back)) e.password.swap(back);
        e.password = Scramble(e.password, "decode");
    }
    if (!utf8) return true;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string id, name;
        if (!sjis::FromUtf8(entries[i].id, id) || !sjis::FromUtf8(entries[i].name, name)) {
            text.Status = sjis::TOutsideText::NoShiftJis;
            text.Line = lineOf[i];
            std::vector<RosterEntry>().swap(entries);
            message = sjis::OutsideTextMessage(text, file);
            return false;
        }
        entries[i].id = std::move(id);
        entries[i].name = std::move(name);
    }
    return true;
}

std::vector<RosterEntry> ParseRoster(const std::string& bytes) {
    std::vector<RosterEntry> entries;
    std::string message;
    ParseRoster(bytes, entries, message);
    return entries;
}

std::string FormatRosterLine(const RosterEntry& e) {
    return commatext::JoinQuoted({e.id, e.name, Scramble(e.password, "encode")});
}

std::string FormatRoster(const std::vector<RosterEntry>& entries) {
    std::string out;
    for (const auto& e : entries) {
        out += FormatRosterLine(e);
        out += "\r\n";
    }
    return out;
}

std::string RosterLockPath(const std::string& path) { return path + ".lock"; }

namespace {

using Clock = std::chrono::steady_clock;

// How long a reader waits for a rewrite in place that it sees under way.
constexpr int RosterRewriteWaitMs = 3000;
// A saved change is looked for in the file this long (and up to as long
// again, at random) after the save: a writer that read the roster before
// this one replaced it, and replaces it after, does so within a moment of
// its own last look at the file.
constexpr int RosterVerifyPauseMs = 40;

uint32_t Crc32(const std::string& bytes, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const char kSealTag[] = "RZSEAL1 ";

// The tail a rewrite in place puts after the roster: the end-of-file byte
// (readers stop there), then the length and check sum of all before it.
std::string RosterSeal(const std::string& roster) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(roster, roster.size())));
    return "\x1A" + std::string(kSealTag) + std::to_string(roster.size()) + " " + crc + "\r\n";
}

}  // namespace

TRosterSeal RosterSealOf(const std::string& bytes) {
    const size_t eof = bytes.find('\x1A');
    if (eof == std::string::npos) return TRosterSeal::None;
    const size_t tag = sizeof kSealTag - 1;
    const std::string after = bytes.substr(eof + 1, tag + 30);
    // Anything but the seal's beginning after the end of file is no seal
    // (a file ended by the byte, as old editors did); the seal's beginning
    // cut short is one written halfway.
    if (after.compare(0, std::min(after.size(), tag), kSealTag, std::min(after.size(), tag)) != 0 || after.empty())
        return TRosterSeal::None;
    unsigned long long length = 0;
    unsigned crc = 0;
    int used = 0;
    if (after.size() < tag ||
        std::sscanf(after.c_str() + tag, "%20llu %8x\r\n%n", &length, &crc, &used) != 2 || used == 0)
        return TRosterSeal::Unfinished;
    return length == eof && crc == Crc32(bytes, eof) ? TRosterSeal::Whole : TRosterSeal::Unfinished;
}

std::string RosterSealForTest(const std::string& roster) { return RosterSeal(roster); }

namespace {

const char kStashTag[] = "RZSTASH2 ";
constexpr size_t kStashStateAt = sizeof kStashTag - 1;  // 'P': a rewrite in progress

// The roster's lock file opened with mode (never a link, FIFO, folder...,
// nor a second name of another file, such as the roster itself); -1 when
// there is none to be had.
int OpenLockFile(const std::string& path, int mode) {
    const int fd = ::open(textfile::OsPath(RosterLockPath(path)).c_str(),
                          mode | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a lock file of status st is one every account may keep a rewrite
// in (see StashRewrite): a plain file of one name, open to all.
bool StashForAll(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 0666) == 0666;
}

bool WriteWholeAt(int fd, const std::string& all) {
    size_t put = 0;
    while (put < all.size()) {
        const ssize_t n = ::pwrite(fd, all.data() + put, all.size() - put, static_cast<off_t>(put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<size_t>(n);
    }
    return true;
}

// Keeps the whole bytes of a rewrite in place of the roster at path in its
// lock file (a plain file that every writer may write), marked as in
// progress, behind a line of their length, check sum and the roster file's
// device and inode, synced before the rewrite changes a byte; once the
// roster is whole again the mark is cleared (ClearStash).  So the lock file
// is the record of a rewrite under way: should the writer die halfway, a
// reader finishes the rewrite from it (CompleteFromStash).  Where the lock
// file is no place any account may keep it, the rewrite goes on without:
// its seal, written first, makes a roster it leaves unfinished refused.
// Where it is such a place and the bytes cannot be kept there (a full
// disk), false: the rewrite does not begin.
bool StashRewrite(const std::string& path, const std::string& bytes) {
    struct stat roster {}, lock {};
    const bool forAll = ::lstat(textfile::OsPath(RosterLockPath(path)).c_str(), &lock) == 0 && StashForAll(lock);
    const int fd = OpenLockFile(path, O_RDWR);
    if (fd < 0) return !forAll;
    if (::stat(textfile::OsPath(path).c_str(), &roster) != 0) {
        ::close(fd);
        return false;
    }
    char head[96];
    std::snprintf(head, sizeof head, "P %zu %08x %llu %llu\n", bytes.size(),
                  static_cast<unsigned>(Crc32(bytes, bytes.size())), static_cast<unsigned long long>(roster.st_dev),
                  static_cast<unsigned long long>(roster.st_ino));
    const std::string all = kStashTag + std::string(head) + bytes;
    const bool ok = ::ftruncate(fd, 0) == 0 && WriteWholeAt(fd, all) && ::fsync(fd) == 0;
    if (!ok) (void)!::ftruncate(fd, 0);
    ::close(fd);
    return ok || !forAll;
}

// Clears the record of a rewrite in place once the roster is whole.
void ClearStash(const std::string& path) {
    const int fd = OpenLockFile(path, O_RDWR);
    if (fd < 0) return;
    if (::ftruncate(fd, 0) == 0) ::fsync(fd);
    ::close(fd);
}

// What the lock file says of a rewrite in place of the roster at path.
struct TStash {
    bool inProgress = false;  // a rewrite of this very file (device and inode) is under way or was cut short
    bool forAll = false;      // the lock file is one every writer keeps its rewrites in
    std::string bytes;        // the rewrite's whole bytes, their check sum held
};

TStash ReadStash(const std::string& path) {
    TStash out;
    const int fd = OpenLockFile(path, O_RDONLY);
    if (fd < 0) return out;
    struct stat st {}, roster {};
    std::string stash;
    bool ok = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) <= textfile::kMaxReadBytes + 128;
    out.forAll = ok && StashForAll(st);
    if (ok) {
        stash.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < stash.size()) {
            const ssize_t n = ::pread(fd, &stash[got], stash.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // The record of an older version, which it never cleared: a roster
    // whose seal does not match may be one it left unfinished.
    if (stash.compare(0, 9, "RZSTASH1 ") == 0) out.forAll = false;
    const size_t head = stash.find('\n');
    if (!ok || stash.compare(0, kStashStateAt, kStashTag) != 0 || head == std::string::npos || head > 96 ||
        stash.size() <= kStashStateAt || stash[kStashStateAt] != 'P')
        return out;
    unsigned long long size = 0, dev = 0, ino = 0;
    unsigned crc = 0;
    if (std::sscanf(stash.c_str() + kStashStateAt + 1, "%20llu %8x %20llu %20llu", &size, &crc, &dev, &ino) != 4)
        return out;
    // A stash cut short was never the record of a change: the roster is
    // changed only once it is whole and synced.  One of another file (the
    // roster since replaced whole) tells nothing of this one.
    std::string bytes = stash.substr(head + 1);
    if (bytes.size() != size || Crc32(bytes, bytes.size()) != crc) return out;
    if (::stat(textfile::OsPath(path).c_str(), &roster) != 0 || uint64_t(roster.st_dev) != dev ||
        uint64_t(roster.st_ino) != ino)
        return out;
    out.inProgress = true;
    out.bytes.swap(bytes);
    return out;
}

// Finishes the rewrite in place that its writer left in progress (torn:
// the roster's bytes as read) from the bytes it kept, over the file only
// while it still holds torn: true, with torn then the whole roster.
bool CompleteFromStash(const std::string& path, std::string& torn, std::string& kept) {
    textfile::TReplaceBase base;
    base.check = true;
    base.existed = true;
    base.bytes = torn;
    base.afterInPlace = [&](const std::string* unfinished) {
        if (!unfinished) ClearStash(path);
    };
    // Under the rewrite's lock even where nothing is left to write, so that
    // the record cleared is this rewrite's, never a later writer's.
    if (textfile::RewriteFileInPlace(path, kept, base) != textfile::TReplaced::Done) return false;
    torn.swap(kept);
    return true;
}

}  // namespace

namespace {

// Makes the lock file with a mode that every account may open, so that no
// other account ever finds it with the creator's narrower mode: it is made
// under a temporary name, opened up, then linked into place (never over a
// lock file that another writer made meanwhile).
// Returns false when the folder lets no lock file be made.
bool CreateLockFile(const std::string& os) {
    std::string tmpl = textfile::ExtractFilePath(os) + "." + textfile::ExtractFileName(os) + ".XXXXXX.tmp";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0) return false;
    const bool open = ::fchmod(fd, 0666) == 0;
    ::close(fd);
    if (!open || ::link(buf.data(), os.c_str()) != 0) {
        // A file system without hard links: a plain create, opened up at once.
        int made = ::open(os.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (made >= 0) {
            ::fchmod(made, 0666);
            ::close(made);
        }
    }
    ::unlink(buf.data());
    textfile::SweepStaleTemps(os);
    return true;
}

// An exclusive fcntl lock on the lock file, held while the object lives: it
// also works between computers on a shared folder whose file system passes
// such locks on.  It keeps the saves of those who have it in turn; a save
// that cannot have it goes on all the same and is kept whole by the
// re-reading before and after its write (UpdateRosterFile).  The lock file
// is writable for every account that shares the folder, whatever the
// creator's umask, since a lock file that only its creator may open would
// lock all others out.
class RosterLock {
public:
    RosterLock(const std::string& lockPath, Clock::time_point deadline) {
        const std::string os = textfile::OsPath(lockPath);
        // The lock file is in a folder that learners may write: whatever
        // they put there (a FIFO, a folder, a link) is opened without
        // waiting and, being no plain file, taken as no lock at all.
        const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        for (;;) {
            fd_ = ::open(os.c_str(), O_RDWR | flags);
            if (fd_ >= 0) break;
            if (errno == ENOENT) {
                if (!CreateLockFile(os)) return;
                fd_ = ::open(os.c_str(), O_RDWR | flags);
                if (fd_ >= 0) break;
            }
            // Made by another account with a narrower mode (and being
            // opened up), or not to be made at all: try until the deadline.
            if (errno != EACCES && errno != ENOENT) return;
            if (Clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Nor is a second name of another file (the roster itself, made
        // the lock file by a hard link) any lock.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666)
            ::fchmod(fd_, (st.st_mode & 07777) | 0666);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        for (;;) {
            if (::fcntl(fd_, F_SETLK, &fl) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EACCES && errno != EAGAIN && errno != EINTR) return;
            if (Clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~RosterLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    RosterLock(const RosterLock&) = delete;
    RosterLock& operator=(const RosterLock&) = delete;
    bool Locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// How a read of the roster's bytes ended.
enum class TRosterRead { Whole, Missing, Unreadable, Unfinished };

// The roster's bytes as one writer left them.  A file replaced whole
// (renamed over) is read whole by any one read.  A rewrite in place is
// recorded in the lock file as in progress (StashRewrite) before its first
// byte changes and cleared once the file is whole: a reader that finds the
// record while the writer is at it (textfile::IsBeingRewritten) reads again,
// RosterRewriteWaitMs at most, then refuses the roster; one whose writer is
// gone finishes the rewrite from the record, whatever the file shows.  No
// record: the file was not left torn by a rewrite that kept one, and is
// read as it is (a seal that does not match is bytes after the end of file,
// as a hand edit leaves them) -- except where the lock file is no place
// every writer could keep the record: a rewrite there writes its seal first
// and the roster from its end towards its start, so an unmatched seal is
// one cut short, refused once it reads the same twice with no writer at
// it.  An unsealed file read while a rewrite in place is under way (one by
// a program that wrote no seal) is waited for the same way.
TRosterRead ReadWholeRoster(const std::string& path, std::string& bytes) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(RosterRewriteWaitMs);
    std::mt19937 rng(std::random_device{}());
    // The last unfinished read, by its size and check sum (a copy would
    // double what a reader of the largest roster holds).
    std::pair<size_t, uint32_t> lastUnfinished{0, 0};
    bool haveUnfinished = false;
    for (;;) {
        if (!textfile::ReadFileBytes(path, bytes)) {
            bytes.clear();
            struct stat st {};
            const bool missing = ::lstat(textfile::OsPath(path).c_str(), &st) != 0 && errno == ENOENT;
            return missing ? TRosterRead::Missing : TRosterRead::Unreadable;
        }
        TStash stash = ReadStash(path);
        const bool rewriting = textfile::IsBeingRewritten(path);
        if (stash.inProgress) {
            // Its writer gone: finished here (or refused where it cannot be).
            if (!rewriting && CompleteFromStash(path, bytes, stash.bytes)) return TRosterRead::Whole;
            haveUnfinished = false;
        } else {
            const TRosterSeal seal = RosterSealOf(bytes);
            if (seal == TRosterSeal::Whole) return TRosterRead::Whole;
            if (!rewriting && (seal == TRosterSeal::None || stash.forAll)) return TRosterRead::Whole;
            if (!rewriting) {
                const std::pair<size_t, uint32_t> read{bytes.size(), Crc32(bytes, bytes.size())};
                if (haveUnfinished && read == lastUnfinished) break;
                lastUnfinished = read;
                haveUnfinished = true;
            } else {
                haveUnfinished = false;
            }
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 10));
    }
    bytes.clear();
    return TRosterRead::Unfinished;
}

// Why the roster at path, there but not read, could not be: a message
// naming the file and the reason, lines separated by CR.  Empty when there
// is no file at all.
std::string UnreadableRosterMessage(const std::string& path, TRosterRead how) {
    const std::string os = textfile::OsPath(path);
    struct stat st {};
    if (::lstat(os.c_str(), &st) != 0 && errno == ENOENT) return std::string();
    std::string reason;
    if (how == TRosterRead::Unfinished)
        reason = "名簿ファイルの書き換えが途中で終わっています（書き込んでいたプログラムが止まりました）。";
    else if (::stat(os.c_str(), &st) != 0)
        reason = errno == EACCES ? "名簿ファイルを読む許可 (permission) がありません。"
                                 : "名簿ファイルを開けません。";
    else if (S_ISDIR(st.st_mode))
        reason = "名簿ファイルの名前のものがフォルダーです。";
    else if (!S_ISREG(st.st_mode))
        reason = "名簿ファイルが普通のファイルではありません。";
    else if (::access(os.c_str(), R_OK) != 0)
        reason = "名簿ファイルを読む許可 (permission) がありません。";
    else if (uint64_t(st.st_size) > textfile::kMaxReadBytes)
        reason = "名簿ファイルが大きすぎます。";
    else
        reason = "名簿ファイルを読めません（読み込みに失敗したか、書き換えが終わりません）。";
    return path + "\r\r" + sjis::L(reason.c_str()) + "\r" +
           sjis::L("名簿を読めるようにするまで、だれもログインできません。");
}

}  // namespace

bool ReadRoster(const std::string& rosterPath, std::vector<RosterEntry>& entries, std::string* message) {
    // A roster shared through a link is read, and locked, where it lies.
    const std::string path = textfile::FollowLinks(rosterPath);
    std::string bytes, why;
    entries.clear();
    if (message) message->clear();
    const TRosterRead read = ReadWholeRoster(path, bytes);
    if (read != TRosterRead::Whole) {
        // A roster there but not read must stop the logins as a refused
        // one does: read as empty, every learner would count as new.
        if (message) *message = UnreadableRosterMessage(path, read);
        return false;
    }
    const bool ok = ParseRoster(std::move(bytes), entries, why, path);
    if (message) *message = why;
    return ok;
}

std::string RosterPermissionProblem(const std::string& path) {
    if (textfile::IsUnfollowedLink(path))
        return sjis::L("名簿ファイルは、たどれないリンク (symbolic link) なので、書き込みませんでした。") + "\r\r" + path +
               "\r\r" + sjis::L("別のアカウントが作ったリンクか、リンクが循環しています。") + "\r" +
               sjis::L("名簿のフォルダーの持ち主がリンクを作り直すか、リンクを消してください。");
    const std::string os = textfile::OsPath(path);
    const std::string folder = textfile::ExtractFilePath(path);
    struct stat st {};
    if (::stat(os.c_str(), &st) == 0) {
        if (::access(os.c_str(), W_OK) == 0) return std::string();
        return sjis::L("名簿ファイルに書き込む許可 (permission) がありません。") + "\r\r" + path + "\r\r" +
               sjis::L("名簿を共有するどのアカウントも書けるように、ファイルのモードを 0666 にしてください") +
               "\r" + sjis::L("（例: chmod 666 ruzozu.mib）。");
    }
    const std::string dir = textfile::OsPath(folder.empty() ? "./" : folder);
    if (::access(dir.c_str(), W_OK) == 0) return std::string();
    return sjis::L("名簿のフォルダーにファイルを作る許可 (permission) がありません。") + "\r\r" + folder +
           "\r\r" + sjis::L("共有するフォルダーのモードを 1777 にしてください（例: chmod 1777 フォルダー）。");
}

int RosterFieldFault(const RosterEntry& e) {
    const auto alnum = [](const std::string& s) {
        for (unsigned char c : s)
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
        return true;
    };
    if (!alnum(e.id)) return 0;
    for (unsigned char c : e.name)
        if (c == '"' || c < 0x20 || c == 0x7F) return 1;
    if (!alnum(e.password)) return 2;
    return -1;
}

namespace {

// The learners by ID (the first line of each ID).
std::map<std::string, const RosterEntry*> ById(const std::vector<RosterEntry>& entries) {
    std::map<std::string, const RosterEntry*> by;
    for (const auto& e : entries) by.emplace(e.id, &e);
    return by;
}

bool SameLearner(const RosterEntry* a, const RosterEntry* b) {
    if (!a || !b) return a == b;
    return a->name == b->name && a->password == b->password;
}

// Whether the change that turned before into after was lost from now: an
// ID it changed or removed that now stands exactly as it stood before the
// change, or one it added that does not stand as added.  A changed ID that
// now stands otherwise than before and after was changed again since, by a
// later save: that one holds.
bool ChangeLost(const std::vector<RosterEntry>& before, const std::vector<RosterEntry>& after,
                const std::vector<RosterEntry>& now) {
    const auto was = ById(before), is = ById(after), found = ById(now);
    const auto at = [](const std::map<std::string, const RosterEntry*>& m, const std::string& id) {
        const auto it = m.find(id);
        return it == m.end() ? nullptr : it->second;
    };
    const auto lost = [&](const std::string& id) {
        const RosterEntry* b = at(was, id);
        const RosterEntry* a = at(is, id);
        if (SameLearner(b, a)) return false;
        // A learner this change added must stand as added: another save
        // that added the same ID meanwhile never saw this one.
        if (!b) return !SameLearner(at(found, id), a);
        return SameLearner(at(found, id), b);
    };
    for (const auto& [id, e] : is)
        if (lost(id)) return true;
    for (const auto& [id, e] : was)
        if (!is.count(id) && lost(id)) return true;
    return false;
}

// The change of a save this one displaced (it landed between this save's
// last look and its replacement), by learner ID: what the ID held in the
// file this save had read (was), what the displaced save made of it
// (other) and what this save wrote (ours); null where the ID was not there.
struct TCarried {
    std::optional<RosterEntry> was, other, ours;
};
using TCarriedChanges = std::map<std::string, TCarried>;

std::optional<RosterEntry> EntryOf(const std::vector<RosterEntry>& entries, const std::string& id) {
    for (const auto& e : entries)
        if (e.id == id) return e;
    return std::nullopt;
}

bool SameOptional(const std::optional<RosterEntry>& a, const std::optional<RosterEntry>& b) {
    return SameLearner(a ? &*a : nullptr, b ? &*b : nullptr);
}

// Adds what the displaced file holds otherwise than the file this save read
// (three-way: was -> displaced), ID by ID, to carried: learners added or
// changed there.  A displaced file no reader would take carries nothing.
void CarryDisplaced(const std::vector<RosterEntry>& was, const std::vector<RosterEntry>& ours,
                    const std::string& displaced, TCarriedChanges& carried) {
    std::vector<RosterEntry> other;
    std::string ignored;
    if (displaced.empty() || !ParseRoster(std::string(displaced), other, ignored)) return;
    std::set<std::string> ids;
    for (const auto& e : was) ids.insert(e.id);
    for (const auto& e : other) ids.insert(e.id);
    for (const auto& id : ids) {
        TCarried c{EntryOf(was, id), EntryOf(other, id), EntryOf(ours, id)};
        // A learner missing from the displaced file is never carried as a
        // removal: that file may be one a stalled save wrote from an older
        // read, and taking its gaps for removals would drop learners that
        // other saves registered.  A save that removes a learner checks
        // afterwards that the removal holds and makes it again.
        if (!c.other) continue;
        if (!SameOptional(c.was, c.other)) carried[id] = std::move(c);
    }
}

// Puts the carried changes into entries (the file as it is now), each where
// the ID still stands as before the displaced save or as this save wrote it:
// one that a later save changed otherwise keeps that later change.
void ApplyCarried(const TCarriedChanges& carried, std::vector<RosterEntry>& entries) {
    for (const auto& [key, c] : carried) {
        const std::string& id = key;  // (a structured binding cannot be captured)
        const auto now = EntryOf(entries, id);
        if (SameOptional(now, c.other) || !(SameOptional(now, c.was) || SameOptional(now, c.ours))) continue;
        if (!c.other) {
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const RosterEntry& e) { return e.id == id; }),
                          entries.end());
            continue;
        }
        bool placed = false;
        for (auto& e : entries)
            if (e.id == id) {
                e = *c.other;
                placed = true;
            }
        if (!placed) entries.push_back(*c.other);
    }
}

// What the writer is told when its change did not land within its bound:
// other saves kept replacing the file (or it could not be read meanwhile).
std::string SaveNotLandedMessage(const std::string& path) {
    return path + "\r\r" + sjis::L("名簿を保存できませんでした（ほかのコンピューターの保存と重なりました）。") + "\r" +
           sjis::L("名簿は変えていません。もう一度やり直してください。");
}

// One try of an update: the roster read, changed and written, only over
// the file as read.  before and after receive the learners as read and as
// changed.
enum class TTry { Written, Unchanged, Retry, Failed, Refused };

// This save's own change as a try wrote it (one whose write displaced
// another save's, or one not found in the file afterwards): before and
// after that change.  The next try applies it again only where it is not
// in the file then: the save it met may have put it back already, and a
// change need not be idempotent (adding a learner twice adds two lines).
struct TLanded {
    bool set = false;
    std::vector<RosterEntry> before, after;
};

TTry TryUpdate(const std::string& path, const std::function<void(std::vector<RosterEntry>&)>& change,
               TCarriedChanges& carried, TLanded& landed, std::vector<RosterEntry>& before,
               std::vector<RosterEntry>& after, std::string& why) {
    std::string bytes;
    const TRosterRead read = ReadWholeRoster(path, bytes);
    // There but not read (or a rewrite unfinished): never written over.
    if (read == TRosterRead::Unreadable || read == TRosterRead::Unfinished) {
        why = UnreadableRosterMessage(path, read);
        return TTry::Failed;
    }
    textfile::TReplaceBase base;
    base.check = true;
    base.existed = read == TRosterRead::Whole;
    base.bytes = bytes;
    base.beforeInPlace = [&](const std::string& all) { return StashRewrite(path, all); };
    // A rewrite that could not put the old bytes back leaves its record
    // naming them: the next reader finishes the file as it was.
    base.afterInPlace = [&](const std::string* unfinished) {
        if (!unfinished) ClearStash(path);
        else StashRewrite(path, *unfinished);
    };
    before.clear();
    if (base.existed && !ParseRoster(std::move(bytes), before, why, path)) return TTry::Refused;
    after = before;
    // A save this one displaced before is kept: its change first, then
    // this save's own on top of it.
    ApplyCarried(carried, after);
    if (!landed.set || ChangeLost(landed.before, landed.after, before)) {
        change(after);
        landed.set = false;
    }
    why = RosterStoreProblem(after);
    // No reader would take it: the file stays as it is.
    if (!why.empty()) return TTry::Refused;
    // A file that holds these learners already, as written, needs no write.
    // Every roster written is sealed, however it is written: the seal marks
    // it as this system's, Shift-JIS (ParseRoster).
    const std::string data = FormatRoster(after);
    const std::string sealed = data + RosterSeal(data);
    if (base.existed && (sealed == base.bytes || data == base.bytes)) return TTry::Unchanged;
    base.markFrom = data.size();
    std::string displaced;
    base.displaced = &displaced;
    switch (textfile::ReplaceFile(path, sealed, base, textfile::TFlush::Sync)) {
    case textfile::TReplaced::Done: return TTry::Written;
    case textfile::TReplaced::Changed: return TTry::Retry;
    case textfile::TReplaced::Displaced:
        // Another save landed after the last look: this write replaced it.
        // Its change is merged back and written again.
        CarryDisplaced(before, after, displaced, carried);
        if (!landed.set) {
            landed.set = true;
            landed.before = before;
            landed.after = after;
        }
        return TTry::Retry;
    case textfile::TReplaced::Failed: break;
    }
    why = RosterPermissionProblem(path);
    if (why.empty())
        why = path + "\r\r" +
              sjis::L("名簿ファイルに書き込めませんでした（ディスクがいっぱいか、ほかのプログラムが書き換えています）。") +
              "\r" + sjis::L("名簿は変えていません。");
    return TTry::Failed;
}

}  // namespace

bool UpdateRosterFile(const std::string& rosterPath,
                      const std::function<void(std::vector<RosterEntry>&)>& change, int attempts,
                      std::string* why) {
    // A roster shared through a link is locked and replaced where it lies,
    // beside the lock file of every other computer's writer; the link stays.
    const std::string path = textfile::FollowLinks(rosterPath);
    if (why) why->clear();
    std::mt19937 rng(std::random_device{}());
    // The lock is waited for RosterLockWaitMs at most in all: any account's
    // process may hold it to stop the saves, so a save that cannot have it
    // goes on without it.  Not blindly: each write goes only over the file
    // as this save read it (the file is looked at again right before it is
    // replaced), and a moment after it the file is read again to see that
    // the change is there; where another save replaced it meanwhile, the
    // change is merged into what is there now and written again.  Saves
    // that keep meeting others (Retry) try again without counting an
    // attempt, up to RosterSaveBoundMs in all; failed writes count.
    const auto start = Clock::now();
    const auto lockDeadline = start + std::chrono::milliseconds(RosterLockWaitMs);
    const auto bound = start + std::chrono::milliseconds(RosterSaveBoundMs);
    std::string problem;
    int failed = 0;
    bool met = false;  // another save came between, the last time
    TCarriedChanges carried;  // changes of saves this one displaced
    TLanded landed;           // this save's change, written over another's
    while (failed < attempts && Clock::now() < bound) {
        std::vector<RosterEntry> before, after;
        TTry result;
        {
            RosterLock lock(RosterLockPath(path), lockDeadline);
            result = TryUpdate(path, change, carried, landed, before, after, problem);
        }
        if (result == TTry::Refused) {
            if (why) *why = problem;
            return false;
        }
        if (result == TTry::Unchanged) return true;
        met = result == TTry::Retry;
        if (result == TTry::Failed) ++failed;
        if (result == TTry::Written) {
            // The change must be found in the file a moment later.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(RosterVerifyPauseMs + rng() % RosterVerifyPauseMs));
            std::string bytes, ignored;
            std::vector<RosterEntry> now;
            const TRosterRead read = ReadWholeRoster(path, bytes);
            if (read == TRosterRead::Whole && ParseRoster(std::move(bytes), now, ignored) &&
                !ChangeLost(before, after, now) && !(landed.set && ChangeLost(landed.before, landed.after, now)))
                return true;
            met = true;
            // Lost to a save that replaced the file: merged anew.  That save
            // may yet put this change back itself (it merges what it
            // displaced), so the next try applies it only where it is still
            // missing then.
            if (!landed.set) {
                landed.set = true;
                landed.before = before;
                landed.after = after;
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 100));
    }
    if (why) *why = met ? SaveNotLandedMessage(path) : problem;
    return false;
}
