// Saves of many programs under several accounts into one shared roster or
// settings file at once, with the roster's lock free, held by another
// account or not to be had, and writers killed in the middle of a rewrite
// in place: no save reported done is missing afterwards, no read takes a
// file that is neither the old one nor the new one, and no read of a busy
// roster is refused.
#include "accounts.h"
#include "ini_text.h"
#include "roster.h"
#include "tempdir.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <algorithm>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace {

constexpr uid_t kAccounts[3] = {kWriters[0], kWriters[1], kMaker};

enum class TLockState { Free, HeldByAnother, Unusable };

std::string LockStateName(TLockState s) {
    return s == TLockState::Free ? "LockFree" : s == TLockState::HeldByAnother ? "LockHeld" : "LockUnusable";
}

// A folder of the given mode made by kMaker for the school group.
std::string SharedFolderIn(const TempDir& base, mode_t mode) {
    ::chmod(base.path().c_str(), 0755);
    const std::string dir = base / "shared/";
    ::mkdir(dir.c_str(), 0700);
    ::chown(dir.c_str(), kMaker, kGroup);
    ::chmod(dir.c_str(), mode);
    return dir;
}

// A file of kMaker's that everyone may write.
void MakeShared(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(textfile::WriteFileAtomic(path, bytes));
    ASSERT_EQ(0, ::chown(path.c_str(), kMaker, kGroup));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
}

// Results that child processes leave for the test: one slot each.
template <class T>
struct TShared {
    T* slots = nullptr;
    size_t count = 0;
    explicit TShared(size_t n) : count(n) {
        void* p = ::mmap(nullptr, sizeof(T) * n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        slots = p == MAP_FAILED ? nullptr : static_cast<T*>(p);
        for (size_t i = 0; slots && i < n; ++i) new (&slots[i]) T();
    }
    ~TShared() {
        if (slots) ::munmap(slots, sizeof(T) * count);
    }
};

// What one login process saved: its ID registered, then its password
// changed; the last password a save reported done (0: none).
struct TSaved {
    int lastDone = 0;
    int refused = 0;  // saves reported not done
};

// A slow share as a writer sees it, armed in a child process only: each
// write lands 4 KiB at a time, in order, and the process is killed once
// pagesLeft pages have landed (a write cut short by the kill keeps its first
// pages, not its last).  noRoom: reserving room fails as on a full disk.
std::atomic<long> pagesLeft{-1};
std::atomic<bool> noRoom{false};

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    using TPwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const TPwrite real = reinterpret_cast<TPwrite>(::dlsym(RTLD_NEXT, "pwrite"));
    if (pagesLeft.load() < 0) return real(fd, buf, n, off);
    size_t put = 0;
    while (put < n) {
        if (pagesLeft.fetch_sub(1) <= 0) ::raise(SIGKILL);
        const ssize_t r = real(fd, static_cast<const char*>(buf) + put, std::min<size_t>(4096, n - put),
                               off + static_cast<off_t>(put));
        if (r <= 0) return put ? static_cast<ssize_t>(put) : r;
        put += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(put);
}

extern "C" int fallocate(int fd, int mode, off_t off, off_t len) {
    using TFallocate = int (*)(int, int, off_t, off_t);
    static const TFallocate real = reinterpret_cast<TFallocate>(::dlsym(RTLD_NEXT, "fallocate"));
    if (!noRoom.load()) return real(fd, mode, off, len);
    errno = ENOSPC;
    return -1;
}

class LostUpdates : public ::testing::TestWithParam<std::tuple<mode_t, TLockState>> {};

// 30 logins at once, 10 under each of three accounts, each registering a
// new learner and then changing that learner's password (60 saves in about
// two seconds), while three more programs keep reading the roster: every
// save reported done is in the file afterwards, and no read was refused.
TEST_P(LostUpdates, ManyAccountsRegisterAndChangePasswordsAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    const auto [mode, lockState] = GetParam();
    TempDir base;
    const std::string dir = SharedFolderIn(base, mode);
    const std::string roster = dir + "ruzozu.mib";
    const std::string lock = RosterLockPath(roster);
    std::vector<RosterEntry> seed;
    for (int k = 0; k < 300; ++k) seed.push_back({"t" + std::to_string(k), "class " + std::to_string(k), "pw"});
    MakeShared(roster, FormatRoster(seed));
    pid_t holder = -1;
    if (lockState != TLockState::Free) {
        ASSERT_TRUE(textfile::WriteFileAtomic(lock, ""));
        ASSERT_EQ(0, ::chown(lock.c_str(), kStranger, kGroup));
        ASSERT_EQ(0, ::chmod(lock.c_str(), lockState == TLockState::Unusable ? 0644 : 0666));
        if (lockState == TLockState::HeldByAnother) {
            holder = HoldLockForever(kStranger, lock, F_RDLCK);
            ASSERT_GT(holder, 0);
        }
    }
    constexpr int kPerAccount = 10, kLogins = 3 * kPerAccount, kReaders = 3;
    TShared<TSaved> saved(kLogins);
    TShared<std::atomic<int>> refusedReads(kReaders + 1);
    ASSERT_NE(saved.slots, nullptr);
    ASSERT_NE(refusedReads.slots, nullptr);
    std::atomic<int>& writersDone = refusedReads.slots[kReaders];
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    const auto id = [](int n) { return "n" + std::to_string(n); };
    std::vector<pid_t> logins, readers;
    for (int n = 0; n < kLogins; ++n)
        logins.push_back(RunAs(kAccounts[n % 3], [&, n] {
            ::alarm(60);
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);  // all start at once
            TSaved& mine = saved.slots[n];
            // The 60 saves spread over two seconds: the file changes far
            // more often than a read takes.
            std::mt19937 rng(static_cast<unsigned>(n));
            for (int pw = 1; pw <= 2; ++pw) {
                std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1000));
                const std::string password = "p" + std::to_string(pw);
                const bool ok = UpdateRosterFile(roster, [&](std::vector<RosterEntry>& e) {
                    for (auto& l : e)
                        if (l.id == id(n)) {
                            l.password = password;
                            return;
                        }
                    if (pw == 1) e.push_back({id(n), "learner " + id(n), password});
                });
                if (!ok) {
                    ++mine.refused;
                    break;
                }
                mine.lastDone = pw;
            }
            return true;
        }));
    for (int r = 0; r < kReaders; ++r)
        readers.push_back(RunAs(kAccounts[r], [&, r] {
            ::alarm(60);
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);
            do {
                std::vector<RosterEntry> got;
                std::string message;
                if (!ReadRoster(roster, got, &message)) {
                    ++refusedReads.slots[r];
                    std::fprintf(stderr, "read refused: %s\n", message.c_str());
                }
            } while (writersDone.load() == 0);
            return true;
        }));
    ::close(go[0]);
    ::close(go[1]);  // go
    for (pid_t p : logins) EXPECT_TRUE(Succeeded(p));
    writersDone = 1;
    for (pid_t p : readers) EXPECT_TRUE(Succeeded(p));
    if (holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    std::vector<RosterEntry> got;
    std::string message;
    ASSERT_TRUE(ReadRoster(roster, got, &message)) << message;
    std::map<std::string, std::string> passwords;
    for (const auto& e : got) passwords.emplace(e.id, e.password);
    int lost = 0, refused = 0;
    for (int n = 0; n < kLogins; ++n) {
        const TSaved& s = saved.slots[n];
        refused += s.refused;
        if (s.lastDone == 0) continue;
        const auto it = passwords.find(id(n));
        if (it == passwords.end() || it->second != "p" + std::to_string(s.lastDone)) {
            ++lost;
            ADD_FAILURE() << id(n) << " saved with p" << s.lastDone << ", the file holds "
                          << (it == passwords.end() ? "no such learner" : it->second);
        }
    }
    EXPECT_EQ(lost, 0);
    for (int k = 0; k < 300; ++k) EXPECT_TRUE(passwords.count("t" + std::to_string(k))) << k;
    // Nobody keeps these saves from landing: they all do.
    EXPECT_EQ(refused, 0);
    for (int r = 0; r < kReaders; ++r) EXPECT_EQ(refusedReads.slots[r].load(), 0) << "reader " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LostUpdates,
    ::testing::Combine(::testing::Values(02775, 01777),
                       ::testing::Values(TLockState::Free, TLockState::HeldByAnother, TLockState::Unusable)),
    [](const ::testing::TestParamInfo<std::tuple<mode_t, TLockState>>& i) {
        return std::string(std::get<0>(i.param) == 02775 ? "Group" : "Sticky") + "_" +
               LockStateName(std::get<1>(i.param));
    });

// Twenty programs of two accounts save their settings into the teacher's
// settings file at once, in a sticky program folder (each rewrites the
// file in place): every key each one saved is there, and no stray byte.
TEST(ConcurrentSettings, EverySavedKeyStaysAndNoStrayBytes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    TempDir base;
    const std::string dir = SharedFolderIn(base, 01777);
    const std::string ini = dir + "ruzozu.ini";
    MakeShared(ini, "[Option]\r\nFullScreen=1\r\n");
    constexpr int kPrograms = 20, kKeys = 3;
    TShared<int> done(kPrograms);
    ASSERT_NE(done.slots, nullptr);
    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> programs;
    for (int n = 0; n < kPrograms; ++n)
        programs.push_back(RunAs(kWriters[n % 2], [&, n] {
            ::alarm(60);
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);
            for (int k = 0; k < kKeys; ++k) {
                TIniFile file(ini);
                if (!file.WriteString("Option", "P" + std::to_string(n) + "K" + std::to_string(k),
                                      std::string(10 + n, 'v')))
                    return false;
                done.slots[n] = k + 1;
            }
            return true;
        }));
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t p : programs) EXPECT_TRUE(Succeeded(p));
    const std::string bytes = Slurp(ini);
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << "stray NUL bytes";
    TIniFile file(ini);
    EXPECT_EQ(file.ReadString("Option", "FullScreen", ""), "1");
    for (int n = 0; n < kPrograms; ++n)
        for (int k = 0; k < done.slots[n]; ++k)
            EXPECT_EQ(file.ReadString("Option", "P" + std::to_string(n) + "K" + std::to_string(k), "lost"),
                      std::string(10 + n, 'v'));
    struct stat st {};
    ASSERT_EQ(0, ::stat(ini.c_str(), &st));
    EXPECT_EQ(st.st_uid, kMaker);  // rewritten in place, as the folder demands
}

// A writer killed at random instants of rewrites in place (slowed down
// halfway, as on a slow share): every read afterwards is the old roster or
// the new one, the rewrite finished from the bytes the writer kept in the
// lock file; where the lock file could not keep them (a learner put a FIFO
// in its place), a roster left unfinished is refused with a message, and
// no save writes over it.
TEST(KilledInPlaceRewrites, ReadAsOldNewOrRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    const auto learners = [](size_t nameLength) {
        std::vector<RosterEntry> e;
        for (int k = 0; k < 3000; ++k)
            e.push_back({"s" + std::to_string(k), std::string(nameLength, 'n'), "pw" + std::to_string(k)});
        return e;
    };
    const std::vector<RosterEntry> oldRoster = learners(2), newRoster = learners(20);
    const auto same = [](const std::vector<RosterEntry>& a, const std::vector<RosterEntry>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].password != b[i].password) return false;
        return true;
    };
    std::mt19937 rng(12345);
    for (const bool lockUsable : {true, false}) {
        SCOPED_TRACE(lockUsable ? "lock file usable" : "a FIFO for a lock file");
        TempDir base;
        const std::string dir = SharedFolderIn(base, 01777);
        const std::string roster = dir + "ruzozu.mib", lock = RosterLockPath(roster);
        // A learner's FIFO in the lock file's place keeps no bytes.
        if (lockUsable)
            ASSERT_TRUE(textfile::WriteFileAtomic(lock, ""));
        else
            ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0666));
        ASSERT_EQ(0, ::chown(lock.c_str(), kStranger, kGroup));
        ASSERT_EQ(0, ::chmod(lock.c_str(), 0666));
        int asBefore = 0, asSaved = 0, refused = 0;
        for (int run = 0; run < 16; ++run) {
            SCOPED_TRACE(run);
            // The file stays kMaker's: others rewrite it in place.  Every
            // other run goes from the new roster back to the old one (the
            // file then shrinks).
            const bool growing = run % 2 == 0;
            MakeShared(roster, FormatRoster(growing ? oldRoster : newRoster));
            int halfway[2];
            ASSERT_EQ(0, ::pipe(halfway));
            const pid_t writer = RunAs(kWriters[0], [&]() -> bool {
                ::close(halfway[0]);
                textfile::SetMidWriteHookForTest([&](bool inPlace) {
                    if (!inPlace) return true;
                    char c = 'h';
                    (void)!::write(halfway[1], &c, 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return true;
                });
                UpdateRosterFile(roster, [&](std::vector<RosterEntry>& e) { e = growing ? newRoster : oldRoster; });
                for (;;) ::pause();
            });
            ::close(halfway[1]);
            char c;
            ASSERT_EQ(1, ::read(halfway[0], &c, 1));
            ::close(halfway[0]);
            // Killed within the slowed half, or a little after it.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
            // Read by another account, as a login would.
            const std::string torn = Slurp(roster);
            TShared<int> outcome(1);  // 1 as before, 2 as saved, 3 refused
            ASSERT_NE(outcome.slots, nullptr);
            EXPECT_TRUE(Succeeded(RunAs(kWriters[1], [&] {
                std::vector<RosterEntry> got;
                std::string message;
                if (ReadRoster(roster, got, &message)) {
                    const bool isOld = same(got, oldRoster), isNew = same(got, newRoster);
                    if (!isOld && !isNew) std::fprintf(stderr, "%zu learners read, neither roster\n", got.size());
                    outcome.slots[0] = isOld == growing ? 1 : 2;
                    return isOld || isNew;
                }
                outcome.slots[0] = 3;
                std::string why;
                // Nor does a save take it for a roster and write over it.
                const bool saved = UpdateRosterFile(
                    roster, [](std::vector<RosterEntry>& e) { e.push_back({"x", "x", "x"}); }, 2, &why);
                return message.find(roster) != std::string::npos && got.empty() && !saved && !why.empty() &&
                       Slurp(roster) == torn;
            })));
            (outcome.slots[0] == 1 ? asBefore : outcome.slots[0] == 2 ? asSaved : refused)++;
        }
        std::fprintf(stderr, "read as before %d, as saved %d, refused %d\n", asBefore, asSaved, refused);
        // The bytes kept in a usable lock file finish every rewrite.
        if (lockUsable) {
            EXPECT_EQ(refused, 0);
        }
    }
}

// A rewrite in place has the room for the whole new file before its first
// byte changes: halfway through, the file already holds the blocks for
// all of it (a full disk refuses the save before any byte is written).
TEST(InPlaceRewrite, RoomForTheWholeFileIsHeldHalfway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    TempDir base;
    const std::string dir = SharedFolderIn(base, 0755);  // closed to the writer
    const std::string roster = dir + "ruzozu.mib";
    MakeShared(roster, FormatRoster({{"s01", "Sato", "pw1"}}));
    std::vector<RosterEntry> big;
    for (int k = 0; k < 4000; ++k) big.push_back({"s" + std::to_string(k), std::string(40, 'n'), "pw"});
    const size_t newSize = FormatRoster(big).size();
    EXPECT_TRUE(Succeeded(RunAs(kWriters[0], [&] {
        bool halfway = false, held = false;
        textfile::SetMidWriteHookForTest([&](bool inPlace) {
            struct stat st {};
            if (inPlace && ::stat(roster.c_str(), &st) == 0) {
                halfway = true;
                held = uint64_t(st.st_blocks) * 512 >= newSize;
                if (!held) std::fprintf(stderr, "%lld bytes held halfway, %zu needed\n",
                                        static_cast<long long>(st.st_blocks) * 512, newSize);
            }
            return true;
        });
        return UpdateRosterFile(roster, [&](std::vector<RosterEntry>& e) { e = big; }) && halfway && held;
    })));
    struct stat st {};
    ASSERT_EQ(0, ::stat(roster.c_str(), &st));
    EXPECT_EQ(st.st_uid, kMaker);  // rewritten in place
}

// A learner makes the lock file a second name of the roster (a hard link,
// which a file open to all allows): a save in place neither takes the
// roster for its lock nor keeps its bytes in it, and goes through.
TEST(InPlaceRewrite, ALockFileLinkedToTheRosterIsNoLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    TempDir base;
    const std::string dir = SharedFolderIn(base, 01777);
    const std::string roster = dir + "ruzozu.mib";
    MakeShared(roster, FormatRoster({{"s01", "Sato", "pw1"}}));
    ASSERT_TRUE(Succeeded(RunAs(kWriters[1], [&] { return ::link(roster.c_str(), RosterLockPath(roster).c_str()) == 0; })));
    EXPECT_TRUE(Succeeded(RunAs(kWriters[0], [&] {
        bool clean = true;
        textfile::SetMidWriteHookForTest([&](bool inPlace) {
            if (inPlace && Slurp(roster).compare(0, 7, "RZSTASH") == 0) clean = false;
            return true;
        });
        ::alarm(30);
        return UpdateRosterFile(roster, [](std::vector<RosterEntry>& e) { e.push_back({"s02", "Kato", "pw2"}); }) &&
               clean;
    })));
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(roster, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].id, "s02");
    struct stat st {};
    ASSERT_EQ(0, ::stat(roster.c_str(), &st));
    EXPECT_EQ(st.st_uid, kMaker);  // rewritten in place
}

namespace {

std::vector<RosterEntry> ThreeThousand(size_t nameLength, int changed = -1) {
    std::vector<RosterEntry> e;
    for (int k = 0; k < 3000; ++k)
        e.push_back({"s" + std::to_string(k), std::string(nameLength, 'n'), (k == changed ? "zz" : "pw") + std::to_string(k)});
    return e;
}

bool SameRoster(const std::vector<RosterEntry>& a, const std::vector<RosterEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].password != b[i].password) return false;
    return true;
}

}  // namespace

// A writer killed while a write of its rewrite in place has landed only its
// first pages (a slow share), at every point of the rewrite, over a roster
// replaced whole before (no seal): every read afterwards is the old roster
// or the new one -- finished from the record in the lock file -- never a
// mix read as another set of learners.  Where the lock file can keep no
// record (a FIFO in its place), a torn roster is refused.
TEST(KilledInPlaceRewrites, AWriteCutShortAfterItsFirstPagesIsNeverReadAsAnotherRoster) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    std::mt19937 rng(36);
    for (const bool lockUsable : {true, false}) {
        SCOPED_TRACE(lockUsable ? "lock file usable" : "a FIFO for a lock file");
        TempDir base;
        const std::string dir = SharedFolderIn(base, 01777);
        const std::string roster = dir + "ruzozu.mib", lock = RosterLockPath(roster);
        if (lockUsable)
            ASSERT_TRUE(textfile::WriteFileAtomic(lock, ""));
        else
            ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0666));
        ASSERT_EQ(0, ::chown(lock.c_str(), kStranger, kGroup));
        ASSERT_EQ(0, ::chmod(lock.c_str(), 0666));
        int asBefore = 0, asSaved = 0, refused = 0;
        for (int run = 0; run < 24; ++run) {
            SCOPED_TRACE(run);
            // One password changed (the file keeps its length), or every
            // name longer or shorter.
            const int changed = static_cast<int>(rng() % 3000);
            const std::vector<RosterEntry> before = ThreeThousand(run % 3 == 2 ? 12 : 4),
                                           after = run % 3 == 0 ? ThreeThousand(4, changed)
                                                   : run % 3 == 1 ? ThreeThousand(12) : ThreeThousand(4);
            MakeShared(roster, FormatRoster(before));
            const long pages = static_cast<long>(rng() % 60);
            const pid_t writer = RunAs(kWriters[0], [&]() -> bool {
                pagesLeft = pages;
                UpdateRosterFile(roster, [&](std::vector<RosterEntry>& e) { e = after; });
                return true;
            });
            ::waitpid(writer, nullptr, 0);
            TShared<int> outcome(1);  // 1 as before, 2 as saved, 3 refused
            ASSERT_NE(outcome.slots, nullptr);
            EXPECT_TRUE(Succeeded(RunAs(kWriters[1], [&] {
                std::vector<RosterEntry> got;
                std::string message;
                if (!ReadRoster(roster, got, &message)) {
                    outcome.slots[0] = 3;
                    return message.find(roster) != std::string::npos && got.empty();
                }
                const bool isOld = SameRoster(got, before), isNew = SameRoster(got, after);
                if (!isOld && !isNew) std::fprintf(stderr, "%zu learners read, neither roster\n", got.size());
                outcome.slots[0] = isOld ? 1 : 2;
                return isOld || isNew;
            }))) << "killed after " << pages << " pages";
            (outcome.slots[0] == 1 ? asBefore : outcome.slots[0] == 2 ? asSaved : refused)++;
        }
        std::fprintf(stderr, "read as before %d, as saved %d, refused %d\n", asBefore, asSaved, refused);
        if (lockUsable) {
            EXPECT_EQ(refused, 0);
        }
    }
}

// After a save in place has ended, the teacher edits the roster by hand
// (an editor that keeps every byte, the seal included): the edit is read
// as made, never put back from the lock file nor refused.
TEST(InPlaceRewrite, AHandEditAfterASaveInPlaceIsReadAsEdited) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    TempDir base;
    const std::string dir = SharedFolderIn(base, 01777);
    const std::string roster = dir + "ruzozu.mib";
    MakeShared(roster, FormatRoster({{"s01", "Sato", "p1"}}));
    ASSERT_TRUE(Succeeded(RunAs(kWriters[0], [&] {
        return UpdateRosterFile(roster, [](std::vector<RosterEntry>& e) { e.push_back({"s02", "Suzuki", "p2"}); });
    })));
    struct stat st {};
    ASSERT_EQ(0, ::stat(roster.c_str(), &st));
    ASSERT_EQ(st.st_uid, kMaker);  // rewritten in place
    const std::string saved = Slurp(roster);
    ASSERT_NE(saved.find('\x1A'), std::string::npos);
    const auto edit = [&](const std::string& bytes) {
        const int fd = ::open(roster.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
    };
    std::string same = saved;
    same.replace(same.find("Suzuki"), 6, "Suzuko");
    edit(same);
    std::vector<RosterEntry> got;
    std::string why;
    ASSERT_TRUE(ReadRoster(roster, got, &why)) << why;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].name, "Suzuko");
    EXPECT_EQ(Slurp(roster), same);
    std::string longer = saved;
    longer.insert(longer.find('\x1A'), "\"s03\",\"Kato\",\"\"\r\n");
    edit(longer);
    ASSERT_TRUE(ReadRoster(roster, got, &why)) << why;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].id, "s03");
    EXPECT_EQ(Slurp(roster), longer);
}

// The record of a rewrite cut short belongs to that very file: once the
// teacher has replaced the roster whole, the record finishes nothing.
TEST(KilledInPlaceRewrites, TheRecordOfARewriteFinishesOnlyItsOwnFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    TempDir base;
    const std::string dir = SharedFolderIn(base, 01777);
    const std::string roster = dir + "ruzozu.mib";
    MakeShared(roster, FormatRoster(ThreeThousand(4)));
    const pid_t writer = RunAs(kWriters[0], [&]() -> bool {
        textfile::SetMidWriteHookForTest([](bool inPlace) {
            if (inPlace) ::raise(SIGKILL);
            return true;
        });
        UpdateRosterFile(roster, [](std::vector<RosterEntry>& e) { e = ThreeThousand(12); });
        return true;
    });
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(Slurp(RosterLockPath(roster)), "");  // the record left behind
    // The teacher's roster, replaced whole.
    const std::vector<RosterEntry> teachers = {{"t01", "Ito", "pw"}};
    MakeShared(roster, FormatRoster(teachers));
    EXPECT_TRUE(Succeeded(RunAs(kWriters[1], [&] {
        std::vector<RosterEntry> got;
        return ReadRoster(roster, got) && SameRoster(got, teachers);
    })));
}

// A save in place whose room cannot be reserved (a full disk) is refused
// before a byte changes: the roster stays byte for byte as it was and no
// record of a rewrite is left.
TEST(InPlaceRewrite, ASaveWhoseRoomCannotBeReservedIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several accounts";
    TempDir base;
    const std::string dir = SharedFolderIn(base, 01777);
    const std::string roster = dir + "ruzozu.mib";
    MakeShared(roster, FormatRoster({{"s01", "Sato", "p1"}}));
    const std::string before = Slurp(roster);
    EXPECT_TRUE(Succeeded(RunAs(kWriters[0], [&] {
        noRoom = true;
        std::string why;
        return !UpdateRosterFile(roster, [](std::vector<RosterEntry>& e) { e = ThreeThousand(12); }, 1, &why) &&
               !why.empty();
    })));
    EXPECT_EQ(Slurp(roster), before);
    EXPECT_EQ(Slurp(RosterLockPath(roster)), "");
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(roster, got));
    EXPECT_EQ(got.size(), 1u);
}
