#include "ini_text.h"

#include "sjis.h"
#include "textfile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <map>
#include <random>
#include <thread>
#include <cstdint>

namespace {

const size_t kMaxValue = input_limits::kMaxSettingsValue;

// Splits at LF, each line keeping its end; false (lines emptied) past
// maxLines lines.
bool SplitKeepingEnds(const std::string& text, size_t maxLines, std::vector<std::string>& lines) {
    lines.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (lines.size() == maxLines) {
            std::vector<std::string>().swap(lines);
            return false;
        }
        size_t nl = text.find('\n', i);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.emplace_back(text, i, end - i);
        i = end;
    }
    return true;
}

std::string StripEnd(const std::string& line) {
    size_t e = line.size();
    while (e > 0 && (line[e - 1] == '\n' || line[e - 1] == '\r')) --e;
    return line.substr(0, e);
}

// Section name of a "[name]" line, or false.
bool SectionOf(const std::string& raw, std::string& name) {
    std::string t = sjis::Trim(StripEnd(raw));
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = sjis::Trim(t.substr(1, close - 1));
    return true;
}

// Key and value of a "key=value" line, or false.
bool KeyOf(const std::string& raw, std::string& key, std::string& value) {
    std::string t = StripEnd(raw);
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = sjis::Trim(t.substr(0, eq));
    if (key.empty() || key[0] == ';') return false;
    value = sjis::Trim(t.substr(eq + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

// Calls each(section, key, value) for every key line of text, in order;
// false when the text holds more lines than a settings file is read to
// (the lines up to the limit are still walked).
template <typename F>
bool ForEachKey(const std::string& text, F each) {
    std::vector<std::string> lines;
    const bool whole = SplitKeepingEnds(text, input_limits::kMaxSettingsLines, lines);
    std::string section;
    for (const auto& raw : lines) {
        std::string name, key, value;
        if (SectionOf(raw, name))
            section = name;
        else if (KeyOf(raw, key, value))
            each(section, key, value);
    }
    return whole;
}

// The sections and keys of the settings files this system reads: the
// drill program's "ruzozu.ini" and "ruzozu.dvk", and the controller's own.
const char* const kKnownKeys[][2] = {
    {"問題フォルダー", "Folder"}, {"Option", "フルスクリーン"}, {"Option", "出題モード変更"},
    {"Option", "Folder1"}, {"Option", "Folder2"}, {"Option", "Folder3"}, {"Option", "Folder4"},
    {"Option", "Folder5"}, {"Data", "Folder"}, {"Data", "名簿Dir"}, {"Auto", "出題モード"},
    {"Auto", "問題"}, {"Window", "Top"}, {"Window", "Left"}, {"Window", "名簿Top"},
    {"Window", "名簿Left"}, {"Window", "名簿Height"}, {"Window", "リストTop"}, {"Window", "リストLeft"},
    {"Window", "成績Top"}, {"Window", "成績Left"}, {"Data", "Ruzozu実行Dir"}, {"Data", "自動実行File"},
    {"Data", "強制設定"}, {"Data", "NormalMode"}, {"Data", "TestMode"}, {"Data", "RandomMode"},
    {"Data", "一覧更新秒数"}, {"Data", "成績更新秒数"},
};
constexpr size_t kKnownKeyCount = sizeof kKnownKeys / sizeof *kKnownKeys;

// How many of the known keys text holds, each in its section, read as
// UTF-8 (utf8) or as Shift-JIS.  Names are matched without regard to the
// case of ASCII letters, as the reading of the keys does.
size_t KnownKeysIn(const std::string& text, bool utf8) {
    static const std::vector<std::array<std::string, 2>> shiftJis = [] {
        std::vector<std::array<std::string, 2>> names;
        for (const auto& k : kKnownKeys) names.push_back({sjis::L(k[0]), sjis::L(k[1])});
        return names;
    }();
    const auto lowerAll = [](std::string t) {
        for (char& c : t)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return t;
    };
    const auto same = [&](const std::string& a, const std::string& b) {
        return utf8 ? a.size() == b.size() && lowerAll(a) == lowerAll(b) : sjis::EqualsIgnoreCase(a, b);
    };
    std::array<bool, kKnownKeyCount> found{};
    ForEachKey(text, [&](const std::string& section, const std::string& key, const std::string&) {
        for (size_t i = 0; i < kKnownKeyCount; ++i)
            if (utf8 ? same(section, kKnownKeys[i][0]) && same(key, kKnownKeys[i][1])
                     : same(section, shiftJis[i][0]) && same(key, shiftJis[i][1]))
                found[i] = true;
    });
    return static_cast<size_t>(std::count(found.begin(), found.end(), true));
}

// Whether a settings file's bytes (without a byte-order mark) are UTF-8.
// The keys decide first: a file is meant in the reading that finds more of
// the keys this system knows (a UTF-8 "名簿Dir" is no Shift-JIS key, and
// the other way round).  Where both find as many (all keys ASCII, say),
// the text decides as for any file (sjis::ReadsAsUtf8).
bool SettingsReadAsUtf8(const std::string& bytes) {
    if (!sjis::IsUtf8BeyondAscii(bytes)) return false;
    const size_t asUtf8 = KnownKeysIn(bytes, true), asShiftJis = KnownKeysIn(bytes, false);
    if (asUtf8 != asShiftJis) return asUtf8 > asShiftJis;
    return sjis::ReadsAsUtf8(bytes);
}

// Every key of a settings file's bytes, each as (section, key) -> value.
// Names are compared by their bytes as the file spells them; the first of
// a key given twice counts, as it does on reading.
std::map<std::pair<std::string, std::string>, std::string> KeysOf(const std::string& bytes) {
    std::map<std::pair<std::string, std::string>, std::string> keys;
    const bool whole = ForEachKey(bytes, [&](const std::string& section, const std::string& key,
                                             const std::string& value) {
        keys.emplace(std::make_pair(section, key), value);
    });
    if (!whole) keys.clear();
    return keys;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) { Reload(); }

void TIniFile::Reload() {
    std::string bytes;
    lines_.clear();
    error_.clear();
    raw_.clear();
    const auto untakable = [this] {
        return path_ + "\r\r" + sjis::L("この設定ファイルは読めません（読む権限がないか、大きすぎます）。");
    };
    if (!textfile::ReadFileBytes(path_, bytes, kMaxSettingsBytes)) {
        // There but not to be taken (no permission, beyond the bound, no
        // plain file): a write would put one key in place of all the others.
        if (textfile::FileExists(path_) || textfile::DirectoryExists(path_))
            error_ = untakable();
        return;
    }
    raw_ = bytes;
    const sjis::TOutsideText text = sjis::DecodeOutsideText(bytes, SettingsReadAsUtf8);
    if (text.Status != sjis::TOutsideText::Ok) {
        error_ = sjis::OutsideTextMessage(text, path_);
        return;
    }
    if (!SplitKeepingEnds(bytes, kMaxSettingsLines, lines_))
        error_ = untakable();
}

bool TIniFile::Storable(const std::string& text) {
    return text.find_first_of("\r\n\x1A") == std::string::npos;
}

bool TIniFile::Find(const std::string& section, const std::string& key, std::string* value) const {
    bool inSection = false;
    for (const auto& raw : lines_) {
        std::string name;
        if (SectionOf(raw, name)) {
            inSection = sjis::EqualsIgnoreCase(name, section);
            continue;
        }
        if (!inSection) continue;
        std::string k, v;
        if (KeyOf(raw, k, v) && sjis::EqualsIgnoreCase(k, key)) {
            if (value) *value = v.substr(0, kMaxValue);
            return true;
        }
    }
    return false;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    std::string v;
    return Find(section, key, &v) ? v : def;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Find(section, key, nullptr);
}

bool TIniFile::SectionExists(const std::string& section) const {
    for (const auto& raw : lines_) {
        std::string name;
        if (SectionOf(raw, name) && sjis::EqualsIgnoreCase(name, section)) return true;
    }
    return false;
}

bool TIniFile::ParseInteger(std::string_view text, int& out) {
    const std::string_view s = sjis::TrimView(text);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Hexadecimal may spell a negative 32-bit value ($FFFFFFFF).
        if (v > (base == 16 ? int64_t(UINT32_MAX) : int64_t(INT32_MAX) + 1)) return false;
    }
    if (base == 16 && v > INT32_MAX) v -= int64_t(1) << 32;
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int v;
    return ParseInteger(ReadString(section, key, ""), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::string TIniFile::WithKey(const std::string& section, const std::string& key, const std::string& value) {
    const std::string newLine = key + "=" + value;
    bool inSection = false;
    long sectionLine = -1;   // index of the section's header line
    long lastContent = -1;   // last non-blank line of that section
    bool replaced = false;
    for (size_t i = 0; i < lines_.size() && !replaced; ++i) {
        std::string name;
        if (SectionOf(lines_[i], name)) {
            if (inSection) break;  // the section ended without the key
            inSection = sjis::EqualsIgnoreCase(name, section);
            if (inSection) sectionLine = lastContent = static_cast<long>(i);
            continue;
        }
        if (!inSection) continue;
        std::string k, v;
        if (KeyOf(lines_[i], k, v) && sjis::EqualsIgnoreCase(k, key)) {
            const std::string& raw = lines_[i];
            std::string ending = raw.substr(StripEnd(raw).size());
            lines_[i] = newLine + (ending.empty() ? "\r\n" : ending);
            replaced = true;
            continue;
        }
        if (!sjis::Trim(StripEnd(lines_[i])).empty()) lastContent = static_cast<long>(i);
    }
    if (!replaced) {
        size_t at = sectionLine >= 0 ? static_cast<size_t>(lastContent + 1) : lines_.size();
        // A line before the new one may lack its line end (the file's last
        // line); give it one.
        if (at > 0 && lines_[at - 1].back() != '\n') lines_[at - 1] += "\r\n";
        if (sectionLine >= 0) {
            lines_.insert(lines_.begin() + at, newLine + "\r\n");
        } else {
            lines_.push_back("[" + section + "]\r\n");
            lines_.push_back(newLine + "\r\n");
        }
    }
    std::string data;
    for (const auto& l : lines_) data += l;
    return data;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    if (!Storable(section) || !Storable(key) || !Storable(value)) return false;
    // Other programs (a learner's at every computer, the controller) save
    // into the same file at the same time: the file is replaced only while
    // it holds what was read, and read again a moment after, the value
    // looked for; a save that replaced it meanwhile without this key is
    // merged with anew.  A value another save stored since holds.
    //
    // A save that landed after this one's last look is displaced by the
    // replacement itself (see textfile::ReplaceFile): the keys it set
    // (those it holds otherwise than the file this save read) are set
    // again, each where the file still holds it as before, then this save's
    // own key, and the file written again.
    struct TCarried {
        std::string section, key, was, other;
        bool hadWas = false;
    };
    std::vector<TCarried> carried;
    std::mt19937 rng(std::random_device{}());
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSaveBoundMs);
    while (std::chrono::steady_clock::now() < bound) {
        Reload();
        if (!error_.empty()) return false;  // never written over
        textfile::TReplaceBase base;
        base.check = true;
        base.existed = textfile::FileExists(path_);
        base.bytes = raw_;
        std::string before;
        for (const auto& l : lines_) before += l;
        std::string old;
        const bool had = Find(section, key, &old);
        for (const auto& c : carried) {
            std::string now;
            const bool has = Find(c.section, c.key, &now);
            if (has && now == c.other) continue;
            // Changed otherwise by a later save: that one holds.
            if (has ? !(c.hadWas && now == c.was) : c.hadWas) continue;
            WithKey(c.section, c.key, c.other);
        }
        const std::string data = WithKey(section, key, value);
        // A value the file holds already needs no write (nor a flush), and
        // a file the user may only read keeps taking it.
        if (data == before && base.existed) {
            textfile::SweepStaleTempsIfDue(textfile::OsPath(path_));  // as a write would
            return true;
        }
        std::string displaced;
        base.displaced = &displaced;
        const textfile::TReplaced done = textfile::ReplaceFile(path_, data, base);
        if (done == textfile::TReplaced::Failed) {
            Reload();
            return false;
        }
        if (done == textfile::TReplaced::Changed) continue;
        if (done == textfile::TReplaced::Displaced) {
            const auto was = KeysOf(base.bytes), other = KeysOf(displaced);
            for (const auto& [name, value] : other) {
                const auto w = was.find(name);
                if (w != was.end() && w->second == value) continue;
                // This save's own key: its value is written again anyway.
                if (sjis::EqualsIgnoreCase(name.first, section) && sjis::EqualsIgnoreCase(name.second, key))
                    continue;
                TCarried c{name.first, name.second, w != was.end() ? w->second : std::string(), value,
                           w != was.end()};
                for (auto& k : carried)
                    if (k.section == c.section && k.key == c.key) k.key.clear();
                carried.erase(std::remove_if(carried.begin(), carried.end(),
                                             [](const TCarried& k) { return k.key.empty(); }),
                              carried.end());
                carried.push_back(std::move(c));
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kVerifyPauseMs + rng() % kVerifyPauseMs));
        Reload();
        if (!error_.empty()) return false;
        std::string now;
        const bool has = Find(section, key, &now);
        // Lost: the key stands again as it stood before this save (or a
        // key of a displaced save stands again as before that one).
        bool lost = has == had && (!has || now == old);
        for (const auto& c : carried) {
            std::string v;
            const bool in = Find(c.section, c.key, &v);
            if (in == c.hadWas && (!in || v == c.was)) lost = true;
        }
        if (!lost) return true;
    }
    Reload();
    return false;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool StorableFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) return false;
    std::string back;
    if (!sjis::FromUtf8(sjis::ToUtf8(path), back) || back != path) return false;
    return textfile::DirectoryExists(path);
}

std::string UnstorableFolderMessage() {
    return sjis::L("このフォルダーは、設定に保存できません。") + "\r\r" +
           sjis::L("名前かパスに、改行などの制御文字か、Shift-JIS にない文字があります。") + "\r" +
           sjis::L("別のフォルダーを選んでください。");
}

std::string UnnamableFileMessage(const std::string& utf8Path) {
    // The name is shown with the characters Shift-JIS has, the others as "?".
    std::string shown;
    for (size_t i = 0; i < utf8Path.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8Path[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string part;
        shown += sjis::NameFromUtf8(utf8Path.substr(i, n), part) && part.find_first_of("\r\n") == std::string::npos
                     ? part
                     : std::string("?");
        i += n;
    }
    return sjis::L("このファイルは、開けません。") + "\r" + shown + "\r\r" +
           sjis::L("名前かパスに、Shift-JIS にない文字があります。") + "\r" +
           sjis::L("名前を変えてから、選び直してください。");
}

std::string SettingsWriteFailedMessage(const std::vector<std::string>& files) {
    std::string text = sjis::L("設定を保存できませんでした。") + "\r";
    for (const auto& f : files) text += "\r" + f;
    return text;
}
