#include "roster.h"

#include "ini_text.h"
#include "scramble.h"
#include "sjis.h"
#include "tempdir.h"
#include "textfile.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

TEST(Scramble, ShiftsAndUndoes) {
    EXPECT_EQ(Scramble(std::string("\xA7\x00\x01", 3), "encode"), std::string("\x00\x59\x5A", 3));
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Scramble(Scramble(all, "encode"), "decode"), all);
    EXPECT_EQ(Scramble("abc", "Encode"), "abc");
    EXPECT_EQ(Scramble("abc", ""), "abc");
}

TEST(Roster, ReadsExactlyThreeFieldsPerLine) {
    std::string pw = Scramble("pass1", "encode");
    std::string bytes = "\"A1\",\"" + sjis::L("山田") + "\",\"" + pw + "\"\r\n" +
                        "\"B2\",\"x\",\"" + pw + "\",\"extra\"\r\n" +  // too many fields
                        "\"C3\"\r\n" +                                  // too few
                        "\r\n" +                                        // empty line
                        "\"D4\",\"d\",\"" + pw + "\"\r\n";
    auto r = ParseRoster(bytes);
    ASSERT_EQ(r.size(), 4u);  // the empty line is no learner
    EXPECT_EQ(r[0].name, sjis::L("山田"));
    EXPECT_EQ(r[0].password, "pass1");
    EXPECT_EQ(r[1].id, "B2");
    EXPECT_EQ(r[2].id, "C3");
    EXPECT_EQ(r[2].password, "");
    EXPECT_EQ(r[3].id, "D4");  // not shifted by the damaged lines
    EXPECT_EQ(r[3].password, "pass1");
}

TEST(Roster, EmptyLinesAreNoLearnersAndRecordsWriteBackExactly) {
    EXPECT_TRUE(ParseRoster("").empty());
    EXPECT_TRUE(ParseRoster(std::string(100000, '\r')).empty());
    auto r = ParseRoster("\"\",\"\",\"\"\r\n");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(FormatRoster(r), "\"\",\"\",\"\"\r\n");
    RosterEntry e{"A1", "a\"b", "pw"};
    EXPECT_EQ(FormatRosterLine(e), "\"A1\",\"a\"b\",\"" + Scramble("pw", "encode") + "\"");
    TempDir dir;
    std::vector<RosterEntry> got;
    EXPECT_FALSE(ReadRoster(dir / "ruzozu.mib", got));
    ASSERT_TRUE(textfile::WriteFileAtomic(dir / "ruzozu.mib", FormatRoster({{"A1", "n", "p"}})));
    ASSERT_TRUE(ReadRoster(dir / "ruzozu.mib", got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].password, "p");
}

#include <sys/wait.h>
#include <unistd.h>

TEST(Roster, UpdateAppendsAndKeepsEarlierLearners) {
    TempDir dir;
    std::string p = dir / "ruzozu.mib";
    ASSERT_TRUE(UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"A1", "a", "x"}); }));
    ASSERT_TRUE(UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"B2", "b", "y"}); }));
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(p, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].id, "B2");
    EXPECT_EQ(got[1].password, "y");
}

// Many computers log new learners in at the start of a lesson: every one
// of them must end up in the roster, and every line must be whole.
TEST(Roster, ConcurrentUpdatesLoseNothing) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    const int processes = 50, rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        std::vector<pid_t> children;
        for (int k = 0; k < processes; ++k) {
            pid_t pid = fork();
            if (pid == 0) {
                std::string id = std::to_string(round) + "_" + std::to_string(k);
                // A save that finds the lock busy too long fails; the
                // learner presses Retry.
                bool ok = false;
                for (int retry = 0; retry < 20 && !ok; ++retry)
                    ok = UpdateRosterFile(p, [&](std::vector<RosterEntry>& e) {
                        // Registered by ID, as the login does.
                        for (const auto& x : e)
                            if (x.id == id) return;
                        e.push_back({id, "name " + id, "pw" + id});
                    });
                _exit(ok ? 0 : 1);
            }
            children.push_back(pid);
        }
        for (pid_t c : children) {
            int status = 0;
            waitpid(c, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(p, got));
    ASSERT_EQ(got.size(), static_cast<size_t>(processes * rounds));
    std::set<std::string> ids;
    for (const auto& e : got) {
        ids.insert(e.id);
        EXPECT_EQ(e.name, "name " + e.id);
        EXPECT_EQ(e.password, "pw" + e.id);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(processes * rounds));
}

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

// The lock file serves every account that shares the folder, whatever the
// umask of the one who made it.
TEST(Roster, LockFileIsOpenToEveryAccount) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    const mode_t old = ::umask(077);
    const bool ok = UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"A1", "a", "x"}); });
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(0, ::stat(RosterLockPath(p).c_str(), &st));
    EXPECT_EQ(0666u, st.st_mode & 0777);
}

// Another computer holding the lock for long (hung, or its lock never let
// go by the file server, or a learner's process keeping it on purpose)
// delays a save by the lock's wait of one and a half seconds, never
// longer: the save then goes through without the lock, into the file as
// it is then.
TEST(Roster, AHeldLockDelaysTheSaveBriefly) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    ASSERT_TRUE(UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"A1", "a", "x"}); }));
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t holder = fork();
    if (holder == 0) {
        int fd = ::open(RosterLockPath(p).c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
        (void)!::write(ready[1], locked ? "1" : "0", 1);
        ::sleep(30);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ASSERT_EQ('1', c);
    const auto start = std::chrono::steady_clock::now();
    auto addB2 = [](std::vector<RosterEntry>& e) { e.push_back({"B2", "b", "y"}); };
    const bool whileHeld = UpdateRosterFile(p, addB2);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Any process of any account may hold the lock: after its own wait,
    // not when the holder went (30 s), the save goes on without it.  The
    // bounds are fixed (a changed wait fails them): the wait itself, and
    // ten times it, for a loaded machine.
    EXPECT_TRUE(whileHeld);
    EXPECT_LT(waited, std::chrono::milliseconds(15000));
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(p, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].id, "B2");
}

// Every byte an ID or a password may hold survives scrambling and the
// file: none turns into a line end, an end of file or a quote.
TEST(Roster, EveryAllowedByteRoundTripsThroughTheFile) {
    std::string allowed;
    for (int c = 0; c < 256; ++c)
        if (std::isalnum(c) && c < 0x80) allowed += static_cast<char>(c);
    ASSERT_EQ(allowed.size(), 62u);
    std::vector<RosterEntry> in;
    for (char c : allowed) in.push_back({std::string(1, c), "n", std::string(6, c)});
    in.push_back({"all", "x", allowed});
    for (char c : allowed) {
        const unsigned char s = static_cast<unsigned char>(Scramble(std::string(1, c), "encode")[0]);
        EXPECT_TRUE(s != '\r' && s != '\n' && s != 0x1A && s != '"' && s != ',' && s > ' ') << int(c);
    }
    EXPECT_EQ(RosterFieldFault(in.back()), -1);
    const auto back = ParseRoster(FormatRoster(in));
    ASSERT_EQ(back.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(back[i].id, in[i].id);
        EXPECT_EQ(back[i].password, in[i].password);
    }
}

TEST(Roster, FieldFaultsNameTheFieldThatCannotBeStored) {
    EXPECT_EQ(RosterFieldFault({"a1", sjis::L("山田 花子"), "Pw9"}), -1);
    EXPECT_EQ(RosterFieldFault({"", "", ""}), -1);
    // 「っ」 (82 C1) and 「ｱ」 (B1) scramble to 0x1A and LF.
    EXPECT_EQ(RosterFieldFault({"a1", "n", sjis::L("っ")}), 2);
    EXPECT_EQ(RosterFieldFault({"a1", "n", sjis::L("ｱ")}), 2);
    EXPECT_EQ(RosterFieldFault({sjis::L("ｱ"), "n", ""}), 0);
    EXPECT_EQ(RosterFieldFault({"a 1", "n", ""}), 0);
    for (const char* bad : {"a\tb", "a\rb", "a\nb", "a\x1A" "b", "Bob \"B\""})
        EXPECT_EQ(RosterFieldFault({"a1", bad, ""}), 1) << bad;
}

TEST(Roster, ByteOrderMarkUtf8AndUtf16) {
    // A roster of ours turned into UTF-8 whole by a tool: its scrambled
    // passwords went through the conversion too and come back with it.
    const std::string pw = Scramble("pass1", "encode").substr(0, 4) + Scramble("1a", "encode");
    const std::string sjisFile = "\"A1\",\"" + sjis::L("山田") + "\",\"" + pw + "\"\r\n\"B2\",\"b\",\"" + pw + "\"\r\n";
    const std::string utf8File = sjis::ToUtf8(sjisFile);
    std::vector<RosterEntry> r;
    std::string msg;
    for (const std::string& bytes : {sjisFile, utf8File, "\xEF\xBB\xBF" + utf8File}) {
        ASSERT_TRUE(ParseRoster(bytes, r, msg, "ruzozu.mib")) << msg;
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].id, "A1");  // no mark stuck to the first ID
        EXPECT_EQ(r[0].name, sjis::L("山田"));
        EXPECT_EQ(r[0].password, "pass1a");
        EXPECT_EQ(r[1].password, "pass1a");
    }
    // ASCII names with scrambled passwords that happen to be well-formed
    // UTF-8 ('l' '0' scramble to C5 89) stay Shift-JIS.
    // So do names of half-width kana whose Shift-JIS bytes pair up like
    // UTF-8 ("ﾃｽ" is C3 BD).
    const std::vector<RosterEntry> ours = {{"k1", "Ken", "l0l0"}, {"k2", sjis::L("ﾃｽ"), "l0"}};
    ASSERT_TRUE(ParseRoster(FormatRoster(ours), r, msg));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].password, "l0l0");
    EXPECT_EQ(r[1].name, sjis::L("ﾃｽ"));
    // UTF-16, with or without its mark: refused with a message, no learners.
    std::string utf16;
    for (char c : std::string("\"A1\",\"a\",\"\"\r\n")) utf16 += std::string(1, c) + '\0';
    for (const std::string& bytes : {"\xFF\xFE" + utf16, utf16}) {
        EXPECT_FALSE(ParseRoster(bytes, r, msg, "ruzozu.mib"));
        EXPECT_TRUE(r.empty());
        EXPECT_NE(msg.find("UTF-16"), std::string::npos);
        EXPECT_EQ(msg.compare(0, 10, "ruzozu.mib"), 0);
    }
    // A UTF-8 character without a Shift-JIS form: refused, its line named.
    EXPECT_FALSE(ParseRoster(utf8File + "\"C3\",\"\xF0\x9F\x98\x80\",\"\"\r\n", r, msg, "ruzozu.mib"));
    EXPECT_TRUE(r.empty());
    EXPECT_NE(msg.find(sjis::L(" 3 行目")), std::string::npos) << sjis::ToUtf8(msg);
}

TEST(Roster, TooManyLearnersAreRefusedWhole) {
    std::string bytes;
    for (size_t i = 0; i <= kMaxRosterLearners; ++i) bytes += "\"a\",\"\",\"\"\r\n";
    std::vector<RosterEntry> r;
    std::string msg;
    EXPECT_FALSE(ParseRoster(bytes, r, msg, "ruzozu.mib"));
    EXPECT_TRUE(r.empty());
    EXPECT_NE(msg.find(std::to_string(kMaxRosterLearners)), std::string::npos);
    bytes.resize(bytes.size() - 11);  // exactly the limit
    EXPECT_TRUE(ParseRoster(bytes, r, msg));
    EXPECT_EQ(r.size(), kMaxRosterLearners);
}

// A roster that the reader refuses is never written over by an update.
TEST(Roster, RefusedRosterIsNeverOverwritten) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    const std::string utf16 = std::string("\xFF\xFE\"\0A\0", 6);
    ASSERT_TRUE(textfile::WriteFileAtomic(p, utf16));
    std::string why;
    EXPECT_FALSE(UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"A1", "a", "x"}); }, 10, &why));
    EXPECT_NE(why.find("UTF-16"), std::string::npos);
    std::string bytes;
    ASSERT_TRUE(textfile::ReadFileBytes(p, bytes));
    EXPECT_EQ(bytes, utf16);
    std::vector<RosterEntry> got;
    std::string msg;
    EXPECT_FALSE(ReadRoster(p, got, &msg));
    EXPECT_NE(msg.find("UTF-16"), std::string::npos);
}

TEST(Roster, UnwritableRosterSaysWhichPathAndPermission) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    ASSERT_TRUE(textfile::WriteFileAtomic(p, FormatRoster({{"A1", "a", "x"}})));
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 01555), 0);
    // Root may write any file: the save is tried as another account.
    const bool asRoot = ::geteuid() == 0;
    const pid_t child = asRoot ? ::fork() : 0;
    if (child == 0) {
        if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::string why;
        const bool saved =
            UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"B2", "b", "y"}); }, 2, &why);
        const bool told = why.find(p) != std::string::npos && why.find("permission") != std::string::npos &&
                          why.find("chmod 666") != std::string::npos;
        if (asRoot) ::_exit(!saved && told ? 0 : 1);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(told) << sjis::ToUtf8(why);
    } else {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::chmod(dir.path().c_str(), 0755);
}

namespace {

// Runs body in a child process with its peak memory reset first; returns
// the child's peak (kB), or -1 when the child failed.
long PeakKbOf(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);  // resets the peak resident size
            std::fclose(f);
        }
        if (!body()) ::_exit(1);
        long kb = -1;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
            std::fclose(f);
        }
        // The peak goes back through the exit status, in 4 MB steps.
        ::_exit(kb < 0 ? 1 : static_cast<int>(std::min<long>(kb / 4096 + 2, 255)));
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) < 2) return -1;
    return (WEXITSTATUS(status) - 2) * 4096L;
}

}  // namespace

// Rosters at the reading cap shaped to cost the most: millions of empty
// lines, millions of learners, one line of millions of fields.  What is
// read stays within a few times the file (the file itself is 64 MB).
TEST(Roster, WorstShapesAtTheCapStayBounded) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    const size_t cap = static_cast<size_t>(textfile::kMaxReadBytes);
    const std::string record = "\"a\",\"\",\"\"\r\n";
    // Each shape is made, written and let go before the child reads it:
    // the child starts with what this process holds.
    const std::vector<std::pair<const char*, std::function<std::string()>>> shapes = {
        {"CR bytes", [&] { return std::string(cap, '\r'); }},
        {"LF bytes", [&] { return std::string(cap, '\n'); }},
        {"many learners", [&] {
             std::string s;
             s.reserve(cap);
             while (s.size() + record.size() <= cap) s += record;
             return s;
         }},
        {"one line of fields", [&] {
             std::string s;
             s.reserve(cap);
             while (s.size() + 4 <= cap) s += "\"a\",";
             return s;
         }},
    };
    for (const auto& [name, make] : shapes) {
        ASSERT_TRUE(textfile::WriteFileAtomic(p, make(), textfile::TFlush::NoSync));
        const long kb = PeakKbOf([&] {
            std::vector<RosterEntry> entries;
            std::string message;
            ReadRoster(p, entries, &message);
            return entries.size() <= kMaxRosterLearners;
        });
        ASSERT_GE(kb, 0) << name;
        EXPECT_LT(kb, 300 * 1024) << name << ": " << kb << " kB";
    }
}

// The drill folder's roster and settings as links to the class's files on
// a share: a login's registration, the editor's save and the controller's
// update write the shared files, and the links stay links, so that every
// computer keeps reading the same files.  The lock is the one beside the
// shared roster, which every computer's writer takes.
TEST(Roster, LinkedRosterAndSettingsAreWrittenWhereTheyLie) {
    TempDir dir;
    ASSERT_TRUE(textfile::CreateDir(dir / "share") && textfile::CreateDir(dir / "pc1") && textfile::CreateDir(dir / "pc2"));
    const std::string shared = dir / "share/ruzozu.mib";
    ASSERT_TRUE(textfile::WriteFileAtomic(shared, FormatRoster({{"A1", "a", "x"}})));
    for (const char* pc : {"pc1", "pc2"}) {
        ASSERT_EQ(::symlink(shared.c_str(), (dir / pc + "/ruzozu.mib").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "share/class.dvk").c_str(), (dir / pc + "/ruzozu.dvk").c_str()), 0);
    }
    ASSERT_TRUE(textfile::WriteFileAtomic(dir / "share/class.dvk", "[Data]\r\nFolder=/s/\r\n"));
    ASSERT_TRUE(UpdateRosterFile(dir / "pc1/ruzozu.mib", [](std::vector<RosterEntry>& e) { e.push_back({"B2", "b", "y"}); }));
    ASSERT_TRUE(UpdateRosterFile(dir / "pc2/ruzozu.mib", [](std::vector<RosterEntry>& e) { e.push_back({"C3", "c", "z"}); }));
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(dir / "pc1/ruzozu.mib", got));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].id, "C3");
    struct stat st {};
    for (const char* pc : {"pc1", "pc2"}) {
        ASSERT_EQ(::lstat((dir / pc + "/ruzozu.mib").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << pc;
        EXPECT_FALSE(textfile::FileExists(RosterLockPath(dir / pc + "/ruzozu.mib"))) << pc;
    }
    EXPECT_TRUE(textfile::FileExists(RosterLockPath(shared)));
    // The controller's update of the linked settings file.
    {
        TIniFile ini(dir / "pc2/ruzozu.dvk");
        ASSERT_TRUE(ini.WriteString("Data", sjis::L("名簿Dir"), dir / "share/"));
    }
    ASSERT_EQ(::lstat((dir / "pc2/ruzozu.dvk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(TIniFile(dir / "pc1/ruzozu.dvk").ReadString("Data", sjis::L("名簿Dir"), ""), dir / "share/");

    // A shared roster in a sticky folder, another account's file there:
    // rewritten in place through the link.
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "share").c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), 47002, 47000), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    ASSERT_EQ(::chown(RosterLockPath(shared).c_str(), 47002, 47000), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ok = ::setgid(47000) == 0 && ::setuid(47001) == 0 &&
                        UpdateRosterFile(dir / "pc1/ruzozu.mib",
                                         [](std::vector<RosterEntry>& e) { e.push_back({"D4", "d", ""}); });
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(ReadRoster(shared, got));
    EXPECT_EQ(got.size(), 4u);
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 47002u);  // rewritten in place, not replaced
    ASSERT_EQ(::lstat((dir / "pc1/ruzozu.mib").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A roster link that another account put into the shared folder: the save
// is refused and says why, the link and the file it names stay.
TEST(Roster, AnotherAccountsRosterLinkIsNotWrittenAndSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another account's link";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string elsewhere = dir / "teacher.txt", link = dir / "ruzozu.mib";
    ASSERT_TRUE(textfile::WriteFileAtomic(elsewhere, "private"));
    ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 47001, 47000), 0);
    std::string why;
    EXPECT_FALSE(UpdateRosterFile(link, [](std::vector<RosterEntry>& e) { e.push_back({"A1", "a", ""}); }, 2, &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << sjis::ToUtf8(why);
    EXPECT_NE(why.find(link), std::string::npos);
    EXPECT_EQ(Slurp(elsewhere), "private");
}

// Another computer registers a learner while this save is being written:
// the roster is replaced only over what was read, so both learners are in
// it; and a change that another save undid afterwards is made again.
// The same where the file system refuses the swap (NFS, FUSE): the look
// right before the plain rename.
TEST(Roster, ASaveMeanwhileIsMergedNotOverwritten) {
    for (const bool noExchange : {false, true}) {
        SCOPED_TRACE(noExchange ? "plain rename" : "swap");
        textfile::SetNoExchangeForTest(noExchange);
        TempDir dir;
        const std::string p = dir / "ruzozu.mib";
        ASSERT_TRUE(textfile::WriteFileAtomic(p, FormatRoster({{"A1", "a", "x"}})));
        int hooked = 0;
        textfile::SetMidWriteHookForTest([&](bool) {
            if (hooked++ > 0) return true;
            return textfile::WriteFileAtomic(p, FormatRoster({{"A1", "a", "x"}, {"B2", "b", "y"}}),
                                             textfile::TFlush::NoSync);
        });
        const bool saved = UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"C3", "c", "z"}); });
        textfile::SetMidWriteHookForTest(nullptr);
        EXPECT_TRUE(saved);
        std::vector<RosterEntry> got;
        ASSERT_TRUE(ReadRoster(p, got));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].id, "B2");
        EXPECT_EQ(got[2].id, "C3");
        EXPECT_GE(hooked, 2);  // written again after the merge
        textfile::SetNoExchangeForTest(false);
    }
}

// The seal of a rewrite in place: a whole roster matches it; the old
// file's first bytes before the new file's last ones (a writer killed
// halfway) do not, unless those first bytes hold the whole old roster up
// to its end-of-file byte; an end-of-file byte alone, as editors left it,
// is no seal; a seal cut short is one unfinished.
TEST(Roster, SealTellsAWholeRewriteFromAnUnfinishedOne) {
    const std::string oldRoster = FormatRoster({{"A1", "aaaa", "x"}, {"B2", "bbbb", "y"}});
    const std::string newRoster = FormatRoster({{"A1", "a", "x"}, {"B2", "b", "y"}, {"C3", "c", "z"}});
    const std::string oldFile = oldRoster + RosterSealForTest(oldRoster);
    const std::string newFile = newRoster + RosterSealForTest(newRoster);
    EXPECT_EQ(RosterSealOf(newFile), TRosterSeal::Whole);
    EXPECT_EQ(RosterSealOf(newFile + "old bytes left after it"), TRosterSeal::Whole);
    EXPECT_EQ(ParseRoster(newFile).size(), 3u);
    EXPECT_EQ(RosterSealOf(newRoster), TRosterSeal::None);
    EXPECT_EQ(RosterSealOf(newRoster + "\x1A"), TRosterSeal::None);
    EXPECT_EQ(RosterSealOf(newRoster + "\x1A" "end"), TRosterSeal::None);
    for (size_t cut = 1; cut < newFile.size(); ++cut) {
        // Written from the end: the new file's bytes from cut on, the old
        // one's before it (and after the new file's end, where it was longer).
        std::string torn = oldFile.substr(0, std::min(cut, oldFile.size()));
        torn.resize(cut, '\0');
        torn += newFile.substr(cut);
        if (oldFile.size() > torn.size()) torn += oldFile.substr(torn.size());
        const TRosterSeal seal = RosterSealOf(torn);
        // What a reader takes (all before the first end-of-file byte) is
        // the old roster or the new one, whole; or it is told unfinished.
        const std::string taken = torn.substr(0, torn.find('\x1A'));
        if (seal != TRosterSeal::Unfinished) {
            EXPECT_TRUE(taken == oldRoster || taken == newRoster) << cut;
        }
        if (seal == TRosterSeal::None) {
            EXPECT_EQ(taken, oldRoster) << cut;
        }
    }
    const std::string seal = RosterSealForTest(newRoster);
    // (The end-of-file byte and one more: the first byte alone is no seal.)
    for (size_t keep = 2; keep < seal.size() - 2; ++keep)
        EXPECT_EQ(RosterSealOf(newRoster + seal.substr(0, keep)), TRosterSeal::Unfinished) << keep;
}

// Another computer's save lands after this save's last look at the roster
// and before its replacement (a slow share, a writer descheduled there);
// the other save is told it worked.  The replacement itself tells what it
// replaced, so that the other save's registrations and password changes
// are merged back, not lost: for a roster in place, and for one that the
// other save made first.
TEST(Roster, ASaveLandingRightBeforeTheReplacementIsKept) {
    struct Case {
        const char* what;
        std::vector<RosterEntry> start;  // empty: no roster yet
        std::function<void(std::vector<RosterEntry>&)> ours, theirs;
        std::vector<RosterEntry> expected;
    };
    const auto setPassword = [](std::vector<RosterEntry>& e, const std::string& id, const std::string& pw) {
        for (auto& x : e) {
            if (x.id == id) x.password = pw;
        }
    };
    // As a login registers: only an ID not there yet (a save runs its
    // change again on the file as it is then).
    const auto add = [](std::vector<RosterEntry>& e, const RosterEntry& learner) {
        if (std::none_of(e.begin(), e.end(), [&](const RosterEntry& x) { return x.id == learner.id; }))
            e.push_back(learner);
    };
    const std::vector<Case> cases = {
        {"registration over a registration and a password change",
         {{"A1", "a", "x"}},
         [&](std::vector<RosterEntry>& e) { add(e, {"C3", "c", "z"}); },
         [&](std::vector<RosterEntry>& e) {
             add(e, {"B2", "b", "y"});
             setPassword(e, "A1", "x2");
         },
         {{"A1", "a", "x2"}, {"C3", "c", "z"}, {"B2", "b", "y"}}},
        {"password change over a password change and a registration",
         {{"A1", "a", "x"}, {"B2", "b", ""}},
         [&](std::vector<RosterEntry>& e) { setPassword(e, "A1", "x3"); },
         [&](std::vector<RosterEntry>& e) {
             setPassword(e, "B2", "y3");
             add(e, {"D4", "d", "w"});
         },
         {{"A1", "a", "x3"}, {"B2", "b", "y3"}, {"D4", "d", "w"}}},
        {"the first registration of all over another",
         {},
         [&](std::vector<RosterEntry>& e) { add(e, {"C3", "c", "z"}); },
         [&](std::vector<RosterEntry>& e) { add(e, {"B2", "b", "y"}); },
         {{"C3", "c", "z"}, {"B2", "b", "y"}}},
        // The save told first keeps an ID both registered; this one's
        // registration then finds the ID taken, as a login is told.
        {"the same ID registered by both",
         {{"A1", "a", "x"}},
         [&](std::vector<RosterEntry>& e) { add(e, {"C3", "c", "z"}); },
         [&](std::vector<RosterEntry>& e) { add(e, {"C3", "k", "q"}); },
         {{"A1", "a", "x"}, {"C3", "k", "q"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string p = dir / "ruzozu.mib";
        if (!c.start.empty()) {
            ASSERT_TRUE(textfile::WriteFileAtomic(p, FormatRoster(c.start)));
        }
        int hooked = 0;
        bool theirsSaved = false;
        textfile::SetBeforeReplaceHookForTest([&] {
            if (hooked++ > 0) return;
            theirsSaved = UpdateRosterFile(p, c.theirs);
        });
        const bool oursSaved = UpdateRosterFile(p, c.ours);
        textfile::SetBeforeReplaceHookForTest(nullptr);
        ASSERT_GE(hooked, 2);  // ours looked, theirs landed, ours replaced
        EXPECT_TRUE(theirsSaved);
        EXPECT_TRUE(oursSaved);
        std::vector<RosterEntry> got;
        ASSERT_TRUE(ReadRoster(p, got));
        std::set<std::string> gotSet, expectedSet;
        for (const auto& e : got) gotSet.insert(e.id + "/" + e.name + "/" + e.password);
        for (const auto& e : c.expected) expectedSet.insert(e.id + "/" + e.name + "/" + e.password);
        EXPECT_EQ(gotSet, expectedSet);
        EXPECT_EQ(got.size(), c.expected.size());
        // The file it displaced is not left behind.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tmp") != std::string::npos)
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A roster without a seal (written by a program that writes none) read
// while a rewrite in place of it is under way is not taken as it stands:
// it is read again, and refused should the rewrite not end.
TEST(Roster, AnUnsealedRosterIsNotTakenWhileARewriteIsUnderWay) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib";
    const std::string oldRoster = FormatRoster({{"s01", "Sato", "pw1"}, {"s02", "Kato", "pw2"}});
    const std::string newRoster = FormatRoster({{"t01", "Ito", "pw3"}, {"t02", "Abe", "pw4"}});
    // Half new, half old, as a rewrite from the end leaves it halfway.
    const std::string torn = oldRoster.substr(0, oldRoster.size() / 2) + newRoster.substr(newRoster.size() / 2);
    ASSERT_TRUE(textfile::WriteFileAtomic(p, torn));
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &fl));  // the rewrite's lock, as its writer holds it
    std::vector<RosterEntry> got;
    std::string message;
    EXPECT_FALSE(ReadRoster(p, got, &message));
    EXPECT_TRUE(got.empty());
    EXPECT_NE(message.find(p), std::string::npos);
    // The writer done: the file is read as it now is.
    ASSERT_EQ(newRoster.size(), static_cast<size_t>(::pwrite(fd, newRoster.data(), newRoster.size(), 0)));
    ::close(fd);
    ASSERT_TRUE(ReadRoster(p, got, &message)) << message;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, "t01");
}

// A lock file that is a second name of another file (a hard link) is no
// lock: it is neither locked nor opened up to every account.
TEST(Roster, ALockFileThatIsASecondNameOfAnotherFileIsLeftAlone) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib", own = dir / "private.txt";
    ASSERT_TRUE(textfile::WriteFileAtomic(own, "mine\r\n"));
    ASSERT_EQ(0, ::chmod(own.c_str(), 0600));
    ASSERT_EQ(0, ::link(own.c_str(), RosterLockPath(p).c_str()));
    ASSERT_TRUE(UpdateRosterFile(p, [](std::vector<RosterEntry>& e) { e.push_back({"s01", "Sato", "pw1"}); }));
    struct stat st {};
    ASSERT_EQ(0, ::stat(own.c_str(), &st));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(own), "mine\r\n");
    std::vector<RosterEntry> got;
    ASSERT_TRUE(ReadRoster(p, got));
    EXPECT_EQ(got.size(), 1u);
}

// A roster whose seal does not match, with no rewrite recorded in a lock
// file every account may write, was edited by hand: read as it is.  The
// record an older version left (and never cleared) may stand for a
// rewrite it left unfinished: such a roster is refused instead.
TEST(Roster, AnUnmatchedSealIsAHandEditUnlessAnOlderVersionsRecordStands) {
    TempDir dir;
    const std::string p = dir / "ruzozu.mib", lock = RosterLockPath(p);
    const std::string saved = FormatRoster({{"s01", "Sato", "pw1"}, {"s02", "Suzuki", "pw2"}});
    std::string edited = saved + RosterSealForTest(saved);
    edited.replace(edited.find("Suzuki"), 6, "Suzuko");
    ASSERT_TRUE(textfile::WriteFileAtomic(p, edited));
    ASSERT_TRUE(textfile::WriteFileAtomic(lock, ""));
    ASSERT_EQ(0, ::chmod(lock.c_str(), 0666));
    std::vector<RosterEntry> got;
    std::string message;
    ASSERT_TRUE(ReadRoster(p, got, &message)) << message;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].name, "Suzuko");
    ASSERT_TRUE(textfile::WriteFileAtomic(lock, "RZSTASH1 10 00000000\n0123456789"));
    ASSERT_EQ(0, ::chmod(lock.c_str(), 0666));
    EXPECT_FALSE(ReadRoster(p, got, &message));
    EXPECT_NE(message.find(p), std::string::npos);
    EXPECT_EQ(Slurp(p), edited);
}
