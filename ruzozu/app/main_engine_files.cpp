// The progress file and the results header.
#include "main_engine.h"

#include "ini_text.h"
#include "messages.h"
#include "sjis.h"
#include "textfile.h"

#include <algorithm>
#include <cstdint>
#include <vector>


namespace {

// The lines after the marks that name the problem and the order, and the
// part of it the run has been through.  Files of the first layout with
// these lines stop before the last one.
constexpr size_t kOriginLines = 5;
const char kOrderFile[] = "order=file";
const char kOrderRandom[] = "order=random";
const char kPathKey[] = "path=";
const char kBytesKey[] = "bytes=";
const char kSizeKey[] = "size=";
const char kPrefixKey[] = "prefix=";
// The lines of a progress file at most: 14 state lines, the picture line,
// the marks and the lines after them.  Anything after that is no part of
// the layout and is not read.
constexpr size_t kProgressLines = 15 + kMaxQuestions + kOriginLines;
// Every file the writer makes is read whole within the reader's byte bound:
// 13 numbers of at most 11 bytes and two flags, the picture line, the marks
// ("○" of two bytes), the order, path, bytes and size lines and the prefix
// line at their longest, each with its CR LF.
static_assert(13 * (11 + 2) + 2 * 3 + input_limits::kMaxProgressPictureBytes + 2 + kMaxQuestions * 4 +
                      (12 + 2) + (5 + 16 + 2) + (6 + 16 + 2) + (5 + 20 + 2) + (7 + 20 + 1 + 16 + 2) <=
                  input_limits::kMaxProgressBytes,
              "a progress file the writer makes must fit the reader's bound");

std::string Hex64(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) s[size_t(i)] = digits[v & 15];
    return s;
}

// The value after key: exactly 16 small hex digits.
bool ParseHex64(const std::string& line, const char* key, uint64_t& out) {
    const std::string k(key);
    if (line.size() != k.size() + 16 || line.compare(0, k.size(), k) != 0) return false;
    uint64_t v = 0;
    for (size_t i = k.size(); i < line.size(); ++i) {
        const char c = line[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | uint64_t(d);
    }
    out = v;
    return true;
}

// The value after key: decimal digits, no sign, within 64 bits.
bool ParseSize(const std::string& line, const char* key, uint64_t& out) {
    const std::string k(key);
    if (line.size() <= k.size() || line.size() > k.size() + 19 || line.compare(0, k.size(), k) != 0) return false;
    uint64_t v = 0;
    for (size_t i = k.size(); i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        v = v * 10 + uint64_t(line[i] - '0');
    }
    out = v;
    return true;
}

// "prefix=" lines "," digest: a count of lines in decimal, then exactly 16
// small hex digits.
bool ParsePrefix(const std::string& line, uint64_t& lines, uint64_t& digest) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    return ParseSize(line.substr(0, comma), kPrefixKey, lines) &&
           ParseHex64(kPrefixKey + line.substr(comma + 1), kPrefixKey, digest);
}

}  // namespace

// The picture line as a progress file holds it, so that it reads back as
// written: whole where it fits the bound and holds no byte the reader takes
// for the end of a line or of the file (CR, LF, 0x1A); otherwise its first
// five words, which are all a picture is shown by, where they give the same
// picture; otherwise nothing, and the place is kept without the picture.
std::string StoredPictureLine(const std::string& line, const std::vector<std::string>& words) {
    auto storable = [](const std::string& s) {
        return s.size() <= input_limits::kMaxProgressPictureBytes &&
               s.find_first_of(std::string("\r\n\x1A", 3)) == std::string::npos;
    };
    if (storable(line)) return line;
    const std::vector<std::string> five(words.begin(), words.begin() + std::min<size_t>(words.size(), 5));
    size_t bytes = 0;
    for (const auto& w : five) bytes += w.size() + 1;
    if (bytes > input_limits::kMaxProgressPictureBytes + 1) return std::string();
    std::string cut;
    for (const auto& w : five) cut += (cut.empty() ? "" : " ") + w;
    if (storable(cut) && SplitTokens(cut, 9, true) == five) return cut;
    return std::string();
}

std::string StoredPictureLine(const std::string& line) { return StoredPictureLine(line, SplitTokens(line, 5, true)); }


uint64_t ContentDigest(const char* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string TDrillEngine::ProgressPath() const { return UserScoreFolder + BaseName + ".sc"; }

namespace {

// The values of a progress file; as made, those of a run before its first
// step (what a reset leaves).
struct TProgressValues {
    int32_t BlockPos = 0, TextTop = 0, ImageIndex = -1;
    std::string LastPicture;
    int32_t QuestionIndex = 0, SectionBlock = -9, SectionStart = 0, MistakeCount = 0, CorrectCount = 0,
            SectionAsked = 0, SectionCorrect = 0, Reviewing = 0;
    bool AnswerOpen = false, Answering = false;
    std::array<std::string, kMaxQuestions> Results;
};

std::string FormatProgressValues(const TProgressValues& v, const TProgressOrigin& origin) {
    std::vector<std::string> lines;
    lines.reserve(120);
    auto num = [&lines](int v) { lines.push_back(std::to_string(v)); };
    num(v.BlockPos);
    num(v.TextTop);
    num(v.ImageIndex);
    if (v.ImageIndex >= 0) lines.push_back(StoredPictureLine(v.LastPicture));
    num(v.QuestionIndex);
    num(v.SectionBlock);
    num(v.SectionStart);
    num(v.MistakeCount);
    num(v.CorrectCount);
    num(v.SectionAsked);
    num(v.SectionCorrect);
    num(v.Reviewing);
    lines.push_back(v.AnswerOpen ? "t" : "f");
    lines.push_back(v.Answering ? "t" : "f");
    for (const auto& r : v.Results) lines.push_back(r);
    // The problem and the order come after the marks, where a reader of
    // the older layout has stopped.
    lines.push_back(origin.Random ? kOrderRandom : kOrderFile);
    lines.push_back(kPathKey + Hex64(origin.PathDigest));
    lines.push_back(kBytesKey + Hex64(origin.BytesDigest));
    lines.push_back(kSizeKey + std::to_string(origin.Size));
    lines.push_back(kPrefixKey + std::to_string(origin.PrefixLines) + "," + Hex64(origin.PrefixDigest));
    return textfile::JoinLines(lines);
}

}  // namespace

bool TDrillEngine::ProblemPrefix(int32_t blockPos, int32_t reviewing, const std::array<std::string, kMaxQuestions>& results,
                                 uint64_t& lines, uint64_t& digest) const {
    if (blockPos < 0 || blockPos > BlockCount || BlockCount >= kMaxEntries) return false;
    const auto kind = [this](int e) -> const std::string& { return BlockKinds[size_t(e)]; };
    // The first entry the run has not been through.
    int32_t end = blockPos;
    // A review walks its stretch again up to the feedback point that
    // started it: the questions after the place have been asked already.
    if (reviewing != 0) {
        int32_t fb = blockPos;
        while (fb < BlockCount && kind(fb) != "FeedBack") ++fb;
        end = std::max(end, fb + 1);
    }
    // A question marked right has been asked, wherever it stands.
    for (int i = 0; i < kMaxQuestions; ++i) {
        if (results[size_t(i)].empty()) continue;
        if (i >= QuestionCount) return false;
        int32_t e = QuestionBlocks[size_t(i)] + 1;
        while (e < BlockCount && (kind(e) == "hint" || kind(e) == "message")) ++e;
        end = std::max(end, e);
    }
    // Its lines: up to the end line of the last block before that entry.
    // A feedback point's entry stands on that end line; the final entry
    // and anything after it take the whole problem.
    size_t count = 0;
    if (end > BlockCount) {
        count = ProblemLines.size();
    } else if (end > 0) {
        const int32_t first = Blocks[size_t(end)].First;
        if (first < 0 || size_t(first) > ProblemLines.size()) return false;
        count = size_t(first);
        if (end < BlockCount && kind(end) == "FeedBack") {
            count = std::min(ProblemLines.size(), count + 1);
        } else {
            while (count > 0 && sjis::Trim(ProblemLines[count - 1]).empty()) --count;
        }
    }
    // Every line and a line feed after it (no line holds one), from where
    // the memo stands when it is of these lines and not past count.
    TPrefixMemo& m = PrefixMemo;
    if (m.Lines != ProblemLines.data() || m.Size != ProblemLines.size() || m.Count > count) m = TPrefixMemo();
    m.Lines = ProblemLines.data();
    m.Size = ProblemLines.size();
    uint64_t h = m.Digest;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ull;
    };
    for (size_t i = m.Count; i < count; ++i) {
        for (const char c : ProblemLines[i]) mix(static_cast<unsigned char>(c));
        mix('\n');
    }
    m.Count = count;
    m.Digest = h;
    lines = count;
    digest = h;
    return true;
}

std::string TDrillEngine::FormatProgress(bool atStart) const {
    TProgressOrigin origin = ProblemOrigin;
    origin.Known = true;
    origin.Random = IsRandom;
    // A random run writes the start of a run instead of its own state: its
    // marks belong to positions of another order, and an older program
    // opening the problem in file order would count questions never
    // answered as right.  The start of a run is opened afresh by every
    // program; this one also sees the order below the marks.  A test runs
    // in file order and writes its state like a normal run.
    // The part of the problem the run has been through is named with it.
    auto named = [this, &origin](const TProgressValues& v) {
        if (!ProblemPrefix(v.BlockPos, v.Reviewing, v.Results, origin.PrefixLines, origin.PrefixDigest)) {
            // Cannot be: a count that no place gives, never resumed.
            origin.PrefixLines = UINT64_MAX;
            origin.PrefixDigest = 0;
        }
        return FormatProgressValues(v, origin);
    };
    if (IsRandom) return named(TProgressValues());
    // Not started, or past the end of a run: the start of a run.
    if (atStart || BlockPos == 0) return named(TProgressValues());
    TProgressValues v;
    v.BlockPos = BlockPos;
    v.TextTop = TextTop;
    v.ImageIndex = ImageIndex;
    v.LastPicture = LastPicture;
    v.QuestionIndex = QuestionIndex;
    v.SectionBlock = SectionBlock;
    v.SectionStart = SectionStart;
    // A test counts its mistakes over the whole problem; a normal run
    // counts them since its last feedback point, as a normal opening that
    // resumes the test reads them.
    v.MistakeCount = IsTest ? MistakeCount - MistakesBeforeStretch : MistakeCount;
    v.CorrectCount = CorrectCount;
    v.SectionAsked = SectionAsked;
    v.SectionCorrect = SectionCorrect;
    v.Reviewing = Reviewing;
    v.AnswerOpen = AnswerOpen;
    v.Answering = Answering;
    v.Results = Results;
    return named(v);
}

void TDrillEngine::SaveProgress(bool atStart) {
    textfile::WriteFileAtomic(ProgressPath(), FormatProgress(atStart));
}

bool TDrillEngine::LoadProgress() {
    // The file is read as laid out and no further: lines after the layout
    // are no part of it.  One line more than the layout tells whether the
    // last line of the layout was read whole within the byte bound.
    std::vector<std::string> lines;
    bool whole = false;
    if (!textfile::ReadRecordHead(ProgressPath(), kProgressLines + 1, input_limits::kMaxProgressBytes, lines, &whole))
        return false;
    // Everything is read into locals first: a file whose layout cannot be
    // read (short, text where a number belongs, the lines naming the
    // problem missing or damaged) is ignored as a whole.
    size_t k = 0;
    bool ok = true;
    auto num = [&](int32_t& out) {
        int v = 0;
        if (k >= lines.size() || !TIniFile::ParseInteger(lines[k], v)) ok = false;
        ++k;
        out = v;
    };
    // A flag is true exactly when its line is "t".
    auto flag = [&](bool& out) {
        out = k < lines.size() && lines[k] == "t";
        if (k >= lines.size()) ok = false;
        ++k;
    };
    int32_t blockPos, textTop, imageIndex, questionIndex, sectionBlock, sectionStart, mistakes,
        correct, asked, sectionCorrect, reviewing;
    bool answerOpen, answering;
    std::string lastPicture;
    num(blockPos);
    num(textTop);
    num(imageIndex);
    if (ok && imageIndex >= 0) {
        if (k < lines.size()) lastPicture = lines[k];
        ++k;
    }
    num(questionIndex);
    num(sectionBlock);
    num(sectionStart);
    num(mistakes);
    num(correct);
    num(asked);
    num(sectionCorrect);
    num(reviewing);
    flag(answerOpen);
    flag(answering);
    if (!ok || lines.size() < k + kMaxQuestions) return false;
    // A mark is the first two bytes of its line: "○" or nothing.
    std::array<std::string, kMaxQuestions> marks;
    for (int i = 0; i < kMaxQuestions; ++i)
        if (lines[k + size_t(i)].compare(0, 2, msg::Maru()) == 0) marks[size_t(i)] = msg::Maru();
    // After the marks: the order and the problem, and the part of it the
    // run has been through.  Without them (an older program's file) the
    // file names no problem.
    TProgressOrigin origin;
    const size_t o = k + kMaxQuestions;
    size_t used = o;
    if (lines.size() >= o + 4) {
        if (lines[o] == kOrderRandom)
            origin.Random = true;
        else if (lines[o] != kOrderFile)
            return false;
        if (!ParseHex64(lines[o + 1], kPathKey, origin.PathDigest) ||
            !ParseHex64(lines[o + 2], kBytesKey, origin.BytesDigest) || !ParseSize(lines[o + 3], kSizeKey, origin.Size))
            return false;
        origin.Known = true;
        used = o + 4;
        // The part run through: the last line of the layout.  Without it
        // (the first layout with these lines) the file names the problem
        // only as a whole.
        if (lines.size() > used && ParsePrefix(lines[used], origin.PrefixLines, origin.PrefixDigest)) {
            origin.PrefixKnown = true;
            ++used;
        }
    } else if (lines.size() > o) {
        return false;
    }
    // The byte bound may have cut the last line read: a line of the layout
    // must end before it.
    if (!whole && used >= lines.size()) return false;
    LoadedOrigin = origin;
    BlockPos = blockPos;
    TextTop = textTop;
    ImageIndex = imageIndex;
    LastPicture = lastPicture;
    QuestionIndex = questionIndex;
    SectionBlock = sectionBlock;
    SectionStart = sectionStart;
    MistakeCount = mistakes;
    CorrectCount = correct;
    SectionAsked = asked;
    SectionCorrect = sectionCorrect;
    Reviewing = reviewing;
    AnswerOpen = answerOpen;
    Answering = answering;
    Results = marks;
    return true;
}

TResultHeader TDrillEngine::ResultHeader() const {
    TResultHeader h;
    h.ScoreFolder = Settings.ScoreFolder;
    h.UserID = UserID;
    h.UserName = UserName;
    h.IsTest = IsTest;
    h.IsRandom = IsRandom;
    h.BaseName = BaseName;
    h.QuestionCount = QuestionCount;
    return h;
}
