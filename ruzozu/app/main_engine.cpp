// The engine's construction and the helpers its units share.
#include "main_engine.h"

#include "ini_text.h"
#include "messages.h"
#include "sjis.h"

#include <chrono>

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool LineBeginsWith(std::string_view line, std::string_view word) {
    const std::string_view t = sjis::TrimView(line);
    if (t.size() < word.size()) return false;
    // Lower-cased as sjis::LowerAscii does it, as far as the word goes: the
    // trail byte of a double-byte character stays as it is.
    bool trail = false;
    for (size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (trail) {
            trail = false;
        } else if (sjis::IsLeadByte(c)) {
            trail = true;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        }
        if (c != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

bool LineIs(std::string_view line, std::string_view word) {
    return sjis::TrimView(line).size() == word.size() && LineBeginsWith(line, word);
}

bool LineIsBlank(std::string_view line) { return sjis::TrimView(line).empty(); }

std::vector<std::string> SplitTokens(std::string_view line, size_t n, bool lower) {
    std::vector<std::string> tokens;
    std::string_view rest = sjis::TrimView(line);
    while (tokens.size() < n && !rest.empty()) {
        size_t sp = rest.find(' ');
        if (sp == std::string_view::npos) {
            tokens.emplace_back(rest);
            break;
        }
        tokens.emplace_back(rest.substr(0, sp));
        rest = sjis::TrimView(rest.substr(sp + 1));
    }
    // Lower-cased in place, as sjis::LowerAscii does: a token may be as long
    // as the line.
    if (lower)
        for (auto& t : tokens)
            for (size_t i = 0; i < t.size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(t[i]);
                if (sjis::IsLeadByte(c))
                    ++i;
                else if (c >= 'A' && c <= 'Z')
                    t[i] = static_cast<char>(c + ('a' - 'A'));
            }
    return tokens;
}

TDrillEngine::TDrillEngine(IDrillView& view)
    : View(view),
      Rng(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
    Button1Caption_ = msg::CaptionAnswer();
}

int TDrillEngine::Random(int n) {
    return n <= 0 ? 0 : static_cast<int>(Rng() % static_cast<uint32_t>(n));
}

std::string TDrillEngine::LowerTrimmed(int line) const {
    // One copy of the line, lower-cased in place as sjis::LowerAscii does.
    std::string r(sjis::TrimView(ProblemLines[static_cast<size_t>(line)]));
    for (size_t i = 0; i < r.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(r[i]);
        if (sjis::IsLeadByte(c))
            ++i;
        else if (c >= 'A' && c <= 'Z')
            r[i] = static_cast<char>(c + ('a' - 'A'));
    }
    return r;
}

bool TDrillEngine::IsQuestionKind(const std::string& kind) const {
    return StartsWith(kind, msg::KindQuestion());
}

int TDrillEngine::QuestionNumber(const std::string& kind) const {
    int n = 0;
    TIniFile::ParseInteger(kind.substr(msg::KindQuestion().size()), n);
    return n;
}
