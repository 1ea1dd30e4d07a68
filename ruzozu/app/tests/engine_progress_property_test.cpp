// Random runs of random problems, with quits, reopens in every mode, copies,
// moves and rewrites of the problem files and progress files of older
// layouts between sessions.  The engine is watched from outside: every
// question it shows is known by a name of its own, every change of its
// counts is laid on the question shown, and every save of the progress file
// is noted with the counts it holds.  After every
// step: right + wrong never exceed the questions shown, no question is
// counted twice or before it was shown, and an opening resumes only a
// problem that is unchanged up to the saved place.
#include "recorder.h"

#include "messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

namespace {

// One block of a generated problem.  A question is named by its id: its
// text is "Q<id> ..." and "a<id>" is always a right answer.
struct TBlock {
    char Kind = 'q';  // '~' title, '&' explanation, '*' comment, 'q' question
    int Id = 0;
    int Edits = 0;    // typos fixed, answers added
    bool Feedback = false;
    bool Hint = false;
    bool Message = false;
    bool operator==(const TBlock& o) const {
        return Kind == o.Kind && Id == o.Id && Edits == o.Edits && Feedback == o.Feedback && Hint == o.Hint &&
               Message == o.Message;
    }
};
using TProblem = std::vector<TBlock>;

// The problem's lines, and the first line of each block.
std::vector<std::string> Render(const TProblem& p, std::vector<int>* firsts = nullptr) {
    std::vector<std::string> l;
    for (const TBlock& b : p) {
        if (firsts) firsts->push_back(int(l.size()));
        const std::string id = std::to_string(b.Id), ed = " v" + std::to_string(b.Edits);
        switch (b.Kind) {
            case '~': l.push_back("~"); l.push_back("T" + id + ed); break;
            case '&': l.push_back("&"); l.push_back("E" + id + ed); break;
            case '*': l.push_back("*"); l.push_back("C" + id + ed); break;
            default:
                l.push_back(b.Edits ? "a" + id + ";b" + id + "x" + std::to_string(b.Edits) : "a" + id);
                l.push_back("Q" + id + ed);
                if (b.Hint) {
                    l.push_back("@hint");
                    l.push_back("h" + id);
                    l.push_back("@/");
                }
                if (b.Message) {
                    l.push_back("@mess");
                    l.push_back("m" + id);
                    l.push_back("@/");
                }
        }
        l.push_back(b.Feedback ? "/fb" : "/");
    }
    return l;
}

// The ids of the questions in order: question n is ids[n - 1].
std::vector<int> QuestionIds(const TProblem& p) {
    std::vector<int> ids;
    for (const TBlock& b : p)
        if (b.Kind == 'q') ids.push_back(b.Id);
    return ids;
}

// A view that tells when a step has just saved the progress file: a step
// saves, opens the answer box and then shows the count in panel 3.
class ProbeView : public RecorderView {
public:
    std::function<void()> OnSaved;
    void FocusAnswerBox() override { focused_ = true; }
    void SetStatusText(int p, const std::string& t) override {
        RecorderView::SetStatusText(p, t);
        if (p == 3 && focused_ && OnSaved) OnSaved();
        focused_ = false;
    }

private:
    bool focused_ = false;
};

// What the progress file holds as last saved, in the watcher's terms.
struct TSaved {
    bool Placed = false;       // a place other than the start of a run
    std::string Path;          // of the problem it was saved from
    TProblem Problem;          // that problem as it was then
    int LastBlock = -1;        // the block the saved place follows
    std::vector<int> Right;    // questions counted right
    std::vector<int> Wrong;    // questions whose mistakes count
    std::set<int> Shown;
    // What the file names: 2 the problem and the part run through (as
    // written now), 1 the problem only (the first layout with lines after
    // the marks), 0 nothing (an older program's).
    int Layout = 2;
};

class Watcher {
public:
    explicit Watcher(uint32_t seed) : rng_(seed) {
        const char* shm = "/dev/shm";
        dir_ = std::make_unique<TempDir>(::access(shm, W_OK) == 0 ? shm : "/tmp");
        view_.OnSaved = [this] { Saved(); };
        engine_.SetRandomSeed(seed);
        engine_.Settings.ScoreFolder = *dir_ / "score/";
        engine_.UserScoreFolder = engine_.Settings.ScoreFolder;
        engine_.ComputerName = "PC01";
        textfile::CreateDir(*dir_ / "score");
        for (const char* f : {"A", "B"}) {
            textfile::CreateDir(*dir_ / f);
            files_[f] = NewProblem();
            WriteProblem(f);
        }
    }

    // One random step; false (with a failure recorded) when a rule broke.
    bool Step() {
        const int r = Pick(100);
        if (open_.empty() || r < 12) return Reopen();
        if (engine_.Button1Caption == msg::CaptionEnd()) {
            // Past the end the start command begins a new run.
            Do("start", [this] {
                right_.clear();
                wrong_.clear();
                shown_.clear();
                shownId_ = -1;
                lastRight_ = lastWrong_ = 0;
                engine_.K4Click();
            });
        } else if (engine_.Answering) {
            const std::string right = "a" + std::to_string(shownId_);
            if (r < 50)
                Do("right", [&] { Type(right); });
            else if (r < 72)
                Do("wrong", [&] { Type("x"); });
            else if (r < 87)
                Do("press", [&] { Type(""); });
            else if (r < 92)
                Do("hint", [this] { engine_.SpeedButton3Click(); });
            else
                Do("pass", [this] { engine_.K4Click(); });
        } else {
            Do("press", [&] { Type(""); });
        }
        return ok_;
    }

    std::string Log() const {
        std::ostringstream o;
        for (const auto& l : log_) o << l << "\n";
        return o.str();
    }
    const std::string& Failure() const { return failure_; }

private:
    std::mt19937 rng_;
    std::unique_ptr<TempDir> dir_;
    ProbeView view_;
    TDrillEngine engine_{view_};
    std::map<std::string, TProblem> files_;
    int nextId_ = 1;

    // The problem open and the run as watched.
    std::string open_;
    TProblem openProblem_;
    std::vector<int> openFirsts_;
    bool opening_ = false;
    bool stepped_ = false;
    int shownId_ = -1;
    int lastRight_ = 0, lastWrong_ = 0;
    std::vector<int> right_, wrong_;
    std::set<int> shown_;
    TSaved saved_;

    bool ok_ = true;
    std::string failure_;
    std::vector<std::string> log_;

    int Pick(int n) { return int(rng_() % uint32_t(n)); }

    void Fail(const std::string& why) {
        if (!ok_) return;
        ok_ = false;
        failure_ = why;
    }

    TBlock NewBlock() {
        TBlock b;
        const int k = Pick(10);
        b.Kind = k < 5 ? 'q' : k < 7 ? '&' : k < 9 ? '~' : '*';
        b.Id = nextId_++;
        b.Feedback = Pick(4) == 0;
        b.Hint = b.Kind == 'q' && Pick(5) == 0;
        b.Message = b.Kind == 'q' && Pick(6) == 0;
        return b;
    }
    TProblem NewProblem() {
        TProblem p;
        const int n = 1 + Pick(8);
        for (int i = 0; i < n; ++i) p.push_back(NewBlock());
        return p;
    }
    void WriteProblem(const std::string& folder) {
        textfile::WriteFileAtomic(*dir_ / (folder + "/unit.qzb"), textfile::JoinLines(Render(files_[folder])),
                                  textfile::TFlush::NoSync);
    }

    // Between two sessions: a problem rewritten in its place, copied over
    // the other or moved there (a new problem taking its place).
    void Change() {
        const std::string f = Pick(2) ? "A" : "B", other = f == "A" ? "B" : "A";
        TProblem& p = files_[f];
        const int what = Pick(10);
        if (what < 6) {
            const int at = Pick(int(p.size()) + 1);
            const int op = Pick(3);
            if (op == 0 || p.size() < 2) {
                p.insert(p.begin() + at, NewBlock());
                log_.push_back("insert a block at " + std::to_string(at) + " of " + f);
            } else if (op == 1) {
                const int i = std::min(at, int(p.size()) - 1);
                p.erase(p.begin() + i);
                log_.push_back("remove block " + std::to_string(i) + " of " + f);
            } else {
                const int i = std::min(at, int(p.size()) - 1);
                if (Pick(4) == 0)
                    p[size_t(i)].Feedback = !p[size_t(i)].Feedback;
                else
                    ++p[size_t(i)].Edits;
                log_.push_back("edit block " + std::to_string(i) + " of " + f);
            }
            WriteProblem(f);
        } else if (what < 8) {
            files_[other] = p;
            WriteProblem(other);
            log_.push_back("copy " + f + " over " + other);
        } else {
            files_[other] = p;
            p = NewProblem();
            WriteProblem(other);
            WriteProblem(f);
            log_.push_back("move " + f + " to " + other + ", a new " + f);
        }
    }

    // The progress file as an older program would have left it: without
    // the line naming the part run through, or without any line after the
    // marks.
    void Age() {
        const std::string sc = *dir_ / "score/unit.sc";
        std::vector<std::string> l = textfile::SplitRecordLines(Slurp(sc));
        const int layout = Pick(2);
        const size_t drop = layout ? 1 : 5;
        if (l.size() < drop) return;
        l.resize(l.size() - drop);
        textfile::WriteFileAtomic(sc, textfile::JoinLines(l), textfile::TFlush::NoSync);
        saved_.Layout = std::min(saved_.Layout, layout);
        log_.push_back(layout ? "progress file of the first layout" : "progress file of the older layout");
    }

    bool Reopen() {
        if (Pick(3) < 2) Change();
        if (Pick(8) == 0) Age();
        open_ = Pick(2) ? "A" : "B";
        const int m = Pick(20);
        engine_.ChosenMode = m < 11 ? 0 : m < 14 ? 1 : m < 17 ? 2 : 3;
        openProblem_ = files_[open_];
        openFirsts_.clear();
        Render(openProblem_, &openFirsts_);
        opening_ = true;
        Do("open " + open_ + " in mode " + std::to_string(engine_.ChosenMode),
           [this] { engine_.LoadProblemFile(*dir_ / (open_ + "/unit.qzb")); });
        opening_ = false;
        return ok_;
    }

    void Type(const std::string& answer) {
        view_.AnswerBox = answer;
        engine_.Button1Click();
    }

    // Runs one action of the learner and checks the rules after it.
    template <class F>
    void Do(const std::string& what, F action) {
        log_.push_back(what);
        if (log_.size() > 400) log_.erase(log_.begin(), log_.begin() + 200);
        stepped_ = false;
        action();
        if (!ok_) return;
        if (view_.Closed) return Fail("the step failed");
        Count();
        // The final save of a run writes the start of a run.
        const bool ended =
            engine_.Button1Caption == msg::CaptionEnd() && engine_.BlockPos == 0 && engine_.RandomPos == 0;
        if (ended) {
            saved_ = TSaved();
            saved_.Path = open_;
        }
        if (stepped_) {
            shownId_ = -1;
            if (engine_.Answering && !ended) {
                for (const auto& l : view_.Lines)
                    if (l.size() > 1 && l[0] == 'Q') shownId_ = std::stoi(l.substr(1));
                if (shownId_ < 0) return Fail("a question shown without its text");
                shown_.insert(shownId_);
            }
        }
        if (engine_.CorrectCount + engine_.MistakeCount > int(shown_.size()))
            Fail("right " + std::to_string(engine_.CorrectCount) + " + wrong " + std::to_string(engine_.MistakeCount) +
                 " above the " + std::to_string(shown_.size()) + " questions shown");
    }

    // Lays every change of the counts on the question shown.
    void Count() {
        const int dr = engine_.CorrectCount - lastRight_, dw = engine_.MistakeCount - lastWrong_;
        if (dr < 0 || dr > 1) return Fail("the right count moved by " + std::to_string(dr));
        if (dw < 0) {
            // A review begins: its mistakes count afresh.
            if (engine_.MistakeCount != 0) return Fail("mistakes fell but not to 0");
            wrong_.clear();
        } else if (dw > 1) {
            return Fail("the mistakes grew by " + std::to_string(dw));
        }
        if (dr + std::max(dw, 0) > 1) return Fail("one answer counted right and wrong");
        if (dr + std::max(dw, 0) == 1) {
            if (shownId_ < 0) return Fail("counted with no question shown");
            const auto has = [this](const std::vector<int>& v) {
                return std::find(v.begin(), v.end(), shownId_) != v.end();
            };
            if (has(right_) || has(wrong_)) return Fail("question Q" + std::to_string(shownId_) + " counted twice");
            (dr ? right_ : wrong_).push_back(shownId_);
        }
        lastRight_ = engine_.CorrectCount;
        lastWrong_ = engine_.MistakeCount;
    }

    // A step has just saved the progress file.
    void Saved() {
        if (!ok_) return;
        if (opening_) Opened();
        if (!ok_) return;
        // Not in an opening: the answers since the last step are counted
        // before the step goes on.
        Count();
        stepped_ = true;
        saved_ = TSaved();
        saved_.Path = open_;
        if (engine_.IsRandom || engine_.BlockPos == 0) return;  // the start of a run
        saved_.Placed = true;
        saved_.Problem = openProblem_;
        const int line = engine_.Blocks.at(size_t(engine_.BlockPos - 1)).First;
        saved_.LastBlock = int(std::upper_bound(openFirsts_.begin(), openFirsts_.end(), line) - openFirsts_.begin()) - 1;
        saved_.Right = right_;
        // A test keeps the mistakes of its current stretch only.
        const size_t keep = size_t(engine_.MistakeCount - (engine_.IsTest ? engine_.MistakesBeforeStretch : 0));
        if (keep > wrong_.size()) return Fail("more mistakes saved than counted");
        saved_.Wrong.assign(wrong_.end() - long(keep), wrong_.end());
        saved_.Shown = shown_;
    }

    // The first step of an opening: resumed, or afresh.
    void Opened() {
        const bool resumed = !engine_.IsRandom && engine_.BlockPos > 0;
        right_.clear();
        wrong_.clear();
        shown_.clear();
        shownId_ = -1;
        lastRight_ = lastWrong_ = 0;
        if (!resumed) {
            if (engine_.CorrectCount != 0 || engine_.MistakeCount != 0) Fail("afresh with counts");
            return;
        }
        const TSaved& s = saved_;
        if (!s.Placed) return Fail("resumed from the start of a run");
        if (engine_.IsTest) return Fail("a test resumed");
        if (s.Path != open_ && !(s.Problem == openProblem_))
            return Fail("resumed another problem's progress (saved from " + s.Path + ")");
        if (s.Layout == 0) return Fail("resumed a progress file that names no problem");
        if (s.Layout == 1 && !(s.Path == open_ && s.Problem == openProblem_))
            return Fail("resumed a progress file of the first layout for a changed or moved problem");
        const size_t upto = size_t(s.LastBlock + 1);
        if (openProblem_.size() < upto || s.Problem.size() < upto ||
            !std::equal(s.Problem.begin(), s.Problem.begin() + long(upto), openProblem_.begin()))
            return Fail("resumed a problem rewritten before the saved place (block " + std::to_string(s.LastBlock) + ")");
        // The counts and marks resumed are those saved, on the same questions.
        if (engine_.CorrectCount != int(s.Right.size()) || engine_.MistakeCount != int(s.Wrong.size()))
            return Fail("resumed counts other than those saved");
        const std::vector<int> ids = QuestionIds(openProblem_);
        for (int i = 0; i < kMaxQuestions; ++i) {
            if (engine_.Results[size_t(i)].empty()) continue;
            if (i >= int(ids.size())) return Fail("a mark on no question");
            if (std::find(s.Right.begin(), s.Right.end(), ids[size_t(i)]) == s.Right.end())
                return Fail("question Q" + std::to_string(ids[size_t(i)]) + " marked right, never answered");
        }
        right_ = s.Right;
        wrong_ = s.Wrong;
        shown_ = s.Shown;
        lastRight_ = engine_.CorrectCount;
        lastWrong_ = engine_.MistakeCount;
    }
};

TEST(ProgressProperty, RandomRunsQuitsReopensCopiesAndRewritesCountEachQuestionOnce) {
    // A few seconds in all.
    const int seeds = 150, steps = 600;
    int failed = 0;
    for (int seed = 1; seed <= seeds && failed < 3; ++seed) {
        Watcher w{uint32_t(seed)};
        for (int i = 0; i < steps; ++i) {
            if (!w.Step()) {
                ADD_FAILURE() << "seed " << seed << ", step " << i << ": " << w.Failure() << "\nlast actions:\n"
                              << w.Log();
                ++failed;
                break;
            }
        }
    }
}

}  // namespace
