// The file commands touch only what the user pointed at, with other
// accounts renaming, linking and racing in the shared folders meanwhile:
// a delete or a move acts on the item shown, a sweep takes only the dead
// parts of this account's copies, a move removes only what it copied, and
// no paste replaces a file, even where the file system cannot refuse a
// taken name in a rename.
#include "shellmenu.h"
#include "shellns_internal.h"

#include "file_age.h"
#include "sjis.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

using namespace shell;
namespace fs = std::filesystem;

namespace {

// The accounts of a class: the teacher and a learner, both in its group.
constexpr gid_t kClass = 47100;
constexpr uid_t kTeacher = 47101;
constexpr uid_t kLearner = 47102;

bool BecomeAccount(uid_t uid) {
    gid_t groups[] = {kClass};
    const bool ok = ::setgroups(1, groups) == 0 && ::setgid(kClass) == 0 && ::setuid(uid) == 0;
    ::umask(022);
    return ok;
}

// Runs body in a child process under account uid; true when it returned
// true.
bool RunAs(uid_t uid, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(BecomeAccount(uid) && body() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs body in a child process; true when it returned true.
bool RunChild(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another account's action that waits for its cue: a process under uid
// runs body once Cue() is called (from any process of the test) and Cue()
// returns when it is done, true when body succeeded.
class TOnCue {
public:
    TOnCue(uid_t uid, std::function<bool()> body) {
        if (::pipe(go_) != 0 || ::pipe(done_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go_[1]);
            ::close(done_[0]);
            char c = 0;
            if (::read(go_[0], &c, 1) != 1) _exit(0);  // never cued
            const char r = BecomeAccount(uid) && body() ? 'y' : 'n';
            _exit(::write(done_[1], &r, 1) == 1 ? 0 : 1);
        }
        ::close(go_[0]);
        ::close(done_[1]);
    }
    ~TOnCue() {
        ::close(go_[1]);
        ::close(done_[0]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool Cue() {
        const char c = 'g';
        char r = 0;
        return ::write(go_[1], &c, 1) == 1 && ::read(done_[0], &r, 1) == 1 && r == 'y';
    }

private:
    int go_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// A one-byte signal between two processes of the test, waited for.
class TSignal {
public:
    TSignal() {
        if (::pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
    }
    ~TSignal() {
        ::close(fd_[0]);
        ::close(fd_[1]);
    }
    void Give() {
        const char c = 's';
        (void)!::write(fd_[1], &c, 1);
    }
    bool Wait() {
        char c = 0;
        return ::read(fd_[0], &c, 1) == 1;
    }

private:
    int fd_[2];
};

struct TFdGuard {
    int fd;
    explicit TFdGuard(int f) : fd(f) {}
    ~TFdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void Own(const std::string& path, uid_t uid, mode_t mode) {
    ASSERT_EQ(0, ::lchown(path.c_str(), uid, kClass)) << path;
    ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

// Every entry of a tree with the bytes of its files ("/" for folders).
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().string().substr(dir.size());
        out[rel] = it->is_directory() ? "/" : Slurp(it->path().string());
    }
    return out;
}

// The hidden parts in dir.
std::vector<std::string> Parts(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(".ruzozu-copy-", 0) == 0) out.push_back(it->path().string());
    return out;
}

bool SecondFileSystem(const std::string& a, const std::string& b) {
    struct stat x, y;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev != y.st_dev;
}

// Calls a function at the first step of a copy.
struct TAtFirstStep : ICopyProgress {
    std::function<void()> at;
    bool Step(uint64_t, uint64_t) override {
        if (at) {
            auto f = std::move(at);
            at = nullptr;
            f();
        }
        return true;
    }
};

// Calls a function after the n-th item copied.
struct TAtItem : ICopyProgress {
    uint64_t n = 1;
    std::function<void()> at;
    bool Step(uint64_t, uint64_t) override { return true; }
    bool Item(uint64_t done, uint64_t total) override {
        if (total != 0 && done >= n && at) {
            auto f = std::move(at);
            at = nullptr;
            f();
        }
        return true;
    }
};

class ShellGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tmp_.path().substr(0, tmp_.path().size() - 1);
        shm_ = shmTmp_.path().empty() ? std::string() : shmTmp_.path().substr(0, shmTmp_.path().size() - 1);
        ::chmod(root_.c_str(), 0755);
        if (!shm_.empty()) ::chmod(shm_.c_str(), 0755);
        SetShellMenuHooks(TShellMenuHooks());
        SetNoReplaceRefused(false);
    }
    void TearDown() override {
        SetShellMenuHooks(TShellMenuHooks());
        SetNoReplaceRefused(false);
        SetShellMenuConfig(DefaultShellMenuConfig());
        SetNamespaceConfig(DefaultNamespaceConfig());
    }
    bool Root() const { return ::geteuid() == 0; }

    // A class share in base: "share" that every account may write (no
    // sticky bit), the learner's folder "share/L" with its "results", and
    // the teacher's own folder "teacher" with a "results" of the same name.
    void Classroom(const std::string& base) {
        fs::create_directories(base + "/share/L/results/sub");
        Write(base + "/share/L/results/r.txt", "learner's results");
        Write(base + "/share/L/results/sub/s.txt", "learner's sub");
        fs::create_directories(base + "/teacher/results/sub");
        Write(base + "/teacher/results/t.txt", "teacher's own");
        Write(base + "/teacher/results/sub/u.txt", "teacher's sub");
        Own(base + "/share", 0, 0777);
        for (const char* p : {"/share/L", "/share/L/results", "/share/L/results/sub"})
            Own(base + p, kLearner, 0777);
        for (const char* p : {"/share/L/results/r.txt", "/share/L/results/sub/s.txt"}) Own(base + p, kLearner, 0666);
        for (const char* p : {"/teacher", "/teacher/results", "/teacher/results/sub"}) Own(base + p, kTeacher, 0755);
        for (const char* p : {"/teacher/results/t.txt", "/teacher/results/sub/u.txt"}) Own(base + p, kTeacher, 0644);
    }
    // The learner's swap: "L" renamed away and a link to the teacher's
    // folder put in its place.
    static bool SwapForLink(const std::string& base) {
        return ::rename((base + "/share/L").c_str(), (base + "/share/L2").c_str()) == 0 &&
               ::symlink((base + "/teacher").c_str(), (base + "/share/L").c_str()) == 0;
    }

    TempDir tmp_;
    TempDir shmTmp_{"/dev/shm"};
    std::string root_, shm_;
};

// The item name in folder dir (UTF-8) as the tree lists it: the folder is
// bound and the item parsed before body runs with both; false when either
// cannot be had.
bool WithItem(const std::string& dir, const std::string& name,
              const std::function<bool(const ShellFolderPtr&, LPITEMIDLIST)>& body) {
    std::string sjisDir;
    if (!sjis::FromUtf8(dir, sjisDir)) return false;
    TPidl abs(PathToPidl(sjisDir));
    ShellFolderPtr folder = BindAbsolute(abs.get());
    LPITEMIDLIST item = nullptr;
    if (!folder || FAILED(folder->ParseDisplayName(name, item))) return false;
    TPidl hold(item);
    return body(folder, item);
}

// The menu of the item name in folder dir, opened as the tree opens it
// once before has run (the item already bound); act runs with the menu,
// which is nil when it was refused.
bool WithMenuOn(const std::string& dir, const std::string& name, const std::function<bool()>& before,
                const std::function<bool(IContextMenu*)>& act) {
    return WithItem(dir, name, [&](const ShellFolderPtr& folder, LPITEMIDLIST item) {
        if (!before()) return false;
        LPCITEMIDLIST raw[] = {item};
        std::unique_ptr<IContextMenu> menu;
        if (SUCCEEDED(GetContextMenuOf(folder, 1, raw, menu))) {
            TMenu m;
            menu->QueryContextMenu(m, 0, 1, 0x7FFF, CMF_EXPLORE);
        }
        return act(menu.get());
    });
}

// The teacher's menu on share/L/results as the tree lists it (L bound
// before anything happens).  Runs as the teacher.
bool WithListedResults(const std::string& base, const std::function<bool()>& before,
                       const std::function<bool(IContextMenu*)>& act) {
    return WithMenuOn(base + "/share/L", "results", before, act);
}

// The verb on the menu (E_CHANGED when there is none).  For 名前の変更,
// whileAsked runs while the new name is asked and "renamed" is given
// when it returns true.
HRESULT Invoke(IContextMenu* menu, unsigned verb, const std::function<bool()>& whileAsked = nullptr) {
    if (!menu) return E_CHANGED;
    TInvokeInfo info;
    info.verb = verb;
    if (whileAsked)
        info.AskNewName = [&](const std::string&, std::string& name) {
            name = "renamed";
            return whileAsked();
        };
    return menu->InvokeCommand(info);
}

// 削除 of share/L/results where the trash cannot take it: while the
// question is up the learner renames L and links L to the teacher's
// folder.  After はい the learner's results go, the teacher's stay.
TEST_F(ShellGuardTest, DeleteForGoodActsOnTheItemShownWhileTheQuestionIsUp) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    Classroom(root_);
    const std::string teacherBefore = Slurp(root_ + "/teacher/results/t.txt");
    TOnCue swap(kLearner, [&] { return SwapForLink(root_); });
    SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
    SetShellMenuConfig({root_ + "/sendto", ""});  // no trash: the question comes
    std::vector<std::string> asked;
    const bool done = RunAs(kTeacher, [&] {
        TShellMenuHooks h;
        h.ConfirmDelete = [&](const std::vector<std::string>& paths) {
            asked = paths;
            return swap.Cue();
        };
        SetShellMenuHooks(h);
        const bool deleted = WithListedResults(root_, [] { return true; }, [](IContextMenu* menu) {
            return menu && Invoke(menu, verbDelete) == S_OK;
        });
        SetShellMenuHooks(TShellMenuHooks());
        return deleted;
    });
    EXPECT_TRUE(done);
    ASSERT_TRUE(fs::is_symlink(root_ + "/share/L")) << "the learner's swap did not happen";
    EXPECT_EQ(teacherBefore, Slurp(root_ + "/teacher/results/t.txt"));
    EXPECT_TRUE(fs::exists(root_ + "/teacher/results/sub/u.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/share/L2/results"));
}

// The tree has listed share/L; before the right-click the learner renames
// L and links L to the teacher's folder.  削除 of the "results" shown
// (はい to deleting for good) deletes nothing of the teacher's, and
// nothing of the learner's either: what was shown is no longer there.
TEST_F(ShellGuardTest, DeleteActsOnTheFolderListedNotWhereItsPathNowLeads) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    Classroom(root_);
    const auto teacherBefore = Tree(root_ + "/teacher");
    const auto learnerBefore = Tree(root_ + "/share/L");
    TOnCue swap(kLearner, [&] { return SwapForLink(root_); });
    SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
    SetShellMenuConfig({root_ + "/sendto", ""});
    const bool refused = RunAs(kTeacher, [&] {
        TShellMenuHooks h;
        h.ConfirmDelete = [](const std::vector<std::string>&) { return true; };
        SetShellMenuHooks(h);
        return WithListedResults(root_, [&] { return swap.Cue(); },
                                 [](IContextMenu* menu) { return Invoke(menu, verbDelete) == E_CHANGED; });
    });
    EXPECT_TRUE(refused);
    ASSERT_TRUE(fs::is_symlink(root_ + "/share/L")) << "the learner's swap did not happen";
    EXPECT_EQ(teacherBefore, Tree(root_ + "/teacher"));
    EXPECT_EQ(learnerBefore, Tree(root_ + "/share/L2"));
}

// 切り取り of share/L/results, then the learner swaps L for a link to the
// teacher's folder, then 貼り付け into the class's "collected": the
// teacher's own results never leave their place.  A copy (コピー) handed
// on the same way is refused as well, and an item cut and still there as
// it was shown moves.
TEST_F(ShellGuardTest, APasteActsOnTheItemsCutNotWhatTheirPathsNowLead) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    for (const unsigned verb : {unsigned(verbCut), unsigned(verbCopy)}) {
        SCOPED_TRACE(verb == verbCut ? "cut" : "copy");
        fs::remove_all(root_ + "/share");
        fs::remove_all(root_ + "/teacher");
        Classroom(root_);
        fs::create_directories(root_ + "/share/collected");
        Own(root_ + "/share/collected", kTeacher, 0777);
        const auto teacherBefore = Tree(root_ + "/teacher");
        TOnCue swap(kLearner, [&] { return SwapForLink(root_); });
        SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
        const bool refused = RunAs(kTeacher, [&] {
            const bool handed = WithListedResults(root_, [] { return true; },
                                                  [&](IContextMenu* menu) { return Invoke(menu, verb) == S_OK; });
            if (!handed || !swap.Cue()) return false;
            return WithMenuOn(root_ + "/share", "collected", [] { return true; }, [](IContextMenu* menu) {
                return menu && Invoke(menu, verbPaste) == E_CHANGED;
            });
        });
        EXPECT_TRUE(refused);
        ASSERT_TRUE(fs::is_symlink(root_ + "/share/L")) << "the learner's swap did not happen";
        EXPECT_EQ(teacherBefore, Tree(root_ + "/teacher"));
        EXPECT_TRUE(fs::is_empty(root_ + "/share/collected"));
    }
    // 貼り付け on share/L/results itself, the menu opened before the learner
    // swaps L: nothing lands in the teacher's folder.
    fs::remove_all(root_ + "/share");
    fs::remove_all(root_ + "/teacher");
    Classroom(root_);
    Write(root_ + "/note.txt", "note");
    Own(root_ + "/note.txt", kTeacher, 0644);
    {
        const auto teacherBefore = Tree(root_ + "/teacher");
        TOnCue swap(kLearner, [&] { return SwapForLink(root_); });
        const bool refused = RunAs(kTeacher, [&] {
            TClipItems clip;
            clip.paths = {root_ + "/note.txt"};
            SetClipItems(clip);
            return WithListedResults(root_, [] { return true; }, [&](IContextMenu* menu) {
                return menu && swap.Cue() && Invoke(menu, verbPaste) == E_CHANGED;
            });
        });
        EXPECT_TRUE(refused);
        EXPECT_EQ(teacherBefore, Tree(root_ + "/teacher"));
    }
    // Nothing swapped: the cut item moves.
    fs::remove_all(root_ + "/share");
    Classroom(root_);
    fs::create_directories(root_ + "/share/collected");
    const auto learnerBefore = Tree(root_ + "/share/L/results");
    ASSERT_TRUE(WithListedResults(root_, [] { return true; },
                                  [](IContextMenu* menu) { return Invoke(menu, verbCut) == S_OK; }));
    EXPECT_EQ(S_OK, DropPathsOn(root_ + "/share/collected", GetClipItems().paths, true));
    EXPECT_EQ(learnerBefore, Tree(root_ + "/share/collected/results"));
    ClearClipItems();
}

// The same item swapped by a link while the name it had is looked at
// again: the held command refuses and removes nothing.
TEST_F(ShellGuardTest, AHeldItemSwappedForALinkIsRefused) {
    fs::create_directories(root_ + "/a/results");
    Write(root_ + "/a/results/f", "a");
    fs::create_directories(root_ + "/b/results");
    Write(root_ + "/b/results/f", "b");
    THeldItem item;
    ASSERT_TRUE(item.Hold(root_ + "/a/results"));
    // Renamed and replaced by a link inside the same held folder.
    fs::rename(root_ + "/a/results", root_ + "/a/old");
    fs::create_directory_symlink(root_ + "/b/results", root_ + "/a/results");
    EXPECT_FALSE(item.StillShown());
    EXPECT_EQ(E_CHANGED, RemoveForGood(item));
    EXPECT_EQ(E_CHANGED, MoveToTrash(item));
    EXPECT_TRUE(fs::is_symlink(root_ + "/a/results"));
    EXPECT_EQ("b", Slurp(root_ + "/b/results/f"));
    EXPECT_EQ("a", Slurp(root_ + "/a/old/f"));
}

// 名前の変更 of share/L/results: while the new name is asked, the learner
// renames L and links L to the teacher's folder.  Nothing of the
// teacher's is renamed.
TEST_F(ShellGuardTest, RenameActsOnTheItemShownWhileTheNameIsAsked) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    Classroom(root_);
    TOnCue swap(kLearner, [&] { return SwapForLink(root_); });
    SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
    const bool refused = RunAs(kTeacher, [&] {
        return WithListedResults(root_, [] { return true; }, [&](IContextMenu* menu) {
            return menu && FAILED(Invoke(menu, verbRename, [&] { return swap.Cue(); }));
        });
    });
    EXPECT_TRUE(refused);
    ASSERT_TRUE(fs::is_symlink(root_ + "/share/L")) << "the learner's swap did not happen";
    EXPECT_TRUE(fs::exists(root_ + "/teacher/results/t.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/teacher/renamed"));
}

// The trees' own rename (an edit in place): the folder of share/L is open
// in the tree when the learner swaps L for a link to the teacher's
// folder; the rename typed into the tree is refused.
TEST_F(ShellGuardTest, ATreesRenameWorksInTheFolderItOpened) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    Classroom(root_);
    TOnCue swap(kLearner, [&] { return SwapForLink(root_); });
    SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
    const bool refused = RunAs(kTeacher, [&] {
        return WithItem(root_ + "/share/L", "results", [&](const ShellFolderPtr& folder, LPITEMIDLIST item) {
            return swap.Cue() && folder->SetNameOf(item, "renamed", 0, nullptr) == E_CHANGED;
        });
    });
    EXPECT_TRUE(refused);
    EXPECT_TRUE(fs::exists(root_ + "/teacher/results/t.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/teacher/renamed"));
    EXPECT_TRUE(fs::exists(root_ + "/share/L2/results/r.txt"));
}

// A move across file systems of share/L/results: while it copies, the
// learner renames L and links L to the teacher's folder.  The learner's
// results are moved; the teacher's stay whole.
TEST_F(ShellGuardTest, AMoveRemovesTheItemShownNotWhatALinkNowNames) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    if (shm_.empty() || !SecondFileSystem(shm_, root_)) GTEST_SKIP() << "no second file system at hand";
    Classroom(shm_);
    Write(shm_ + "/share/L/results/big.bin", std::string(3 << 20, 'x'));
    Own(shm_ + "/share/L/results/big.bin", kLearner, 0666);
    fs::create_directories(root_ + "/dest");
    Own(root_ + "/dest", kTeacher, 0755);
    const auto teacherBefore = Tree(shm_ + "/teacher");
    const auto learnerBefore = Tree(shm_ + "/share/L/results");
    TOnCue swap(kLearner, [&] { return SwapForLink(shm_); });
    const bool moved = RunAs(kTeacher, [&] {
        TAtFirstStep p;
        bool cued = false;
        p.at = [&] { cued = swap.Cue(); };
        return CopyInto(shm_ + "/share/L/results", root_ + "/dest", true, nullptr, &p) == S_OK && cued;
    });
    EXPECT_TRUE(moved);
    EXPECT_EQ(teacherBefore, Tree(shm_ + "/teacher"));
    EXPECT_EQ(learnerBefore, Tree(root_ + "/dest/results"));
    EXPECT_FALSE(fs::exists(shm_ + "/share/L2/results"));
}

// In a class folder the learners may write, a learner renames the
// teacher's folders to the names of parts: of this computer with a gone
// process, of another computer and old.  The teacher's sweep leaves them,
// and the learner's own part with a well-made mark, and takes only the
// part of the teacher's own copy that was killed.
TEST_F(ShellGuardTest, ARenamedFolderWithAPartsNameIsNeverSwept) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    const std::string cls = root_ + "/class";
    fs::create_directories(cls + "/answers/q1");
    Write(cls + "/answers/q1/a.txt", "answer");
    fs::create_directories(cls + "/old");
    Write(cls + "/old/o.txt", "old");
    Write(root_ + "/big.bin", std::string(3 << 20, 'b'));
    Own(root_ + "/big.bin", kTeacher, 0644);
    Own(cls, kTeacher, 0777);
    for (const char* p : {"/answers", "/answers/q1", "/old"}) Own(cls + p, kTeacher, 0755);
    for (const char* p : {"/answers/q1/a.txt", "/old/o.txt"}) Own(cls + p, kTeacher, 0644);
    AgeTree(cls + "/old", 3600);
    const pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string here = ".ruzozu-copy-" + PartHostTag(host) + "-" + std::to_string(gone) + "-1.part";
    const std::string there = ".ruzozu-copy-elsewhere-77-1.part";
    const std::string forged = ".ruzozu-copy-" + PartHostTag(host) + "-" + std::to_string(gone) + "-2.part";
    ASSERT_TRUE(RunAs(kLearner, [&] {
        bool ok = ::rename((cls + "/answers").c_str(), (cls + "/" + here).c_str()) == 0 &&
                  ::rename((cls + "/old").c_str(), (cls + "/" + there).c_str()) == 0;
        // The learner's own part, with a mark as a copy makes it.
        ok = ok && ::mkdir((cls + "/" + forged).c_str(), 0700) == 0;
        Write(cls + "/" + forged + "/lock", "ruzozu-copy " + forged + "\n");
        Write(cls + "/" + forged + "/copy", "learner's");
        return ok;
    }));
    // The teacher's copy into the class folder, killed midway.
    ASSERT_TRUE(RunAs(kTeacher, [&] {
        const pid_t copier = ::fork();
        if (copier == 0) {
            struct TKill : ICopyProgress {
                bool Step(uint64_t, uint64_t) override { _exit(0); }
            } kill;
            CopyInto(root_ + "/big.bin", cls, false, nullptr, &kill);
            _exit(1);
        }
        int status = 0;
        return ::waitpid(copier, &status, 0) == copier && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }));
    std::vector<std::string> killed = Parts(cls);
    ASSERT_EQ(4u, killed.size());
    EXPECT_TRUE(RunAs(kTeacher, [&] { return SweepStaleParts(cls) == 1; }));
    EXPECT_EQ("answer", Slurp(cls + "/" + here + "/q1/a.txt"));
    EXPECT_EQ("old", Slurp(cls + "/" + there + "/o.txt"));
    EXPECT_EQ("learner's", Slurp(cls + "/" + forged + "/copy"));
    EXPECT_EQ(3u, Parts(cls).size());
}

// A learner hands in a folder holding a "lock" that reads as a part's
// mark; the teacher copies it into a class folder the learners may write
// and adds to it; the learner renames the teacher's copy to the part's
// name.  And the teacher's own copy of a killed copy's part, given back
// its name: mode, entries and mark text all a part's.  The teacher's next
// sweep leaves both: a mark is only that of the part it was made in.
TEST_F(ShellGuardTest, ACopiedMarkNeverMakesAPart) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    const std::string in = root_ + "/learners", graded = root_ + "/graded";
    fs::create_directories(in);
    fs::create_directories(graded);
    Own(in, 0, 01777);
    Own(graded, kTeacher, 0777);
    const std::string part = ".ruzozu-copy-pc01-4242-1.part";
    ASSERT_TRUE(RunAs(kLearner, [&] {
        if (::mkdir((in + "/work").c_str(), 0755) != 0) return false;
        Write(in + "/work/lock", "ruzozu-copy " + part + "\n");
        Write(in + "/work/copy", "answers");
        return true;
    }));
    ASSERT_TRUE(RunAs(kTeacher, [&] {
        if (CopyInto(in + "/work", graded, false) != S_OK) return false;
        Write(graded + "/work/grade.txt", "grade A");
        return true;
    }));
    ASSERT_TRUE(RunAs(kLearner, [&] { return ::rename((graded + "/work").c_str(), (graded + "/" + part).c_str()) == 0; }));
    // The teacher's killed copy, its part copied elsewhere and renamed back.
    fs::create_directories(root_ + "/t/a");
    fs::create_directories(root_ + "/t/b");
    Write(root_ + "/t/big.bin", std::string(3 << 20, 'b'));
    for (const char* p : {"/t", "/t/a", "/t/b"}) Own(root_ + p, kTeacher, 0755);
    Own(root_ + "/t/big.bin", kTeacher, 0644);
    std::string killed;
    ASSERT_TRUE(RunAs(kTeacher, [&] {
        const pid_t copier = ::fork();
        if (copier == 0) {
            struct TKill : ICopyProgress {
                bool Step(uint64_t, uint64_t) override { _exit(0); }
            } kill;
            CopyInto(root_ + "/t/big.bin", root_ + "/t/a", false, nullptr, &kill);
            _exit(1);
        }
        int status = 0;
        return ::waitpid(copier, &status, 0) == copier && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }));
    ASSERT_EQ(1u, Parts(root_ + "/t/a").size());
    killed = fs::path(Parts(root_ + "/t/a")[0]).filename().string();
    ASSERT_TRUE(RunAs(kTeacher, [&] {
        std::string made;
        return CopyInto(root_ + "/t/a/" + killed, root_ + "/t/b", false, &made) == S_OK &&
               made == root_ + "/t/b/" + killed;
    }));
    EXPECT_TRUE(RunAs(kTeacher, [&] { return SweepStaleParts(graded) == 0 && SweepStaleParts(root_ + "/t/b") == 0; }));
    EXPECT_EQ("grade A", Slurp(graded + "/" + part + "/grade.txt"));
    EXPECT_TRUE(fs::exists(root_ + "/t/b/" + killed + "/lock"));
    // The part itself is the killed copy's and goes.
    EXPECT_TRUE(RunAs(kTeacher, [&] { return SweepStaleParts(root_ + "/t/a") == 1; }));
}

// A copy stalled in the middle, and another process that pastes into the
// same folder and sweeps it: one that shares the copier's computer name
// but not its processes (a cloned classroom image), and one on which the
// copier's part looks an hour old from another computer.  The live part
// is swept by neither; the copy then completes whole.
TEST_F(ShellGuardTest, ALiveCopysPartIsNeverSwept) {
    if (!Root()) GTEST_SKIP() << "needs namespaces of its own";
    if (shm_.empty() || !SecondFileSystem(shm_, root_)) GTEST_SKIP() << "no second file system at hand";
    for (const bool otherComputer : {false, true}) {
        SCOPED_TRACE(otherComputer ? "another computer, stalled" : "the same computer name");
        const std::string src = shm_ + "/tree" + (otherComputer ? "2" : "1");
        const std::string dest = root_ + "/dest" + (otherComputer ? "2" : "1");
        fs::create_directories(src + "/readonly");
        fs::create_directories(dest);
        for (int i = 0; i < 20; ++i) Write(src + "/readonly/f" + std::to_string(i), std::string(4096, char('a' + i)));
        Write(src + "/big.bin", std::string(3 << 20, 'z'));
        ::chmod((src + "/readonly").c_str(), 0555);
        const auto before = Tree(src);
        TSignal stalled, resume;
        const pid_t copier = ::fork();
        if (copier == 0) {
            if (otherComputer && (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("otherpc", 7) != 0)) _exit(3);
            TAtFirstStep p;
            p.at = [&] {
                stalled.Give();
                resume.Wait();
            };
            _exit(CopyInto(src, dest, true, nullptr, &p) == S_OK ? 0 : 1);
        }
        ASSERT_TRUE(stalled.Wait());
        const auto parts = Parts(dest);
        ASSERT_EQ(1u, parts.size());
        if (otherComputer) AgeTree(parts[0], 3600);
        // The sweeper in a process namespace of its own: the copier's
        // process number names no process there.
        const bool swept = RunChild([&] {
            if (::unshare(CLONE_NEWPID) != 0) return false;
            const pid_t sweeper = ::fork();
            if (sweeper == 0) _exit(SweepStaleParts(dest) == 0 ? 0 : 1);
            int status = 0;
            return ::waitpid(sweeper, &status, 0) == sweeper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        });
        EXPECT_TRUE(swept) << "the live part was swept";
        EXPECT_EQ(parts, Parts(dest));
        resume.Give();
        int status = 0;
        ASSERT_EQ(copier, ::waitpid(copier, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string name = fs::path(src).filename().string();
        EXPECT_EQ(before, Tree(dest + "/" + name));
        EXPECT_FALSE(fs::exists(src));
        EXPECT_TRUE(Parts(dest).empty());
    }
}

// An ordinary account's copy of a folder holding a read-only one, stopped
// (or killed) once everything is in its part: the part goes whole, when
// it is stopped and when a later sweep finds it.
TEST_F(ShellGuardTest, APartWithAReadOnlyFolderGoesWhole) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    const std::string base = root_ + "/teacher";
    fs::create_directories(base + "/src/ro");
    fs::create_directories(base + "/src/rw");
    fs::create_directories(base + "/dest");
    for (int i = 0; i < 5; ++i) {
        Write(base + "/src/ro/f" + std::to_string(i), "ro");
        Write(base + "/src/rw/g" + std::to_string(i), "rw");
    }
    ASSERT_EQ(0, ::system(("chown -R 47101:47100 '" + base + "'").c_str()));
    ::chmod((base + "/src/ro").c_str(), 0555);
    // Stops, or dies, at the last entry of the tree: every folder is whole
    // in the part, modes and all.
    struct TAtLast : ICopyProgress {
        bool die = false;
        bool Step(uint64_t, uint64_t) override { return true; }
        bool Item(uint64_t done, uint64_t total) override {
            if (total != 0 && done + 1 >= total) {
                if (die) _exit(0);
                return false;
            }
            return true;
        }
    };
    EXPECT_TRUE(RunAs(kTeacher, [&] {
        TAtLast stop;
        return CopyInto(base + "/src", base + "/dest", false, nullptr, &stop) == S_FALSE;
    }));
    EXPECT_TRUE(fs::is_empty(base + "/dest"));
    EXPECT_TRUE(RunAs(kTeacher, [&] {
        TAtLast kill;
        kill.die = true;
        CopyInto(base + "/src", base + "/dest", false, nullptr, &kill);
        return false;
    }));
    ASSERT_EQ(1u, Parts(base + "/dest").size());
    EXPECT_TRUE(RunAs(kTeacher, [&] { return SweepStaleParts(base + "/dest") == 1; }));
    EXPECT_TRUE(fs::is_empty(base + "/dest"));
}

// Files taken out of a copy's part while it runs: the gutted copy is
// never named, and the original of the move stays whole.
TEST_F(ShellGuardTest, AGuttedPartIsNeverNamedAndItsOriginalStays) {
    if (shm_.empty() || !SecondFileSystem(shm_, root_)) GTEST_SKIP() << "no second file system at hand";
    const std::string src = shm_ + "/tree";
    fs::create_directories(src + "/sub");
    for (int i = 0; i < 20; ++i) Write(src + "/sub/f" + std::to_string(i), std::string(100, char('a' + i)));
    fs::create_directories(root_ + "/dest");
    const auto before = Tree(src);
    TAtItem p;
    p.n = 5;
    p.at = [&] {
        // Whatever files of the part are there by now go.
        for (const std::string& part : Parts(root_ + "/dest")) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(part, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file() && it->path().filename().string().rfind("f", 0) == 0)
                    fs::remove(it->path(), ec);
        }
    };
    EXPECT_TRUE(FAILED(CopyInto(src, root_ + "/dest", true, nullptr, &p)));
    EXPECT_EQ(before, Tree(src));
    EXPECT_FALSE(fs::exists(root_ + "/dest/tree"));
    EXPECT_TRUE(Parts(root_ + "/dest").empty());
}

// A move of the score folder to another file system while a drill
// program saves: a file changed after it was copied and one written
// meanwhile are not lost; they stay where they were, and the user is told.
TEST_F(ShellGuardTest, AMoveKeepsWhatChangedWhileItCopied) {
    if (shm_.empty() || !SecondFileSystem(shm_, root_)) GTEST_SKIP() << "no second file system at hand";
    const std::string src = shm_ + "/scores";
    fs::create_directories(src);
    for (int i = 0; i < 5; ++i) Write(src + "/learner" + std::to_string(i) + ".dat", "score " + std::to_string(i));
    fs::create_directories(root_ + "/usb");
    std::vector<std::string> stayed;
    TShellMenuHooks h;
    h.ReportStayed = [&](const std::vector<std::string>& s) { stayed = s; };
    SetShellMenuHooks(h);
    std::map<std::string, std::string> final;
    TAtItem p;
    p.n = 2;
    p.at = [&] {
        // Every score saved again, and a new learner's written.
        for (int i = 0; i < 5; ++i) {
            const std::string f = src + "/learner" + std::to_string(i) + ".dat";
            std::ofstream(f, std::ios::app) << " +1";
        }
        Write(src + "/learner6.dat", "score 6");
    };
    EXPECT_EQ(S_OK, CopyInto(src, root_ + "/usb", true, nullptr, &p));
    for (int i : {0, 1, 2, 3, 4, 6}) {
        const std::string name = "/learner" + std::to_string(i) + ".dat";
        const std::string want = i == 6 ? "score 6" : "score " + std::to_string(i) + " +1";
        // Where the newest bytes are, they are whole: in the copy, or in
        // the original that stayed.
        const bool inCopy = Slurp(root_ + "/usb/scores" + name) == want;
        const bool kept = Slurp(src + name) == want;
        EXPECT_TRUE(inCopy || kept) << name;
        if (!inCopy) {
            EXPECT_NE(stayed.end(), std::find(stayed.begin(), stayed.end(), src + name)) << name;
        }
    }
    EXPECT_FALSE(stayed.empty());
    EXPECT_TRUE(fs::exists(src));  // it still holds what stayed
}

// A move of base/class to dest during which learner6.dat is rewritten in
// place, same size, once everything is copied; keepTime: as rsync -t
// --inplace or touch -r do, its modification time put back.  True when
// the new bytes are kept (in the original, which stays and is reported).
bool MoveKeepsARewrite(const std::string& base, const std::string& dest, bool keepTime, bool aged = false) {
    const std::string src = base + "/class";
    fs::remove_all(src);
    fs::remove_all(dest + "/class");
    fs::create_directories(src);
    Write(src + "/learner6.dat", "OLDSCORE");
    Write(src + "/other.dat", "x");
    if (aged) {
        // Waits till the files' last change lies seconds back.
        struct stat st;
        if (::stat((src + "/other.dat").c_str(), &st) != 0) return false;
        for (int i = 0; i < 1000 && std::time(nullptr) <= st.st_ctim.tv_sec + 2; ++i) ::usleep(10000);
    }
    std::vector<std::string> stayed;
    TShellMenuHooks h;
    h.ReportStayed = [&](const std::vector<std::string>& s) { stayed = s; };
    SetShellMenuHooks(h);
    TAtItem p;
    p.n = 3;  // both files and the folder
    p.at = [&] {
        const std::string f = src + "/learner6.dat";
        struct stat st;
        ::stat(f.c_str(), &st);
        const int fd = ::open(f.c_str(), O_WRONLY);
        (void)!::write(fd, "NEWSCORE", 8);
        ::close(fd);
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        if (keepTime) ::utimensat(AT_FDCWD, f.c_str(), ts, 0);
    };
    const HRESULT hr = CopyInto(src, dest, true, nullptr, &p);
    SetShellMenuHooks(TShellMenuHooks());
    const bool copied = Slurp(dest + "/class/learner6.dat") == "NEWSCORE";
    const bool kept = Slurp(src + "/learner6.dat") == "NEWSCORE" &&
                      std::find(stayed.begin(), stayed.end(), src + "/learner6.dat") != stayed.end();
    return hr == S_OK && (copied || kept) && Slurp(dest + "/class/other.dat") == "x" && !fs::exists(src + "/other.dat");
}

// A move across file systems while a file of it is rewritten in place:
// by a writer that puts the modification time back, and on a file system
// that keeps whole seconds (where no time tells a change in the same
// second).  The new bytes are never lost.
TEST_F(ShellGuardTest, AMoveKeepsAFileRewrittenInPlace) {
    if (shm_.empty() || !SecondFileSystem(shm_, root_)) GTEST_SKIP() << "no second file system at hand";
    fs::create_directories(root_ + "/usb");
    EXPECT_TRUE(MoveKeepsARewrite(shm_, root_ + "/usb", true));
    EXPECT_TRUE(MoveKeepsARewrite(shm_, root_ + "/usb", false));
    // Files of long ago: their change time alone tells.
    EXPECT_TRUE(MoveKeepsARewrite(shm_, root_ + "/usb", true, true));
    // A stick of whole seconds: ext2 with small inodes, mounted in a
    // namespace of the test's own.
    if (!Root() || std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ext2 to mount";
    const std::string img = root_ + "/stick.img", mnt = root_ + "/stick";
    fs::create_directories(mnt);
    EXPECT_TRUE(RunChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            std::system("mount --make-rprivate / >/dev/null 2>&1") != 0 ||
            std::system(("truncate -s 16M " + img + " && mkfs.ext2 -q -F -I 128 " + img + " >/dev/null 2>&1 && mount -o loop " +
                         img + " " + mnt + " >/dev/null 2>&1").c_str()) != 0)
            return true;  // no loop device here: nothing to tell
        bool all = true;
        for (int i = 0; i < 5; ++i) all = MoveKeepsARewrite(mnt, root_ + "/usb", false) && all;
        return all;
    }));
}

// The part of a copy of src into dir, killed at its first block, by the
// calling account; "" when none was left.
std::string KilledPart(const std::string& src, const std::string& dir) {
    const auto before = Parts(dir);
    const pid_t copier = ::fork();
    if (copier == 0) {
        struct TKill : ICopyProgress {
            bool Step(uint64_t, uint64_t) override { _exit(0); }
        } kill;
        CopyInto(src, dir, false, nullptr, &kill);
        _exit(1);
    }
    int status = 0;
    ::waitpid(copier, &status, 0);
    for (const std::string& p : Parts(dir))
        if (std::find(before.begin(), before.end(), p) == before.end()) return p;
    return std::string();
}

// Dead parts with well-made marks, swept by an account that may open
// anything (root): one whose folder is another account's, one whose mark
// is, one whose mark has a second name, and another account's own part.
// Only the part wholly of the sweeper's making goes.
TEST_F(ShellGuardTest, ASweepTakesOnlyPartsWhollyOfTheSweepersMaking) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    const std::string cls = root_ + "/class";
    fs::create_directories(cls);
    Own(cls, 0, 0777);
    Write(root_ + "/big.bin", std::string(3 << 20, 'b'));
    Own(root_ + "/big.bin", kLearner, 0644);
    // Swept now, the folder is not swept again by the copies below.
    SweepStalePartsIfDue(cls);
    std::vector<std::string> parts;
    for (int i = 0; i < 6; ++i) parts.push_back(KilledPart(root_ + "/big.bin", cls));
    std::string learners;
    ASSERT_TRUE(RunAs(kLearner, [&] { return !KilledPart(root_ + "/big.bin", cls).empty(); }));
    for (const std::string& p : Parts(cls))
        if (std::find(parts.begin(), parts.end(), p) == parts.end()) learners = p;
    for (const std::string& p : parts) ASSERT_FALSE(p.empty());
    ASSERT_FALSE(learners.empty());
    ASSERT_EQ(0, ::lchown(parts[0].c_str(), kLearner, kClass));
    ASSERT_EQ(0, ::lchown((parts[1] + "/lock").c_str(), kLearner, kClass));
    ASSERT_EQ(0, ::link((parts[2] + "/lock").c_str(), (root_ + "/second-name").c_str()));
    // Not of a part's shape any more: a file put in, a mode opened up.
    Write(parts[3] + "/notes.txt", "put in later");
    ASSERT_EQ(0, ::chmod(parts[4].c_str(), 0755));
    EXPECT_EQ(1, SweepStaleParts(cls));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(parts[static_cast<size_t>(i)] + "/lock")) << i;
    EXPECT_TRUE(fs::exists(learners + "/lock"));
    EXPECT_FALSE(fs::exists(parts[5]));
}

// A move across file systems of files last changed long before: the copy
// is named, then a file of it goes before the original is removed.  The
// original is not removed (its times alone would have let it go).
TEST_F(ShellGuardTest, AMoveWhoseNamedCopyLostAFileKeepsTheOriginal) {
    if (shm_.empty() || !SecondFileSystem(shm_, root_)) GTEST_SKIP() << "no second file system at hand";
    const std::string src = shm_ + "/tree";
    fs::create_directories(src);
    for (int i = 0; i < 3; ++i) Write(src + "/f" + std::to_string(i), "file " + std::to_string(i));
    fs::create_directories(root_ + "/dest");
    // Waits till the files' last change lies seconds back.
    struct stat st;
    ASSERT_EQ(0, ::stat((src + "/f2").c_str(), &st));
    for (int i = 0; i < 1000 && std::time(nullptr) <= st.st_ctim.tv_sec + 2; ++i) ::usleep(10000);
    const auto before = Tree(src);
    struct TAtLast : ICopyProgress {
        std::function<void()> at;
        bool Step(uint64_t, uint64_t) override { return true; }
        bool Item(uint64_t done, uint64_t total) override {
            if (total != 0 && done == total && at) {
                auto f = std::move(at);
                at = nullptr;
                f();
            }
            return true;
        }
    } p;
    p.at = [&] { fs::remove(root_ + "/dest/tree/f1"); };
    EXPECT_TRUE(FAILED(CopyInto(src, root_ + "/dest", true, nullptr, &p)));
    EXPECT_EQ(before, Tree(src));
}

// 名前の変更 of share/L/results: while the name is asked, the learner
// renames results away and makes another "results" in L.  The new one is
// not renamed: it is not the item shown.
TEST_F(ShellGuardTest, RenameRefusesAnotherItemUnderTheNameShown) {
    if (!Root()) GTEST_SKIP() << "needs accounts of its own";
    Classroom(root_);
    TOnCue swap(kLearner, [&] {
        return ::rename((root_ + "/share/L/results").c_str(), (root_ + "/share/L/old").c_str()) == 0 &&
               ::mkdir((root_ + "/share/L/results").c_str(), 0777) == 0;
    });
    SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
    const bool refused = RunAs(kTeacher, [&] {
        return WithListedResults(root_, [] { return true; }, [&](IContextMenu* menu) {
            return menu && Invoke(menu, verbRename, [&] { return swap.Cue(); }) == E_CHANGED;
        });
    });
    EXPECT_TRUE(refused);
    EXPECT_TRUE(fs::is_directory(root_ + "/share/L/results"));
    EXPECT_TRUE(fs::exists(root_ + "/share/L/old/r.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/share/L/renamed"));
}

// Where the file system refuses RENAME_NOREPLACE, two threads give empty
// folders one name at the same moment, again and again: never do both
// succeed (the second would have replaced the first's folder).
TEST_F(ShellGuardTest, FoldersRacingForOneNameNeverBothGetIt) {
    SetNoReplaceRefused(true);
    const std::string share = root_ + "/share";
    fs::create_directories(share);
    TFdGuard at(::open(share.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(at.fd, 0);
    constexpr int runs = 3000;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < runs; ++i) ASSERT_EQ(0, ::mkdirat(at.fd, ("f" + std::to_string(k) + "-" + std::to_string(i)).c_str(), 0755));
    std::atomic<int> ready{0};
    std::atomic<int> bothWon{0};
    std::vector<int> won(2 * runs, 0);
    auto racer = [&](int k) {
        for (int i = 0; i < runs; ++i) {
            ready.fetch_add(1);
            while (ready.load() < 2 * (i + 1)) {
            }
            const std::string from = "f" + std::to_string(k) + "-" + std::to_string(i);
            const std::string to = "n" + std::to_string(i);
            won[static_cast<size_t>(2 * i + k)] = internal::RenameNoReplaceAt(at.fd, from.c_str(), at.fd, to.c_str()) == 0;
        }
    };
    std::thread a(racer, 0), b(racer, 1);
    a.join();
    b.join();
    for (int i = 0; i < runs; ++i)
        if (won[static_cast<size_t>(2 * i)] && won[static_cast<size_t>(2 * i + 1)]) bothWon.fetch_add(1);
    EXPECT_EQ(0, bothWon.load()) << "of " << runs;
    // Every folder is somewhere: under its own name or the one it won.
    int folders = 0;
    for (const auto& e : fs::directory_iterator(share)) folders += e.is_directory() ? 1 : 0;
    EXPECT_EQ(2 * runs, folders);
}

// A cut pasted in the same file system: while the paste counts its items,
// the name of the item is given to another one of the folder.  The other
// one stays where it is.
TEST_F(ShellGuardTest, AMoveInOneFileSystemRenamesOnlyTheItemHeld) {
    fs::create_directories(root_ + "/src/results");
    Write(root_ + "/src/results/r.txt", "results");
    fs::create_directories(root_ + "/src/keep");
    Write(root_ + "/src/keep/k.txt", "keep");
    fs::create_directories(root_ + "/dest");
    struct TSwapAtCount : ICopyProgress {
        std::function<void()> at;
        bool Step(uint64_t, uint64_t) override { return true; }
        bool Item(uint64_t, uint64_t) override {
            if (at) {
                auto f = std::move(at);
                at = nullptr;
                f();
            }
            return true;
        }
    };
    const std::string r = root_;
    TShellMenuHooks h;
    h.BeginCopy = [r]() -> std::unique_ptr<ICopyProgress> {
        auto p = std::make_unique<TSwapAtCount>();
        p->at = [r] {
            fs::rename(r + "/src/results", r + "/src/old");
            fs::rename(r + "/src/keep", r + "/src/results");
        };
        return p;
    };
    SetShellMenuHooks(h);
    EXPECT_TRUE(FAILED(DropPathsOn(root_ + "/dest", {root_ + "/src/results"}, true)));
    EXPECT_EQ("keep", Slurp(root_ + "/src/results/k.txt"));
    EXPECT_EQ("results", Slurp(root_ + "/src/old/r.txt"));
    EXPECT_TRUE(fs::is_empty(root_ + "/dest"));
}

// A delete for good of share/L/results: just as the walk comes to the
// folder, results is renamed away and the teacher's folder (in the share,
// where any account may rename it) is renamed into its place.  The
// teacher's folder is not entered.
TEST_F(ShellGuardTest, ADeleteNeverEntersAFolderPutInPlaceOfTheOneLookedAt) {
    Classroom(root_);
    fs::create_directories(root_ + "/share/answers/q1");
    Write(root_ + "/share/answers/q1/a.txt", "answer");
    const auto answers = Tree(root_ + "/share/answers");
    THeldItem item;
    ASSERT_TRUE(item.Hold(root_ + "/share/L/results"));
    struct TSwapAtBusy : ICopyProgress {
        std::function<void()> at;
        bool Step(uint64_t, uint64_t) override { return true; }
        void Busy() override {
            if (at) {
                auto f = std::move(at);
                at = nullptr;
                f();
            }
        }
    } p;
    p.at = [&] {
        fs::rename(root_ + "/share/L/results", root_ + "/share/L/old");
        fs::rename(root_ + "/share/answers", root_ + "/share/L/results");
    };
    EXPECT_TRUE(FAILED(RemoveForGood(item, nullptr, &p)));
    EXPECT_EQ(answers, Tree(root_ + "/share/L/results"));
    EXPECT_TRUE(fs::exists(root_ + "/share/L/old/r.txt"));
}

// Where the file system refuses RENAME_NOREPLACE (FUSE, NFS), two learners
// pasting report.txt into the share at once both keep their copies, and
// a rename never replaces.
TEST_F(ShellGuardTest, PastesOfOneNameNeverReplaceWhereTheFileSystemCannotRefuse) {
    SetNoReplaceRefused(true);
    for (const bool folders : {false, true}) {
        SCOPED_TRACE(folders ? "folders" : "files");
        std::vector<std::string> src;
        for (int k = 0; k < 2; ++k) {
            const std::string dir = root_ + "/learner" + std::to_string(k);
            fs::create_directories(dir);
            if (folders) {
                fs::create_directories(dir + "/report");
                Write(dir + "/report/r.txt", "by " + std::to_string(k));
                src.push_back(dir + "/report");
            } else {
                Write(dir + "/report.txt", "by " + std::to_string(k));
                src.push_back(dir + "/report.txt");
            }
        }
        const int runs = folders ? 100 : 200;
        int lost = 0;
        for (int run = 0; run < runs; ++run) {
            const std::string share = root_ + "/share" + std::to_string(run);
            fs::create_directories(share);
            TSignal start;
            pid_t pasters[2];
            for (int k = 0; k < 2; ++k) {
                pasters[k] = ::fork();
                if (pasters[k] == 0) {
                    start.Wait();
                    _exit(CopyInto(src[static_cast<size_t>(k)], share, false) == S_OK ? 0 : 1);
                }
            }
            start.Give();
            start.Give();
            for (pid_t p : pasters) {
                int status = 0;
                ::waitpid(p, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            std::set<std::string> contents;
            for (const auto& e : fs::directory_iterator(share))
                contents.insert(folders ? Slurp(e.path().string() + "/r.txt") : Slurp(e.path().string()));
            if (contents != std::set<std::string>{"by 0", "by 1"}) ++lost;
            fs::remove_all(share);
        }
        EXPECT_EQ(0, lost) << "of " << runs << " runs";
    }
    // A rename onto a taken name, of a file and of a folder.
    fs::create_directories(root_ + "/r/dir1");
    fs::create_directories(root_ + "/r/dir2");
    Write(root_ + "/r/dir2/keep", "kept");
    Write(root_ + "/r/a.txt", "a");
    Write(root_ + "/r/b.txt", "b");
    SetNamespaceConfig({root_ + "/home", root_ + "/home/Desktop", {"/", root_}});
    std::string dir;
    ASSERT_TRUE(sjis::FromUtf8(root_ + "/r", dir));
    TPidl abs(PathToPidl(dir));
    ShellFolderPtr folder = BindAbsolute(abs.get());
    ASSERT_TRUE(folder);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"a.txt", "b.txt"}, {"dir1", "dir2"}}) {
        LPITEMIDLIST item = nullptr;
        ASSERT_TRUE(SUCCEEDED(folder->ParseDisplayName(from, item)));
        TPidl hold(item);
        EXPECT_EQ(E_FILEEXISTS, folder->SetNameOf(item, to, 0, nullptr)) << from;
    }
    EXPECT_EQ("a", Slurp(root_ + "/r/a.txt"));
    EXPECT_EQ("b", Slurp(root_ + "/r/b.txt"));
    EXPECT_EQ("kept", Slurp(root_ + "/r/dir2/keep"));
    EXPECT_TRUE(fs::is_directory(root_ + "/r/dir1"));
    // And to a free name it goes.
    LPITEMIDLIST item = nullptr;
    ASSERT_TRUE(SUCCEEDED(folder->ParseDisplayName("dir1", item)));
    TPidl hold(item);
    EXPECT_EQ(S_OK, folder->SetNameOf(item, "dir3", 0, nullptr));
    EXPECT_TRUE(fs::is_directory(root_ + "/r/dir3"));
    EXPECT_FALSE(fs::exists(root_ + "/r/dir1"));
}

}  // namespace
