#include "recorder.h"

#include "ini_text.h"
#include "messages.h"

#include "login.h"
#include "roster.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// A progress file without the lines after the marks (the older layout),
// and those lines.
constexpr size_t kOrigin = 5;
std::string WithoutOrigin(const std::string& sc) {
    std::vector<std::string> l = textfile::SplitRecordLines(sc);
    if (l.size() < kOrigin) return sc;
    l.resize(l.size() - kOrigin);
    return textfile::JoinLines(l);
}
std::vector<std::string> OriginOf(const std::string& sc) {
    std::vector<std::string> l = textfile::SplitRecordLines(sc);
    return l.size() < kOrigin ? std::vector<std::string>() : std::vector<std::string>(l.end() - kOrigin, l.end());
}
// The file without the line naming the part of the problem run through
// (the first layout with lines after the marks).
std::string WithoutPrefix(const std::string& sc) {
    std::vector<std::string> l = textfile::SplitRecordLines(sc);
    if (l.empty()) return sc;
    l.pop_back();
    return textfile::JoinLines(l);
}
// The file with the path's digest blanked: fixtures keep their problems in
// folders of their own, so only that line differs between two of them.
std::string Unpathed(std::string sc) {
    const size_t at = sc.find("\r\npath=");
    if (at != std::string::npos && at + 7 + 16 <= sc.size()) sc.replace(at + 7, 16, "*");
    return sc;
}

// The start of a run in the older layout: what a reset leaves.
std::string FreshBody() {
    std::string s = "0\r\n0\r\n-1\r\n0\r\n-9\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nf\r\nf\r\n";
    for (int i = 0; i < kMaxQuestions; ++i) s += "\r\n";
    return s;
}

// Two sections of two questions each, a feedback point after each.
const std::vector<std::string> kTwoSections = {"~S1", "one", "/", "a", "/", "b", "/fb",
                                               "~S2", "two", "/", "c", "/", "d", "/fb"};

std::string Line4(const DrillFixture& f) {
    const std::string dat = f.ResultFile();
    const size_t at = dat.rfind("\r\n\"", dat.size() - 3);
    return at == std::string::npos ? std::string() : dat.substr(at + 2, dat.size() - at - 4);
}

}  // namespace

TEST(ResultsFile, ExactBytesAfterOpeningAndEachStep) {
    DrillFixture f;
    f.Engine.UserID = "A1";
    f.Engine.UserName = "x\"y,z";
    f.Open({"mode test", "a", "/", "b", "/"});
    std::string head = "\"A1\",\"x\"y,z\"\r\n\"\x81\x9B\",\"\x81\x7E\"\r\n\"q1\",\"2\"\r\n";
    EXPECT_EQ(f.ResultFile(), head + "\"0\",\"0\",\"0\"\r\n");
    f.Type("a");
    f.Press();
    EXPECT_EQ(f.ResultFile(), head + "\"1\",\"1\",\"0\"\r\n");
    EXPECT_EQ(FormatResultLines(f.Engine.ResultHeader(), false, 0, 0, 0), head);
    DeleteResultFiles(f.Engine.Settings.ScoreFolder, "PC01");
    EXPECT_FALSE(textfile::FileExists(f.Dir / "score/PC01.dat"));
}

TEST(ResultsFile, FailedWriteLeavesMarkerAndOldFile) {
    DrillFixture f;
    TResultHeader h;
    h.ScoreFolder = f.Dir / "score/";
    ASSERT_TRUE(WriteResult(h, "PC01", 1, 2, 3));
    std::string before = Slurp(f.Dir / "score/PC01.dat");
    // A folder in the way of the temporary file's rename makes the write fail.
    h.ScoreFolder = f.Dir / "missing/";
    EXPECT_FALSE(WriteResult(h, "PC01", 1, 2, 3));
    EXPECT_FALSE(textfile::FileExists(f.Dir / "missing/PC01.stp"));  // no folder, no marker
    h.ScoreFolder = f.Dir / "score/";
    textfile::CreateDir(f.Dir / "score/PC02.dat");  // a folder where the file should be
    EXPECT_FALSE(WriteResult(h, "PC02", 0, 0, 0));
    EXPECT_TRUE(textfile::FileExists(f.Dir / "score/PC02.stp"));
    EXPECT_EQ(Slurp(f.Dir / "score/PC01.dat"), before);
    // The next good write removes the marker.
    ::rmdir((f.Dir / "score/PC02.dat").c_str());
    EXPECT_TRUE(WriteResult(h, "PC02", 0, 0, 0));
    EXPECT_FALSE(textfile::FileExists(f.Dir / "score/PC02.stp"));
}

TEST(ProgressFile, LayoutAndResume) {
    DrillFixture f;
    std::vector<std::string> lines = {"~T", "tt", "/", "a", "/", "b", "png pic 1 2", "/", "c", "/"};
    f.Open(lines);
    f.Type("a");
    f.Press();  // saved before showing question 2
    f.Type("x");
    f.Press();
    f.Engine.K4Click();  // pass: saved before question 3, after the picture of question 2
    std::string sc = Slurp(f.Dir / "score/q1.sc");
    std::vector<std::string> got = textfile::SplitRecordLines(sc);
    ASSERT_EQ(got.size(), 120u);  // with the picture line and the problem's lines
    EXPECT_EQ(got[0], "3");       // BlockPos: question 3's entry
    EXPECT_EQ(got[2], "0");       // ImageIndex
    EXPECT_EQ(got[3], "png pic 1 2");
    EXPECT_EQ(got[4], "1");        // QuestionIndex
    EXPECT_EQ(got[5], "0");        // SectionBlock
    EXPECT_EQ(got[7], "1");        // MistakeCount: the wrong try (the pass adds nothing)
    EXPECT_EQ(got[8], "1");        // CorrectCount
    EXPECT_EQ(got[9], "2");        // SectionAsked
    EXPECT_EQ(got[12], "t");       // AnswerOpen
    EXPECT_EQ(got[13], "t");       // Answering
    EXPECT_EQ(got[14], sjis::L("○"));
    EXPECT_EQ(got[15], "");
    EXPECT_EQ(got[114], "");       // the last mark
    EXPECT_EQ(got[115], "order=file");

    // Opening again resumes at question 3 under its title, picture back.
    DrillFixture g;
    textfile::CreateDir(g.Dir / "score");
    textfile::WriteFileAtomic(g.Dir / "score/q1.sc", sc);
    g.Open(lines);
    EXPECT_EQ(g.View.Lines[0], "tt");
    EXPECT_EQ(g.View.Header(), sjis::L("【3】"));
    EXPECT_EQ(g.Engine.CorrectCount, 1);
    bool picture = false;
    for (const auto& l : g.View.Log) picture |= l == "ShowPicture:4 pic.png 1 34 -1";
    EXPECT_TRUE(picture);
    // The first save after the resume keeps the picture on screen: opened
    // a third time, it comes back again.
    EXPECT_EQ(Unpathed(Slurp(g.Dir / "score/q1.sc")), Unpathed(sc));
    g.View.Log.clear();
    g.Open(lines);
    picture = false;
    for (const auto& l : g.View.Log) picture |= l == "ShowPicture:4 pic.png 1 34 -1";
    EXPECT_TRUE(picture);
}

TEST(ProgressFile, DamagedFilesAreIgnored) {
    std::vector<std::string> bad = {"", "1\r\n2\r\n", "x\r\n" + std::string(200, '\r'),
                                    std::string(300, '0')};
    for (const auto& content : bad) {
        DrillFixture f;
        textfile::WriteFileAtomic(f.Dir / "score/q1.sc", content);
        f.Open({"a", "/", "b", "/"});
        EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
        EXPECT_FALSE(f.View.Closed);
        EXPECT_FALSE(f.Engine.Resumed);
    }
    // Progress pointing past a shorter file is not used either.
    DrillFixture g;
    std::string far = "40\r\n0\r\n-1\r\n0\r\n-1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nt\r\nt\r\n";
    for (int i = 0; i < 101; ++i) far += "\r\n";
    textfile::WriteFileAtomic(g.Dir / "score/q1.sc", far);
    g.Open({"a", "/"});
    EXPECT_EQ(g.View.Header(), sjis::L("【1】"));
    // Counts that the next answer would push past the integer limit.
    DrillFixture h;
    std::string huge = "1\r\n0\r\n-1\r\n0\r\n-1\r\n0\r\n2147483647\r\n0\r\n2147483647\r\n2147483647\r\n0\r\nt\r\nt\r\n";
    for (int i = 0; i < 101; ++i) huge += "\r\n";
    textfile::WriteFileAtomic(h.Dir / "score/q1.sc", huge);
    h.Open({"a", "/", "b", "/"});
    EXPECT_FALSE(h.Engine.Resumed);
    EXPECT_EQ(h.Engine.MistakeCount, 0);
    EXPECT_EQ(h.View.Header(), sjis::L("【1】"));
}

TEST(ProgressFile, FinishedRunAndTestModeStartAfresh) {
    DrillFixture f;
    f.Open({"a", "/"});
    f.Type("a");
    f.Press();  // finished: CorrectCount = QuestionCount
    f.Open({"a", "/"});
    EXPECT_EQ(f.Engine.CorrectCount, 0);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));

    // A finished run opened again writes what a run with no progress file
    // writes, also before any title (section -9, "after a reset").
    const std::vector<std::string> lines = {"a", "/", "b", "/"};
    DrillFixture none;
    none.Open(lines);
    none.Type("a");
    none.Press();
    DrillFixture done;
    done.Open(lines);
    for (int i = 0; i < 2; ++i) {
        done.Type(i ? "b" : "a");
        done.Press();
    }
    done.Open(lines);
    done.Type("a");
    done.Press();
    const std::string sc = Slurp(done.Dir / "score/q1.sc");
    EXPECT_EQ(Unpathed(sc), Unpathed(Slurp(none.Dir / "score/q1.sc")));
    EXPECT_EQ(textfile::SplitRecordLines(sc).at(4), "-9");
}

namespace {

const char* const kModeNames[] = {"normal", "test", "random", "test+random"};

// Answers the question shown: right, or wrong first (then right where a
// retry is allowed); then moves on to the next step.
void AnswerShown(DrillFixture& f, bool right) {
    const std::string answer = sjis::ToUtf8(f.Engine.Answers[1]);
    if (!right) {
        f.Type("x");
        if (f.Engine.Button1Caption != msg::CaptionAgain()) {
            f.Press();
            return;
        }
        f.Press();  // a new try
    }
    f.Type(answer);
    f.Press();
}

struct TRunFiles {
    std::string ScAfterOpening, DatAfterOpening, ScAfterAnswer, DatAfterAnswer;
};

// Opens the problem in mode (ChosenMode 0..3) over the progress file sc
// ("" for none) and records both files after the opening and after the
// first answer.
TRunFiles OpenIn(int mode, const std::vector<std::string>& lines, const std::string& sc) {
    DrillFixture f;
    if (!sc.empty()) textfile::WriteFileAtomic(f.Dir / "score/q1.sc", sc);
    f.Engine.ChosenMode = mode;
    f.Open(lines);
    TRunFiles r;
    r.ScAfterOpening = Slurp(f.Dir / "score/q1.sc");
    r.DatAfterOpening = f.ResultFile();
    AnswerShown(f, true);
    r.ScAfterAnswer = Slurp(f.Dir / "score/q1.sc");
    r.DatAfterAnswer = f.ResultFile();
    return r;
}

}  // namespace

// A progress file is resumed only by an opening in file order of a run in
// file order (normal or test); a random run's is never taken: the table of
// every mode that writes it against every mode that opens it.
TEST(ProgressFile, ResumedOnlyInTheOrderThatWroteIt) {
    const std::vector<std::string> lines = {"a", "/", "b", "/", "c", "/", "d", "/", "e", "/"};
    const std::string head = "\"\",\"\"\r\n";
    const std::string fresh = FreshBody();
    // Each mode opened with no progress file: what starting afresh gives.
    TRunFiles afresh[4];
    for (int mode = 0; mode < 4; ++mode) afresh[mode] = OpenIn(mode, lines, "");
    EXPECT_EQ(WithoutOrigin(afresh[0].ScAfterOpening), fresh);

    std::string written[4];
    for (int writer = 0; writer < 4; ++writer) {
        SCOPED_TRACE(kModeNames[writer]);
        // Three questions answered: right, wrong, right; the fourth waits.
        DrillFixture w;
        w.Engine.ChosenMode = writer;
        w.Open(lines);
        AnswerShown(w, true);
        AnswerShown(w, false);
        AnswerShown(w, true);
        written[writer] = Slurp(w.Dir / "score/q1.sc");
        const std::vector<std::string> origin = OriginOf(written[writer]);
        ASSERT_EQ(origin.size(), kOrigin);
        EXPECT_EQ(origin[0], writer & 2 ? "order=random" : "order=file");
        if (writer & 2) {
            // A random run leaves the start of a run, and says its order.
            EXPECT_EQ(WithoutOrigin(written[writer]), fresh);
        } else {
            // A test writes its state as a normal run does: the same bytes.
            std::vector<std::string> got = textfile::SplitRecordLines(written[writer]);
            ASSERT_EQ(got.size(), 119u);
            EXPECT_EQ(got[0], "3");  // BlockPos: question 4's entry
            EXPECT_EQ(got[6], "1");  // MistakeCount
            EXPECT_EQ(got[7], "2");  // CorrectCount
            EXPECT_EQ(Unpathed(written[writer]), Unpathed(written[0]));
        }
    }
    for (int writer = 0; writer < 4; ++writer) {
        for (int opener = 0; opener < 4; ++opener) {
            SCOPED_TRACE(std::string(kModeNames[writer]) + " written, " + kModeNames[opener] + " opens");
            const TRunFiles got = OpenIn(opener, lines, written[writer]);
            if (writer < 2 && opener == 0) {
                // Resumed at question 4 with the counts kept, also after a
                // test: a test runs in file order.
                EXPECT_EQ(Unpathed(got.ScAfterOpening), Unpathed(written[0]));
                EXPECT_EQ(got.DatAfterOpening, head + sjis::L("\"×\",\"×\"\r\n") + "\"q1\",\"5\"\r\n\"3\",\"2\",\"1\"\r\n");
                EXPECT_EQ(got.DatAfterAnswer, head + sjis::L("\"×\",\"×\"\r\n") + "\"q1\",\"5\"\r\n\"4\",\"3\",\"1\"\r\n");
                std::vector<std::string> sc = textfile::SplitRecordLines(got.ScAfterAnswer);
                ASSERT_EQ(sc.size(), 119u);
                EXPECT_EQ(sc[0], "4");
                EXPECT_EQ(sc[7], "3");  // CorrectCount
                EXPECT_EQ(sc[13], sjis::L("○"));
                EXPECT_EQ(sc[14], "");
                EXPECT_EQ(sc[15], sjis::L("○"));
                EXPECT_EQ(sc[16], sjis::L("○"));
                continue;
            }
            // Anything else opens exactly as with no progress file.
            EXPECT_EQ(Unpathed(got.ScAfterOpening), Unpathed(afresh[opener].ScAfterOpening));
            EXPECT_EQ(got.DatAfterOpening, afresh[opener].DatAfterOpening);
            EXPECT_EQ(Unpathed(got.ScAfterAnswer), Unpathed(afresh[opener].ScAfterAnswer));
            EXPECT_EQ(got.DatAfterAnswer, afresh[opener].DatAfterAnswer);
        }
    }
    // Starting afresh in each mode: nothing counted, the first answer right.
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(kModeNames[mode]);
        const std::string marks = sjis::L(mode & 1 ? "\"○\"," : "\"×\",") + sjis::L(mode & 2 ? "\"○\"" : "\"×\"");
        EXPECT_EQ(afresh[mode].DatAfterOpening, head + marks + "\r\n\"q1\",\"5\"\r\n\"0\",\"0\",\"0\"\r\n");
        EXPECT_EQ(afresh[mode].DatAfterAnswer, head + marks + "\r\n\"q1\",\"5\"\r\n\"1\",\"1\",\"0\"\r\n");
        if (mode & 2) {
            EXPECT_EQ(WithoutOrigin(afresh[mode].ScAfterAnswer), fresh);
        }
    }
}

// Files of the older layout (no lines after the marks) name no problem:
// whatever they hold, every opening starts afresh, also one of another
// problem of the same name in another folder.
TEST(ProgressFile, OlderLayoutStartsAfresh) {
    const std::vector<std::string> lines = {"~T", "t", "/", "a", "/", "b", "/", "&", "e", "/", "c", "/", "d", "/"};
    auto body = [](const std::string& head, int marks) {
        std::string s = head;
        for (int i = 0; i < kMaxQuestions; ++i) s += i < marks ? sjis::L("○\r\n") : "\r\n";
        return s;
    };
    // A run in file order past the explanation (questions 1 and 2 right),
    // and right after question 2: the bytes this program writes less the
    // lines after the marks.
    const std::string afterExplanation = body("4\r\n0\r\n-1\r\n1\r\n0\r\n0\r\n0\r\n2\r\n2\r\n2\r\n0\r\nf\r\nf\r\n", 2);
    const std::string afterQuestion = body("3\r\n1\r\n-1\r\n1\r\n0\r\n0\r\n0\r\n2\r\n2\r\n2\r\n0\r\nf\r\nt\r\n", 2);
    {
        DrillFixture w;
        w.Open(lines);
        AnswerShown(w, true);
        AnswerShown(w, true);
        EXPECT_EQ(WithoutOrigin(Slurp(w.Dir / "score/q1.sc")), afterQuestion);
        w.Press();  // past the explanation
        EXPECT_EQ(WithoutOrigin(Slurp(w.Dir / "score/q1.sc")), afterExplanation);
    }
    for (int opener = 0; opener < 4; ++opener) {
        SCOPED_TRACE(kModeNames[opener]);
        const TRunFiles afresh = OpenIn(opener, lines, "");
        for (const std::string& sc : {afterQuestion, afterExplanation}) {
            const TRunFiles got = OpenIn(opener, lines, sc);
            EXPECT_EQ(Unpathed(got.ScAfterOpening), Unpathed(afresh.ScAfterOpening));
            EXPECT_EQ(got.DatAfterOpening, afresh.DatAfterOpening);
            EXPECT_EQ(Unpathed(got.ScAfterAnswer), Unpathed(afresh.ScAfterAnswer));
            EXPECT_EQ(got.DatAfterAnswer, afresh.DatAfterAnswer);
        }
    }
    // Left after an explanation by math/unit1.qzb and opened by
    // english/unit1.qzb of the same template: nothing of it is credited.
    DrillFixture f;
    textfile::CreateDir(f.Dir / "english");
    textfile::WriteFileAtomic(f.Dir / "score/unit1.sc", afterExplanation);
    f.Engine.LoadProblemFile(f.Write({"~T", "t", "/", "p", "/", "q", "/", "&", "e", "/", "r", "/", "s", "/"},
                                     "english/unit1.qzb"));
    EXPECT_FALSE(f.Engine.Resumed);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
    // A problem of one question, where both orders are one, too.
    DrillFixture one;
    textfile::WriteFileAtomic(one.Dir / "score/q1.sc",
                              body("2\r\n1\r\n-1\r\n0\r\n0\r\n0\r\n1\r\n0\r\n1\r\n0\r\n0\r\nf\r\nt\r\n", 0));
    one.Open({"~T", "t", "/", "a", "/"});
    EXPECT_TRUE(one.View.Dialogs.empty());
    EXPECT_EQ(one.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(one), "\"0\",\"0\",\"0\"");
}

// Problems of one name in several folders share the progress file's name:
// each resumes only its own progress, never the other's.
TEST(ProgressFile, SameNameInTwoFoldersResumesOnlyItself) {
    DrillFixture f;
    textfile::CreateDir(f.Dir / "math");
    textfile::CreateDir(f.Dir / "english");
    std::vector<std::string> math, english;
    for (int i = 0; i < 6; ++i) {
        math.push_back(std::string(1, char('a' + i)));
        math.push_back("/");
        english.push_back(std::string(1, char('p' + i)));
        english.push_back("/");
    }
    auto open = [&](const std::vector<std::string>& lines, const char* folder) {
        f.Engine.LoadProblemFile(f.Write(lines, std::string(folder) + "/unit1.qzb"));
    };
    auto answerRight = [&](int n) {
        for (int i = 0; i < n; ++i) AnswerShown(f, true);
    };
    open(math, "math");
    answerRight(3);
    EXPECT_EQ(f.View.Header(), sjis::L("【4】"));

    open(english, "english");  // math's progress lies under the same name
    EXPECT_FALSE(f.Engine.Resumed);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(f.View.Status[3], "0/6");
    EXPECT_EQ(f.View.Gauge, 0);
    EXPECT_EQ(f.ResultFile().substr(f.ResultFile().rfind("\r\n\"")), "\r\n\"0\",\"0\",\"0\"\r\n");
    answerRight(2);

    open(english, "english");  // its own progress
    EXPECT_EQ(f.View.Header(), sjis::L("【3】"));
    EXPECT_EQ(f.View.Status[3], "2/6");

    open(math, "math");  // english's now lies there
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(f.Engine.CorrectCount, 0);
    answerRight(1);

    // The same file edited in its place after the saved place (an answer
    // added to question 3) is still the same problem; a copy of it
    // elsewhere is too.
    math[4] = "c;C";
    open(math, "math");
    EXPECT_EQ(f.View.Header(), sjis::L("【2】"));
    textfile::CreateDir(f.Dir / "copy");
    open(math, "copy");
    EXPECT_EQ(f.View.Header(), sjis::L("【2】"));
    EXPECT_EQ(f.Engine.CorrectCount, 1);
}

// A problem rewritten in its place keeps its progress only where
// everything before the saved place is as it was: a typo fixed or an
// answer added after it keeps the place, any change before it (a block
// inserted, removed or edited, even one of the same layout) starts afresh.
// A file of the first layout that names the problem but not the part run
// through resumes only the problem exactly as it was.
TEST(ProgressFile, ProblemRewrittenInPlaceKeepsProgressOnlyWhereUnchangedBeforeThePlace) {
    const std::vector<std::string> plain = {"~T", "t", "/", "a", "/", "b", "/", "c", "/", "d", "/"};
    // Progress at question 3, questions 1 and 2 right: after entry 2.
    DrillFixture f;
    f.Open(plain);
    AnswerShown(f, true);
    AnswerShown(f, true);
    const std::string sc = Slurp(f.Dir / "score/q1.sc");
    auto with = [&](std::vector<std::string> lines, size_t at, const std::vector<std::string>& add, size_t drop) {
        lines.erase(lines.begin() + long(at), lines.begin() + long(at + drop));
        lines.insert(lines.begin() + long(at), add.begin(), add.end());
        return lines;
    };
    const std::vector<std::vector<std::string>> before = {
        with(plain, 0, {}, 3),                        // the title removed
        with(plain, 3, {"~T2", "t2", "/"}, 0),        // a title after it, before question 1
        with(plain, 0, {"&", "e", "/"}, 0),           // an explanation first
        with(plain, 5, {"&", "e", "/"}, 0),           // one right before question 2
        with(plain, 3, {"z", "/"}, 0),                // a question put first
        with(plain, 5, {}, 2),                        // question 2 removed
        with(plain, 3, {"a;A"}, 1),                   // an answer added to question 1
        with(plain, 6, {"/fb"}, 1),                   // a feedback point after question 2
    };
    for (size_t i = 0; i < before.size(); ++i) {
        for (const bool first : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (first ? " first layout" : ""));
            textfile::WriteFileAtomic(f.Dir / "score/q1.sc", first ? WithoutPrefix(sc) : sc);
            f.Open(before[i]);
            EXPECT_FALSE(f.Engine.Resumed);
            EXPECT_EQ(f.Engine.CorrectCount, 0);
            EXPECT_EQ(f.View.Status[3], "0/" + std::to_string(f.Engine.QuestionCount));
            EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
        }
    }
    const std::vector<std::vector<std::string>> after = {
        with(plain, 7, {"c;C", "what is c?"}, 1),     // question 3 fixed
        with(plain, 7, {"&", "e", "/"}, 0),           // an explanation right after the place
        with(plain, 9, {}, 2),                        // question 4 removed
        with(plain, 8, {"/fb"}, 1),                   // a feedback point after question 3
    };
    for (size_t i = 0; i < after.size(); ++i) {
        for (const bool first : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (first ? " first layout" : ""));
            textfile::WriteFileAtomic(f.Dir / "score/q1.sc", first ? WithoutPrefix(sc) : sc);
            f.Open(after[i]);
            if (first) {
                EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
                EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
            } else if (i == 1) {
                EXPECT_EQ(f.View.Lines[0], "e");  // the new explanation comes first
                EXPECT_EQ(Line4(f), "\"1\",\"2\",\"0\"");
            } else {
                EXPECT_EQ(f.View.Header(), sjis::L("【3】"));
                EXPECT_EQ(Line4(f), "\"2\",\"2\",\"0\"");
            }
        }
    }
    // The first layout, the problem unchanged: resumed.
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", WithoutPrefix(sc));
    f.Open(plain);
    EXPECT_EQ(f.View.Header(), sjis::L("【3】"));
    EXPECT_EQ(Line4(f), "\"2\",\"2\",\"0\"");
}

// The two rewrites between two sessions: an explanation inserted
// right before the question just answered wrong (its wrong try counted),
// and a question put first.  Neither counts a question twice or one never
// shown.
TEST(ProgressFile, RewriteBeforeThePlaceCountsNothingTwice) {
    DrillFixture f;
    f.Open({"a", "/"});
    f.Type("x");
    f.Press();
    f.Type("a");
    f.Press();  // the review of question 1, saved after it: one mistake
    ASSERT_EQ(f.View.Dialogs.size(), 1u);
    f.Open({"&", "e", "/", "a", "/"});
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
    f.Press();
    AnswerShown(f, false);
    f.Press();  // the review
    AnswerShown(f, true);
    EXPECT_EQ(Line4(f), "\"0\",\"1\",\"0\"");

    DrillFixture g;
    g.Open({"a", "/", "b", "/", "c", "/"});
    AnswerShown(g, true);
    AnswerShown(g, true);  // saved before question 3, two right
    g.Open({"z", "/", "a", "/", "b", "/", "c", "/"});
    EXPECT_EQ(g.View.Header(), sjis::L("【1】"));
    for (int i = 0; i < 4; ++i) AnswerShown(g, true);
    EXPECT_EQ(Line4(g), "\"3\",\"4\",\"0\"");
    EXPECT_EQ(g.Msg(), "すべての問題を終了しました");
}

// The lines after the marks are the order and the problem, or nothing; any
// other tail is damage and the run starts afresh.
TEST(ProgressFile, DamagedOriginLinesAreIgnored) {
    const std::vector<std::string> lines = {"a", "/", "b", "/", "c", "/"};
    DrillFixture w;
    w.Open(lines);
    AnswerShown(w, true);
    const std::string good = Slurp(w.Dir / "score/q1.sc");
    const std::vector<std::string> origin = OriginOf(good);
    ASSERT_EQ(origin.size(), kOrigin);
    EXPECT_EQ(origin[0], "order=file");
    const std::string path = w.Dir / "q1.qzb";
    const std::string bytes = Slurp(path);
    char hex[40];
    std::snprintf(hex, sizeof hex, "path=%016llx", static_cast<unsigned long long>(ContentDigest(path.data(), path.size())));
    EXPECT_EQ(origin[1], hex);
    std::snprintf(hex, sizeof hex, "bytes=%016llx", static_cast<unsigned long long>(ContentDigest(bytes.data(), bytes.size())));
    EXPECT_EQ(origin[2], hex);
    EXPECT_EQ(origin[3], "size=" + std::to_string(bytes.size()));
    EXPECT_EQ(good.substr(good.size() - 2), "\r\n");

    const std::string body = WithoutOrigin(good);
    const std::vector<std::string> tails = {
        "order=file\r\n",                                                     // cut short
        "order=sideways\r\n" + origin[1] + "\r\n" + origin[2] + "\r\n" + origin[3] + "\r\n",
        origin[0] + "\r\npath=12\r\n" + origin[2] + "\r\n" + origin[3] + "\r\n",
        origin[0] + "\r\n" + origin[1] + "\r\n" + origin[2] + "\r\nsize=-1\r\n",
        origin[0] + "\r\n" + origin[1] + "\r\n" + origin[2] + "\r\n" + origin[3] + "\r\nprefix=1\r\n",
    };
    for (const auto& tail : tails) {
        SCOPED_TRACE(tail);
        DrillFixture f;
        textfile::WriteFileAtomic(f.Dir / "score/q1.sc", body + tail);
        f.Open(lines);
        EXPECT_FALSE(f.Engine.Resumed);
        EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    }
    DrillFixture f;  // the good one, from another folder: the same bytes
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", good);
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【2】"));
}

// A progress file is read as laid out: a mark is the first two bytes of its
// line, a flag is true only as "t", and lines after the layout are no part
// of it.  Such files keep the learner's place.
TEST(ProgressFile, ReadAsLaidOut) {
    const std::vector<std::string> lines = {"a", "/", "b", "/", "c", "/"};
    DrillFixture w;
    w.Open(lines);
    AnswerShown(w, true);
    AnswerShown(w, false);  // saved before question 3: one right, one wrong
    std::vector<std::string> good = textfile::SplitRecordLines(Slurp(w.Dir / "score/q1.sc"));
    ASSERT_EQ(good.size(), 119u);
    ASSERT_EQ(good[13], sjis::L("○"));
    auto variant = [&](size_t at, const std::string& line) {
        std::vector<std::string> l = good;
        l[at] = line;
        return textfile::JoinLines(l);
    };
    const std::string whole = textfile::JoinLines(good);
    const std::vector<std::pair<const char*, std::string>> files = {
        {"stray bytes after a mark", variant(13, sjis::L("○") + "x\x81")},
        {"a mark line of one byte", variant(14, "x")},
        {"a flag neither t nor f", variant(11, "yes")},
        {"one extra line", whole + "extra\r\n"},
        {"an extra line without its end", whole + "extra"},
        {"many extra lines", whole + std::string(5000, '\r')},
        {"more bytes than a progress file holds", whole + std::string(70000, 'x') + "\r\n"},
    };
    for (const auto& [what, sc] : files) {
        SCOPED_TRACE(what);
        DrillFixture f;  // another folder: a copy, the same bytes
        textfile::WriteFileAtomic(f.Dir / "score/q1.sc", sc);
        f.Open(lines);
        EXPECT_TRUE(f.Engine.Resumed || f.Engine.BlockPos > 0);
        EXPECT_EQ(f.View.Header(), sjis::L("【3】"));
        EXPECT_EQ(Line4(f), "\"2\",\"1\",\"1\"");
        EXPECT_EQ(f.Engine.Results[0], sjis::L("○"));
        EXPECT_EQ(f.Engine.Results[1], "");
    }
    // A line of the layout cut by the byte bound cannot be read: afresh.
    std::vector<std::string> pictured = good;
    pictured[2] = "0";
    pictured.insert(pictured.begin() + 3, "png " + std::string(70000, 'p'));
    DrillFixture f;
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", textfile::JoinLines(pictured));
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
}

// A run whose questions are all right, with explanations still to come,
// goes on where the learner stopped; so does a problem of explanations
// only.  Finished, either starts afresh.
TEST(ProgressFile, AllRightUnfinishedRunKeepsItsPlace) {
    DrillFixture f;
    const std::vector<std::string> lines = {"a", "/", "&", "e", "/", "&", "f", "/"};
    f.Open(lines);
    AnswerShown(f, true);
    EXPECT_EQ(f.View.Lines[0], "e");
    f.Press();
    EXPECT_EQ(f.View.Lines[0], "f");
    f.Open(lines);
    EXPECT_EQ(f.View.Lines[0], "f");
    EXPECT_EQ(Line4(f), "\"0\",\"1\",\"0\"");
    EXPECT_EQ(f.View.Status[3], "1/1");
    f.Press();
    EXPECT_EQ(f.Msg(), "すべての問題を終了しました");
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");

    DrillFixture g;
    const std::vector<std::string> told = {"&", "e", "/", "&", "f", "/", "&", "g", "/"};
    g.Open(told);
    g.Press();
    EXPECT_EQ(g.View.Lines[0], "f");
    g.Open(told);
    EXPECT_EQ(g.View.Lines[0], "f");
}

// A run that reached its end, a test too, is not resumed: the next opening
// starts afresh, whether the mode was chosen or written in the problem
// (and then taken out of it, the file keeping its place).
TEST(ProgressFile, FinishedTestStartsAfresh) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant ? "mode line" : "chosen mode");
        DrillFixture f;
        std::vector<std::string> test = kTwoSections;
        if (variant)
            test.insert(test.begin(), "mode test");
        else
            f.Engine.ChosenMode = 1;
        f.Open(test);
        AnswerShown(f, true);
        AnswerShown(f, false);
        AnswerShown(f, true);
        AnswerShown(f, true);
        EXPECT_EQ(f.Msg(), "あなたの得点は、\n\n75点\n\n  　　　 です。");
        EXPECT_EQ(Line4(f), "\"3\",\"3\",\"1\"");
        EXPECT_EQ(WithoutOrigin(Slurp(f.Dir / "score/q1.sc")), FreshBody());

        f.Engine.ChosenMode = 0;
        f.Open(kTwoSections);
        EXPECT_FALSE(f.Engine.Resumed);
        EXPECT_TRUE(f.View.Dialogs.empty());
        EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
        EXPECT_EQ(f.Engine.CorrectCount, 0);
        EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
    }
    // A normal run that ended after a review, not all of it right at the
    // first try, is not resumed either.
    DrillFixture n;
    n.Open({"a", "/", "b", "/fb"});
    AnswerShown(n, false);
    AnswerShown(n, true);
    ASSERT_EQ(n.View.Dialogs.size(), 1u);
    AnswerShown(n, true);  // the review
    EXPECT_EQ(n.Msg(), "すべての問題を終了しました");
    n.Open({"a", "/", "b", "/fb"});
    EXPECT_EQ(n.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(n.Engine.CorrectCount, 0);
}

// A test interrupted in its second section and opened again in file order
// goes on as a normal run from there: the feedback counts and the review
// take only that section's questions, and the test's own results file
// keeps its mistakes of the whole problem.
TEST(ProgressFile, InterruptedTestResumesAsNormalRunOfItsSection) {
    DrillFixture t;
    t.Engine.ChosenMode = 1;
    t.Open(kTwoSections);
    AnswerShown(t, false);  // question 1 wrong
    AnswerShown(t, true);
    AnswerShown(t, false);  // question 3 wrong: section 2's own mistake
    EXPECT_EQ(t.View.Header(), sjis::L("【4】"));
    EXPECT_EQ(Line4(t), "\"3\",\"1\",\"2\"");
    const std::string sc = Slurp(t.Dir / "score/q1.sc");
    const std::vector<std::string> got = textfile::SplitRecordLines(sc);
    ASSERT_EQ(got.size(), 119u);
    EXPECT_EQ(got[5], "4");  // SectionStart: the entry after the first feedback point
    EXPECT_EQ(got[6], "1");  // MistakeCount: the section's one
    EXPECT_EQ(got[7], "1");  // CorrectCount: the whole problem's
    EXPECT_EQ(got[8], "1");  // SectionAsked
    EXPECT_EQ(got[9], "0");  // SectionCorrect

    DrillFixture f;
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", sc);
    f.Open(kTwoSections);
    EXPECT_TRUE(f.View.Dialogs.empty());
    EXPECT_EQ(f.View.Header(), sjis::L("【4】"));
    EXPECT_EQ(f.View.Lines[0], "two");
    EXPECT_EQ(Line4(f), "\"3\",\"1\",\"1\"");
    AnswerShown(f, true);
    ASSERT_EQ(f.View.Dialogs.size(), 1u);
    EXPECT_EQ(sjis::ToUtf8(f.View.Dialogs[0].Labels[2]), "　　2  問中  1  問 正解でした。");
    EXPECT_EQ(f.View.Header(), sjis::L("【3】"));  // the review: question 3 alone
    AnswerShown(f, true);
    EXPECT_EQ(f.Msg(1), "このセクションは  2 題 全問正解になりました。");
    EXPECT_EQ(f.Msg(), "すべての問題を終了しました");
    EXPECT_EQ(f.Engine.CorrectCount, 3);

    // Interrupted in the first section, the test's mistakes are that
    // section's: resumed, the section is reported and reviewed whole.
    DrillFixture u;
    u.Engine.ChosenMode = 1;
    u.Open(kTwoSections);
    AnswerShown(u, false);
    DrillFixture g;
    textfile::WriteFileAtomic(g.Dir / "score/q1.sc", Slurp(u.Dir / "score/q1.sc"));
    g.Open(kTwoSections);
    EXPECT_EQ(g.View.Header(), sjis::L("【2】"));
    AnswerShown(g, true);
    ASSERT_EQ(g.View.Dialogs.size(), 1u);
    EXPECT_EQ(sjis::ToUtf8(g.View.Dialogs[0].Labels[2]), "　　2  問中  1  問 正解でした。");
    EXPECT_EQ(g.View.Header(), sjis::L("【1】"));
}

TEST(Settings, StandAloneAndNetworkMode) {
    TempDir dir;
    TDrillSettings s;
    ReadSettings(s, dir.path());
    EXPECT_FALSE(s.NetworkMode);
    EXPECT_TRUE(s.FullScreen);
    EXPECT_FALSE(s.AllowModeChange);
    EXPECT_EQ(s.ScoreFolder, dir.path() + "Your Score/");
    EXPECT_EQ(s.AutoMode, -1);

    textfile::WriteFileAtomic(dir / "ruzozu.dvk", "[Data]\r\nFolder=/srv/score/\r\n[Auto]\r\n" +
                                                      msg::KeyAutoMode() + "=3\r\n");
    ReadSettings(s, dir.path());
    EXPECT_TRUE(s.NetworkMode);
    EXPECT_EQ(s.ScoreFolder, "/srv/score/");
    EXPECT_EQ(s.RosterFolder, "");  // never the program's folder
    EXPECT_EQ(s.SharedFile, dir / "ruzozu.dvk");
    EXPECT_EQ(s.AutoMode, -1);  // no forced problem
    TIniFile(dir / "ruzozu.dvk").WriteString("Auto", msg::KeyAutoProblem(), "/p/a.qzb");
    ReadSettings(s, dir.path());
    EXPECT_EQ(s.AutoMode, 3);
    TIniFile(dir / "ruzozu.dvk").WriteString("Auto", msg::KeyAutoMode(), "-1");
    ReadSettings(s, dir.path());
    EXPECT_EQ(s.AutoMode, -1);  // -1 forces nothing, even with a problem named
}

// A shared settings file saved as UTF-8 by an editor keeps its roster
// folder; a UTF-16 one is refused with a message.
TEST(Settings, Utf8SharedFileKeepsTheRosterFolderAndUtf16IsRefused) {
    TempDir dir;
    const std::string dvk = "[Data]\r\nFolder=/srv/score/\r\n" + msg::KeyRosterDir() + "=/srv/" + sjis::L("名簿") + "/\r\n";
    textfile::WriteFileAtomic(dir / "ruzozu.dvk", "\xEF\xBB\xBF" + sjis::ToUtf8(dvk));
    TDrillSettings s;
    ReadSettings(s, dir.path());
    EXPECT_TRUE(s.ReadErrors.empty());
    EXPECT_EQ(s.RosterFolder, "/srv/" + sjis::L("名簿") + "/");
    EXPECT_EQ(s.ScoreFolder, "/srv/score/");
    std::string utf16 = "\xFF\xFE";
    for (char c : dvk) utf16 += std::string(1, c) + '\0';
    textfile::WriteFileAtomic(dir / "ruzozu.dvk", utf16);
    ReadSettings(s, dir.path());
    ASSERT_EQ(s.ReadErrors.size(), 1u);
    EXPECT_NE(s.ReadErrors[0].find("UTF-16"), std::string::npos);
    EXPECT_TRUE(WriteSettings(s, dir.path()).size() == 1);  // the shared file is not written over
    EXPECT_EQ(Slurp(dir / "ruzozu.dvk"), utf16);
}

// In network mode the roster folder comes from the shared settings alone:
// one missing there, not found or not to be entered stops every login with
// a message naming the file and the key, as a roster that cannot be read
// does.  The program's folder (holding no roster, or another) never stands
// in: every learner would be new there, and anyone could log in as anyone.
TEST(Settings, NetworkModeLoginsNeedTheRosterFolderOfTheSharedFile) {
    TempDir prog, share;
    const std::string dvk = prog / "ruzozu.dvk";
    ASSERT_TRUE(textfile::CreateDir(share / "roster"));
    const std::string rostered = FormatRoster({{"s01", "Sato", "right1"}});
    ASSERT_TRUE(textfile::WriteFileAtomic(share / "roster/ruzozu.mib", rostered));
    // What the drill program's login does with the settings.
    const auto tryLogin = [&](const TDrillSettings& s, const std::string& password) {
        TLogin login;
        // Should the folder ever be missed, the program's folder is where a
        // roster would land: the test looks there.
        login.RosterPath = (s.RosterFolder.empty() ? prog.path() : s.RosterFolder + "/") + "ruzozu.mib";
        login.FolderProblem = [&s] { return RosterFolderProblem(s); };
        login.LoadRoster();
        std::string id = "s01", name;
        login.Edit1Exit(id, name);
        login.Edit3Enter(password);
        return login.BitBtn1Click(id, "Sato", password);
    };
    const std::string key = "[Data] " + msg::KeyRosterDir();
    TDrillSettings s;
    struct {
        std::string dvk, says;
    } cases[] = {
        {"[Data]\r\nFolder=/srv/score/\r\n", " に、名簿のフォルダーが書かれていません。"},
        {"[Data]\r\n" + msg::KeyRosterDir() + "=  \r\n", " に、名簿のフォルダーが書かれていません。"},
        {"[Data]\r\n" + msg::KeyRosterDir() + "=" + (share / "gone/") + "\r\n", " の名簿のフォルダーが見つかりません。"},
        {"[Data]\r\n" + msg::KeyRosterDir() + "=" + (share / "roster/ruzozu.mib") + "\r\n",
         " の名簿のフォルダーが見つかりません。"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(textfile::WriteFileAtomic(dvk, c.dvk));
        ReadSettings(s, prog.path());
        const std::string why = RosterFolderProblem(s);
        EXPECT_EQ(why.compare(0, dvk.size() + 2, dvk + "\r\r"), 0) << sjis::ToUtf8(why);
        EXPECT_NE(why.find(key + sjis::L(c.says.c_str())), std::string::npos) << sjis::ToUtf8(why);
        EXPECT_NE(why.find(sjis::L("だれもログインできません。")), std::string::npos) << sjis::ToUtf8(why);
        // A wrong password and a right one alike: nobody logs in, nothing
        // is written anywhere.
        for (const char* pw : {"wrong", "right1"}) {
            const TLoginReply r = tryLogin(s, pw);
            EXPECT_FALSE(r.Ok);
            EXPECT_EQ(r.Message, why);
        }
        EXPECT_FALSE(textfile::FileExists(prog / "ruzozu.mib"));
        EXPECT_EQ(Slurp(share / "roster/ruzozu.mib"), rostered);
    }
    // Named and there: the roster decides.  The shared file may be UTF-8
    // without a mark, as a Linux editor saves it, with LF line ends.
    for (const std::string& bytes :
         {"[Data]\r\n" + msg::KeyRosterDir() + "=" + (share / "roster/") + "\r\n",
          "[Data]\nFolder=/srv/score/\n名簿Dir=" + (share / "roster/") + "\n"}) {
        ASSERT_TRUE(textfile::WriteFileAtomic(dvk, bytes));
        ReadSettings(s, prog.path());
        EXPECT_EQ(s.RosterFolder, share / "roster/");
        EXPECT_EQ(RosterFolderProblem(s), "");
        EXPECT_EQ(tryLogin(s, "wrong").Message, sjis::L("パスワードが一致しません。\r\rもう一度、入力してください。"));
        EXPECT_TRUE(tryLogin(s, "right1").Ok);
    }
    // Stand-alone mode has no logins and no such check.
    std::remove(dvk.c_str());
    ReadSettings(s, prog.path());
    EXPECT_EQ(RosterFolderProblem(s), "");
    // A folder this account may not enter (as another account than the
    // owner: the owner, or root, always may).
    if (::geteuid() == 0) {
        ASSERT_TRUE(textfile::WriteFileAtomic(dvk, "[Data]\r\n" + msg::KeyRosterDir() + "=" + (share / "roster/") + "\r\n"));
        ASSERT_EQ(::chmod((share / "roster").c_str(), 0700), 0);
        ASSERT_EQ(::chmod(share.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(prog.path().c_str(), 0755), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            bool ok = ::setgid(47000) == 0 && ::setuid(47001) == 0;
            TDrillSettings other;
            ReadSettings(other, prog.path());
            const std::string why = RosterFolderProblem(other);
            ok = ok && why.find(key + sjis::L(" の名簿のフォルダーを開く許可 (permission) がありません。")) != std::string::npos;
            ok = ok && !tryLogin(other, "right1").Ok;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A results file that is a link (to a file the controller reads elsewhere)
// is written where the link leads and stays a link.
TEST(Results, ALinkedResultsFileStaysALink) {
    TempDir score, elsewhere;
    const std::string link = ResultFilePath(score.path(), "PC1");
    ASSERT_EQ(::symlink((elsewhere / "PC1.dat").c_str(), link.c_str()), 0);
    TResultHeader h;
    h.ScoreFolder = score.path();
    h.UserID = "s01";
    h.BaseName = "drill";
    h.QuestionCount = 3;
    ASSERT_TRUE(WriteResult(h, "PC1", 1, 1, 0));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(elsewhere / "PC1.dat"), FormatResultLines(h, true, 1, 1, 0));
    EXPECT_FALSE(textfile::FileExists(ResultMarkerPath(score.path(), "PC1")));
}

TEST(Settings, WriteKeepsTheSharedFileButTheScoreFolder) {
    TempDir dir;
    std::string dvk = "[Data]\r\nFolder=/old/\r\n" + msg::KeyRosterDir() + "=/r/\r\n[Auto]\r\n" +
                      msg::KeyAutoProblem() + "=\r\n";
    textfile::WriteFileAtomic(dir / "ruzozu.dvk", dvk);
    TDrillSettings s;
    ReadSettings(s, dir.path());
    s.ScoreFolder = "/new/";
    s.FullScreen = false;
    s.FolderHistory[1] = "/h/";
    WriteSettings(s, dir.path());
    EXPECT_EQ(Slurp(dir / "ruzozu.dvk"), "[Data]\r\nFolder=/new/\r\n" + msg::KeyRosterDir() +
                                             "=/r/\r\n[Auto]\r\n" + msg::KeyAutoProblem() + "=\r\n");
    TDrillSettings back;
    ReadSettings(back, dir.path());
    EXPECT_FALSE(back.FullScreen);
    EXPECT_EQ(back.FolderHistory[1], "/h/");
    EXPECT_NE(Slurp(dir / "ruzozu.ini").find("\r\n"), std::string::npos);
}

TEST(Settings, FilesThatCannotBeWrittenAreReported) {
    TempDir dir;
    TDrillSettings s;
    ReadSettings(s, dir.path());
    s.NetworkMode = true;
    s.ScoreFolder = "/new/";
    EXPECT_TRUE(WriteSettings(s, dir.path()).empty());
    // A folder standing where each file goes: neither can be written.
    TempDir other;
    ASSERT_EQ(mkdir((other / "ruzozu.ini").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((other / "ruzozu.dvk").c_str(), 0777), 0);
    const std::vector<std::string> failed = WriteSettings(s, other.path());
    EXPECT_EQ(failed, (std::vector<std::string>{other / "ruzozu.ini", other / "ruzozu.dvk"}));
    const std::string text = SettingsWriteFailedMessage(failed);
    EXPECT_NE(text.find(other / "ruzozu.ini"), std::string::npos);
    EXPECT_NE(text.find(other / "ruzozu.dvk"), std::string::npos);
}

// A review under way has been through its whole stretch: a question put
// between the saved place and the feedback point that started the review
// starts afresh; an edit after that feedback point keeps the place.
TEST(ProgressFile, ReviewUnderWayKeepsItsPlaceOnlyWhileItsStretchIsUnchanged) {
    const std::vector<std::string> plain = {"a", "/", "b", "/", "c", "/fb", "d", "/"};
    DrillFixture f;
    f.Open(plain);
    AnswerShown(f, false);
    AnswerShown(f, true);
    AnswerShown(f, false);  // the feedback point: the review asks question 1 again
    ASSERT_EQ(f.View.Dialogs.size(), 1u);
    AnswerShown(f, true);  // saved in the review, after question 1; question 3 next
    ASSERT_EQ(f.View.Header(), sjis::L("【3】"));
    const std::string sc = Slurp(f.Dir / "score/q1.sc");

    f.Open({"a", "/", "b", "/", "e", "/", "c", "/fb", "d", "/"});
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");

    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", sc);
    f.Open({"a", "/", "b", "/", "c", "/fb", "d;D", "/"});
    EXPECT_EQ(f.View.Header(), sjis::L("【3】"));
    EXPECT_EQ(Line4(f), "\"2\",\"2\",\"0\"");
}

// Counts that the marks do not bear out (a damaged or hand-edited file) are
// not taken, even where the part of the problem run through is unchanged.
TEST(ProgressFile, CountsTheMarksDoNotBearOutStartAfresh) {
    const std::vector<std::string> lines = {"a", "/", "b", "/", "c", "/"};
    DrillFixture f;
    f.Open(lines);
    AnswerShown(f, true);  // saved before question 2, one right
    std::vector<std::string> sc = textfile::SplitRecordLines(Slurp(f.Dir / "score/q1.sc"));
    ASSERT_EQ(sc.at(7), "1");
    sc[7] = "3";
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", textfile::JoinLines(sc));
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
}

// The last picture line goes into the progress file; whatever the problem's
// line holds (far more bytes than a progress file has room for, the byte
// that ends a text file), the file reads back and the place is kept.
TEST(ProgressFile, AnyPictureLineKeepsThePlace) {
    for (const std::string& picture :
         {"bmp pic 10 10 100 " + std::string(70000, 'x'), std::string("bmp pic 10 10 100 z\x1Az")}) {
        SCOPED_TRACE(picture.size());
        const std::vector<std::string> lines = {"&", picture, "e", "/", "a", "/", "b", "/"};
        DrillFixture f;
        f.Open(lines);
        f.Engine.K4Click();    // question 1
        AnswerShown(f, true);  // saved before question 2, one right
        ASSERT_EQ(Line4(f), "\"1\",\"1\",\"0\"");
        f.Open(lines);
        EXPECT_EQ(f.View.Header(), sjis::L("【2】"));
        EXPECT_EQ(Line4(f), "\"1\",\"1\",\"0\"");
    }
}

namespace {

// Keeps the progress file as it is on disk while the final message is up:
// what a drill killed there (power off) leaves.
class FinalMessageView : public RecorderView {
public:
    std::string Path, OnDisk;
    void ShowInformation(const std::string& t) override {
        RecorderView::ShowInformation(t);
        if (t == msg::AllDone()) OnDisk = Slurp(Path);
    }
};

// Points the drill at the score folder of dir.
void UseScoreFolderOf(TDrillEngine& e, const TempDir& dir) {
    e.Settings.ScoreFolder = dir / "score/";
    e.UserScoreFolder = e.Settings.ScoreFolder;
    e.ComputerName = "PC01";
}

// Runs q1.qzb of dir (two questions, "a" and "b") through, both answered
// right, and returns its progress file as it was on disk while the final
// message was up.
std::string ProgressAtFinalMessage(const TempDir& dir) {
    textfile::CreateDir(dir / "score");
    textfile::WriteFileAtomic(dir / "q1.qzb", "a\r\n/\r\nb\r\n/\r\n");
    FinalMessageView view;
    view.Path = dir / "score/q1.sc";
    TDrillEngine e(view);
    UseScoreFolderOf(e, dir);
    e.LoadProblemFile(dir / "q1.qzb");
    for (const char* answer : {"a", "b"}) {
        view.AnswerBox = answer;
        e.Button1Click();
        e.Button1Click();
    }
    return view.OnDisk;
}

// The drill opened again on q1.qzb of dir, with what its progress file
// holds now.
struct TReopened {
    RecorderView View;
    TDrillEngine Engine{View};
    explicit TReopened(const TempDir& dir) {
        UseScoreFolderOf(Engine, dir);
        Engine.LoadProblemFile(dir / "q1.qzb");
    }
};

}  // namespace

// A run that reached its end is not resumed, also when the drill dies while
// its final message is up.
TEST(ProgressFile, RunKilledAtItsFinalMessageStartsAfresh) {
    TempDir dir;
    const std::string onDisk = ProgressAtFinalMessage(dir);
    ASSERT_FALSE(onDisk.empty());
    textfile::WriteFileAtomic(dir / "score/q1.sc", onDisk);
    TReopened again(dir);
    EXPECT_EQ(again.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(again.Engine.CorrectCount, 0);
}

// A finished run left by the version whose files named the problem but not
// the part run through: that version kept a finished run's last place (every
// question right) and relied on the opening to start such a run afresh.
TEST(ProgressFile, FirstLayoutFinishedAllRightRunStartsAfresh) {
    TempDir dir;
    const std::string onDisk = ProgressAtFinalMessage(dir);
    ASSERT_FALSE(onDisk.empty());
    // The last place of the finished run, as that version left it.
    textfile::WriteFileAtomic(dir / "score/q1.sc", WithoutPrefix(onDisk));
    TReopened again(dir);
    EXPECT_EQ(again.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(again.Engine.CorrectCount, 0);
    EXPECT_NE(again.Engine.Button1Caption, msg::CaptionEnd());
}

namespace {

// The pictures the view was asked to show, in order.
std::vector<std::string> PicturesShown(const DrillFixture& f) {
    std::vector<std::string> shown;
    for (const auto& l : f.View.Log)
        if (l.rfind("ShowPicture:", 0) == 0) shown.push_back(l);
    return shown;
}

}  // namespace

// A picture line the progress file cannot hold whole is kept by the words a
// picture is shown by: the reopened run shows the same picture.  One whose
// own words cannot be held keeps the place without its picture (a name
// longer than any path names no file and is not shown in the first place).
TEST(ProgressFile, PictureLineTooLongOrWithEndByteIsKeptByItsWords) {
    struct TCase {
        std::string Picture, Stored;
        bool ShownAgain;
    };
    const TCase cases[] = {
        {"bmp pic 10 10 100 " + std::string(70000, 'x'), "bmp pic 10 10 100", true},
        {"BMP Pic 10 10 100 z\x1Az", "bmp pic 10 10 100", true},
        {"bmp p\x1Aq 10 10 100", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored + " " + std::to_string(c.Picture.size()));
        const std::vector<std::string> lines = {"&", c.Picture, "e", "/", "a", "/", "b", "/"};
        DrillFixture f;
        f.Open(lines);
        const std::vector<std::string> before = PicturesShown(f);
        ASSERT_EQ(before.size(), 1u);
        f.Engine.K4Click();
        AnswerShown(f, true);  // saved before question 2, the picture still up
        const std::vector<std::string> sc = textfile::SplitRecordLines(Slurp(f.Dir / "score/q1.sc"));
        ASSERT_EQ(sc.at(2), "0");
        EXPECT_EQ(sc.at(3), c.Stored);
        f.Open(lines);
        EXPECT_EQ(f.View.Header(), sjis::L("【2】"));
        EXPECT_EQ(Line4(f), "\"1\",\"1\",\"0\"");
        const std::vector<std::string> after = PicturesShown(f);
        if (c.ShownAgain) {
            ASSERT_EQ(after.size(), 2u);
            EXPECT_EQ(after[1], before[0]);
        } else {
            EXPECT_EQ(after.size(), 1u);
        }
    }
}

// The version whose files named the problem but not the part run through
// started a run with every question right afresh, explanations still to
// come or not; its files still do.  The same run saved today keeps its place.
TEST(ProgressFile, FirstLayoutAllRightUnfinishedRunStartsAfresh) {
    const std::vector<std::string> lines = {"a", "/", "&", "e", "/", "&", "f", "/"};
    DrillFixture f;
    f.Open(lines);
    AnswerShown(f, true);
    ASSERT_EQ(f.View.Lines[0], "e");
    const std::string sc = Slurp(f.Dir / "score/q1.sc");
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", WithoutPrefix(sc));
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");

    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", sc);
    f.Open(lines);
    EXPECT_EQ(f.View.Lines[0], "e");
    EXPECT_EQ(Line4(f), "\"0\",\"1\",\"0\"");
}

// A mark on a question the run has not reached (a damaged or hand-edited
// file: the counts agree, the place and the lines before it are unchanged)
// is not taken: the question would count without having been shown.
TEST(ProgressFile, MarkPastTheSavedPlaceStartsAfresh) {
    const std::vector<std::string> lines = {"a", "/", "b", "/", "c", "/"};
    DrillFixture f;
    f.Open(lines);
    AnswerShown(f, true);  // saved before question 2, question 1 marked
    std::vector<std::string> sc = textfile::SplitRecordLines(Slurp(f.Dir / "score/q1.sc"));
    const size_t marks = 13;
    ASSERT_EQ(sc.at(marks), msg::Maru());
    sc[marks].clear();
    sc[marks + 2] = msg::Maru();  // question 3, never shown
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", textfile::JoinLines(sc));
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
}

// A file that says a random run wrote it is never resumed, whatever place
// and part run through it holds: its marks are of another order.
TEST(ProgressFile, FileOfRandomOrderHoldingAPlaceStartsAfresh) {
    const std::vector<std::string> lines = {"a", "/", "b", "/", "c", "/"};
    DrillFixture f;
    f.Open(lines);
    AnswerShown(f, true);
    std::string sc = Slurp(f.Dir / "score/q1.sc");
    const size_t at = sc.find("\r\norder=file\r\n");
    ASSERT_NE(at, std::string::npos);
    sc.replace(at + 2, 10, "order=random");
    textfile::WriteFileAtomic(f.Dir / "score/q1.sc", sc);
    f.Open(lines);
    EXPECT_EQ(f.View.Header(), sjis::L("【1】"));
    EXPECT_EQ(Line4(f), "\"0\",\"0\",\"0\"");
}

// The same problem file reached through a linked folder is the same
// problem: edited after the saved place, it keeps the place whichever way
// it is reached.  A file of an earlier version, which names the path as it
// was given, is still taken by that path; the link moved to another
// problem of the same name, the progress of the first is not.
TEST(ProgressFile, SameFileThroughALinkedFolderKeepsItsPlace) {
    TempDir dir;
    textfile::CreateDir(dir / "score");
    textfile::CreateDir(dir / "share");
    textfile::CreateDir(dir / "other");
    ASSERT_EQ(::symlink((dir / "share").c_str(), (dir / "link").c_str()), 0);
    textfile::WriteFileAtomic(dir / "share/q1.qzb", "a\r\n/\r\nb\r\n/\r\n");
    textfile::WriteFileAtomic(dir / "other/q1.qzb", "a\r\n/\r\nc\r\n/\r\n");
    RecorderView view;
    TDrillEngine e(view);
    e.Settings.ScoreFolder = dir / "score/";
    e.UserScoreFolder = e.Settings.ScoreFolder;
    e.ComputerName = "PC01";
    e.LoadProblemFile(dir / "share/q1.qzb");
    view.AnswerBox = "a";
    e.Button1Click();
    e.Button1Click();  // saved before question 2, one right
    ASSERT_EQ(view.Header(), sjis::L("【2】"));
    textfile::WriteFileAtomic(dir / "share/q1.qzb", "a\r\n/\r\nb;B\r\n/\r\n");

    const std::string linked = dir / "link/q1.qzb";
    e.LoadProblemFile(linked);
    EXPECT_EQ(view.Header(), sjis::L("【2】"));
    EXPECT_EQ(e.CorrectCount, 1);

    std::string sc = Slurp(dir / "score/q1.sc");
    const size_t at = sc.find("\r\npath=");
    ASSERT_NE(at, std::string::npos);
    char given[17];
    std::snprintf(given, sizeof given, "%016llx",
                  static_cast<unsigned long long>(ContentDigest(linked.data(), linked.size())));
    const std::string saved = sc;
    sc.replace(at + 7, 16, given);
    textfile::WriteFileAtomic(dir / "score/q1.sc", sc);
    textfile::WriteFileAtomic(dir / "share/q1.qzb", "a\r\n/\r\nb;B;bb\r\n/\r\n");
    e.LoadProblemFile(linked);
    EXPECT_EQ(view.Header(), sjis::L("【2】"));
    EXPECT_EQ(e.CorrectCount, 1);

    textfile::WriteFileAtomic(dir / "score/q1.sc", saved);
    ASSERT_EQ(::unlink((dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "link").c_str()), 0);
    e.LoadProblemFile(linked);
    EXPECT_EQ(view.Header(), sjis::L("【1】"));
    EXPECT_EQ(e.CorrectCount, 0);
}
