// The progress file: resuming a problem from it, the sample problem or one
// with sections, feedback and sub-blocks (chosen by the input's length).
// An input without the lines that name the problem is given those of the
// problem opened (its path, its bytes, the part before the saved place),
// so that the fuzzer reaches the resumed runs and not only the fresh ones.
#include "fuzz_support.h"
#include "null_view.h"

#include "textfile.h"

#include <cinttypes>
#include <cstdio>

namespace {
const char kSections[] =
    "~T1\r\ntitle\r\n/\r\na\r\nq1\r\n@hint\r\nh\r\n@/\r\n@mess\r\nm\r\n@/\r\n/\r\nb\r\nq2\r\n/fb\r\n"
    "&e\r\nexplain\r\n/\r\n~T2\r\nt2\r\n/\r\nbtns 2 x;y;z\r\nq3\r\npng pic 1 2 3\r\n/fb\r\n"
    "*c\r\n/\r\nc;d\r\nq4\r\n/\r\n";
std::string g_problems[2];
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string bytes;
    if (!textfile::ReadFileBytes(RUZOZU_SAMPLE_PROBLEM, bytes)) std::abort();
    g_problems[0] = fuzz::Folder() + "sample.qzb";
    fuzz::WriteFile(g_problems[0], bytes.data(), bytes.size());
    g_problems[1] = fuzz::Folder() + "sections.qzb";
    fuzz::WriteFile(g_problems[1], kSections, sizeof kSections - 1);
    textfile::CreateDir(fuzz::Folder() + "score");
    return 0;
}

namespace {

std::string Hex(uint64_t v) {
    char s[17];
    std::snprintf(s, sizeof s, "%016" PRIx64, v);
    return s;
}

// The input with the lines naming the problem at path as its writer would
// have named it, when it has none of its own.
std::string Named(const std::string& input, const std::string& path, const std::string& sc) {
    if (input.find("order=") != std::string::npos) return input;
    NullView view;
    TDrillEngine e(view);
    e.Settings.ScoreFolder = e.UserScoreFolder = fuzz::Folder() + "score/";
    e.ComputerName = "PC01";
    textfile::DeleteFile(sc);
    e.LoadProblemFile(path);
    fuzz::WriteFile(sc, input.data(), input.size());
    uint64_t lines = 0, digest = 0;
    std::string bytes;
    if (!e.ProblemUsable() || !e.LoadProgress() || !textfile::ReadFileBytes(path, bytes) ||
        !e.ProblemPrefix(e.BlockPos, e.Reviewing, e.Results, lines, digest))
        return input;
    std::string out = input;
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    out += "order=file\r\npath=" + Hex(ContentDigest(path.data(), path.size())) + "\r\nbytes=" +
           Hex(ContentDigest(bytes.data(), bytes.size())) + "\r\nsize=" + std::to_string(bytes.size()) +
           "\r\nprefix=" + std::to_string(lines) + "," + Hex(digest) + "\r\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string score = fuzz::Folder() + "score/";
    const std::string& problem = g_problems[size % 2];
    const std::string base = textfile::ExtractFileName(problem);
    const std::string sc = score + base.substr(0, base.size() - 4) + ".sc";
    const std::string named = Named(std::string(reinterpret_cast<const char*>(data), size), problem, sc);
    fuzz::WriteFile(sc, named.data(), named.size());
    NullView view;
    TDrillEngine e(view);
    e.SetRandomSeed(1);
    e.Settings.ScoreFolder = score;
    e.UserScoreFolder = score;
    e.ComputerName = "PC01";
    e.LoadProblemFile(problem);
    DriveEngine(e, view, 20);
    return 0;
}
