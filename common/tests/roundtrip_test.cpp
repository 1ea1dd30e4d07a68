// What the programs write reads back byte for byte, whatever names it
// holds: rosters, settings and the text of a CSV file, with random
// Shift-JIS names of every kind.  Some of them are also well-formed UTF-8.
#include "ini_text.h"
#include "roster.h"
#include "scramble.h"
#include "sjis.h"
#include "tempdir.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The Shift-JIS code of JIS X 0208 row r, cell c (both from 1).
std::string JisChar(int r, int c) {
    const int s1 = (r + 1) / 2 + (r <= 62 ? 0x80 : 0xC0);
    const int s2 = r % 2 ? c + (c <= 63 ? 0x3F : 0x40) : c + 0x9E;
    return {static_cast<char>(s1), static_cast<char>(s2)};
}

// A random name of one to six characters: kanji of both levels, hiragana,
// katakana, half-width kana and ASCII letters mixed.
std::string RandomName(std::mt19937& rng) {
    std::string name;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 6) {
        case 0:
        case 1:
            name += JisChar(16 + static_cast<int>(rng() % 31), 1 + static_cast<int>(rng() % 94));  // level 1
            break;
        case 2:
            name += JisChar(48 + static_cast<int>(rng() % 36), 1 + static_cast<int>(rng() % 94));  // level 2
            break;
        case 3:
            name += rng() % 2 ? JisChar(4, 1 + static_cast<int>(rng() % 83)) : JisChar(5, 1 + static_cast<int>(rng() % 86));
            break;
        case 4:
            name += static_cast<char>(0xA1 + rng() % (0xDF - 0xA1 + 1));  // half-width kana
            break;
        default:
            name += static_cast<char>('a' + rng() % 26);
        }
    }
    return name;
}

std::string RandomPassword(std::mt19937& rng) {
    static const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string pw;
    for (size_t n = rng() % 9; n > 0; --n) pw += chars[rng() % chars.size()];
    return pw;
}

// Names whose Shift-JIS bytes are well-formed UTF-8 as well.
const char* const kAmbiguous[] = {"莉子", "莉乃", "凜子"};

// Common family and given names, as people save them in UTF-8 (source
// literals are UTF-8).
const char* const kSurnames[] = {"田中","山本","伊藤","佐藤","鈴木","高橋","渡辺","中村","小林","加藤","吉田","山田","佐々木","山口","松本","井上","木村","林","斎藤","清水","山崎","森","池田","橋本","阿部","石川","山下","中島","石井","小川","前田","岡田","長谷川","藤田","後藤","近藤","村上","遠藤","青木","坂本","福田","太田","西村","藤井","金子","岡本","藤原","中野","三浦","原田","中川","松田","竹内","小野","田村","中山","和田","石田","森田","上田","原","内田","柴田","酒井","宮崎","横山","高木","安藤","宮本","大野","小島","谷口","今井","工藤","高田","増田","丸山","杉山","村田","大塚","新井","小山","平野","藤本","河野","上野","野口","武田","松井","千葉","岩崎","菅原","木下","久保","佐野","野村","松尾","菊地","杉本","市川","古川","大西","島田","水野","桜井","高野","渡部","吉川","山内","西田","飯田","菊池","西川","小松","北村","安田","五十嵐","川口","平田","関","中田","久保田","服部","東","岩田","土屋","川崎","福島","本田","辻","樋口","秋山","永井","矢野","山中","中西","吉村","小池","川上","大橋","松岡","浅野","荒木","大久保","熊谷","野田","星野"};
const char* const kGiven[] = {"翔太","結衣","大翔","陽翔","蓮","悠真","湊","樹","大和","陽向","結菜","陽菜","葵","凛","芽依","さくら","美咲","花子","太郎","一郎","健太","拓也","大輔","直樹","美穂","由美","恵子","裕子","明美","さとみ","ゆい","あおい","ひなた","はると","莉子","莉乃","凜子","愛","優","翼","颯太","蒼","陸","陽斗","悠人","美羽","心春","咲良","七海","彩花","真央","千尋","健一","誠","浩二","和也","智子","洋子","康介","亮","舞","瞳","香織","沙織","奈々","りこ","ひまり","ゆうと","そうた","メイ","エマ","ケン","ジョー"};

// The UTF-8 code of a character below U+10000.
std::string Utf8Of(unsigned cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    if (cp < 0x800) return {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    return {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

void ExpectSame(const std::vector<RosterEntry>& want, const std::vector<RosterEntry>& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].id, got[i].id) << "row " << i;
        ASSERT_EQ(want[i].name, got[i].name) << "row " << i;
        ASSERT_EQ(want[i].password, got[i].password) << "row " << i;
    }
}

}  // namespace

TEST(RoundTrip, TheAmbiguousNamesAreWhatTheyClaim) {
    // The test is about names that are also UTF-8: make sure they are.
    for (const char* n : kAmbiguous) EXPECT_TRUE(sjis::IsUtf8BeyondAscii(sjis::L(n))) << n;
}

TEST(RoundTrip, RostersOfRandomNamesAndEveryPasswordByteReadBackAsWritten) {
    std::mt19937 rng(2028);
    TempDir dir;
    const std::string path = dir / "ruzozu.mib";
    // Small rosters first: one or two learners is where a guess has the
    // least to go on.  The passwords cover every character a password may
    // hold, so every scrambled byte.
    int ambiguousSeen = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<RosterEntry> roster;
        const int n = 1 + round % 3;
        for (int k = 0; k < n; ++k) {
            std::string name = round < 12 ? sjis::L(kAmbiguous[round % 3]) : RandomName(rng);
            std::string pw = round < 12 ? (round < 6 ? "" : "p1") : RandomPassword(rng);
            if (sjis::IsUtf8BeyondAscii(name)) ++ambiguousSeen;
            roster.push_back({"s" + std::to_string(k), name, pw});
        }
        const std::string bytes = FormatRoster(roster);
        std::vector<RosterEntry> got;
        std::string why;
        ASSERT_TRUE(ParseRoster(bytes, got, why)) << "round " << round << ": " << sjis::ToUtf8(why);
        ExpectSame(roster, got);
        if (round % 100 == 0) {  // and through the file, with its lock and the login's reading
            ASSERT_TRUE(textfile::WriteFileAtomic(path, bytes, textfile::TFlush::NoSync));
            ASSERT_TRUE(ReadRoster(path, got, &why)) << sjis::ToUtf8(why);
            ExpectSame(roster, got);
        }
    }
    EXPECT_GT(ambiguousSeen, 20);

    // One roster at the cap: every name and password read back.
    std::vector<RosterEntry> big;
    for (size_t k = 0; k < kMaxRosterLearners; ++k)
        big.push_back({"u" + std::to_string(k), k < 3 ? sjis::L(kAmbiguous[k]) : RandomName(rng), RandomPassword(rng)});
    ASSERT_TRUE(UpdateRosterFile(path, [&](std::vector<RosterEntry>& e) { e = big; }));
    std::vector<RosterEntry> got;
    std::string why;
    ASSERT_TRUE(ReadRoster(path, got, &why)) << sjis::ToUtf8(why);
    ExpectSame(big, got);
    const std::string lines = FormatRoster(big);
    EXPECT_TRUE(Slurp(path) == lines + RosterSealForTest(lines));  // as written, sealed
}

TEST(RoundTrip, AUtf8RosterStillReadsAndItsPasswordsAreNeverConverted) {
    // Made by an editor in UTF-8: the names are converted, the scrambled
    // password "p1" (bytes that form a UTF-8 sequence) is not.
    const std::string sjisRoster = FormatRoster({{"s1", sjis::L("山田 花子"), "p1"}, {"s2", sjis::L("佐藤"), "zz9"}});
    std::string utf8;
    for (const auto& e : ParseRoster(sjisRoster))
        utf8 += "\"" + e.id + "\",\"" + sjis::ToUtf8(e.name) + "\",\"" + Scramble(e.password, "encode") + "\"\r\n";
    std::vector<RosterEntry> got;
    std::string why;
    ASSERT_TRUE(ParseRoster(utf8, got, why)) << sjis::ToUtf8(why);
    ExpectSame(ParseRoster(sjisRoster), got);
    // A UTF-8 character with no Shift-JIS form names its line.
    ASSERT_FALSE(ParseRoster(utf8 + "\"s3\",\"\xEA\xB9\x80\",\"\"\r\n", got, why, "ruzozu.mib"));
    EXPECT_NE(why.find(sjis::L(" 3 行目")), std::string::npos) << sjis::ToUtf8(why);
}

TEST(RoundTrip, SettingsAndCsvTextOfRandomNamesReadBackAsWritten) {
    std::mt19937 rng(77);
    TempDir dir;
    const std::string ini = dir / "ruzozu.ini";
    for (int round = 0; round < 300; ++round) {
        const std::string value = round < 3 ? sjis::L(kAmbiguous[round]) : RandomName(rng);
        ASSERT_TRUE(textfile::WriteFileAtomic(ini, "", textfile::TFlush::NoSync));
        {
            TIniFile f(ini);
            ASSERT_TRUE(f.WriteString("Data", "Name", value));
        }
        TIniFile back(ini);
        ASSERT_EQ(back.Error(), "") << "round " << round;
        ASSERT_EQ(back.ReadString("Data", "Name", "?"), value) << "round " << round;
    }
    // The text of a CSV file as the programs write it: Shift-JIS lines,
    // taken as they are by the reading of files from outside.
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int k = 0; k <= round % 3; ++k)
            text += "s" + std::to_string(k) + "," + (round < 3 ? sjis::L(kAmbiguous[round]) : RandomName(rng)) + "\r\n";
        std::string read = text;
        const sjis::TOutsideText r = sjis::DecodeOutsideText(read);
        ASSERT_EQ(r.Status, sjis::TOutsideText::Ok) << [&] { std::string h; for (unsigned char c : text) { char b[4]; std::snprintf(b, sizeof b, "%02X ", c); h += b; } return h; }();
        ASSERT_FALSE(r.WasUtf8) << "round " << round;
        ASSERT_EQ(read, text);
    }
}

TEST(RoundTrip, Utf8RostersAndCsvFilesOfRealNamesReadAsUtf8) {
    // Names as a Linux editor or a script saves them: UTF-8 without a
    // mark, lines ended by LF or CR LF.  Many of them are also valid
    // Shift-JIS (田中, 翔太, 結衣, 山本, 伊藤, about half the two-kana
    // names); the whole file's text decides, and it is UTF-8.
    std::vector<std::string> names;
    for (const char* s : kSurnames) names.push_back(s);
    for (const char* g : kGiven) names.push_back(g);
    for (unsigned a = 0x3041; a <= 0x3093; ++a)  // every two-hiragana name
        for (unsigned b = 0x3041; b <= 0x3093; ++b) names.push_back(Utf8Of(a) + Utf8Of(b));
    for (unsigned a = 0x30A1; a <= 0x30F3; a += 3)  // two-katakana names
        for (unsigned b = 0x30A1; b <= 0x30F3; ++b) names.push_back(Utf8Of(a) + Utf8Of(b));
    std::mt19937 rng(36);
    for (int k = 0; k < 4000; ++k) {
        const std::string family = kSurnames[rng() % (sizeof kSurnames / sizeof *kSurnames)];
        const std::string given = kGiven[rng() % (sizeof kGiven / sizeof *kGiven)];
        names.push_back(family + (k % 2 ? " " : "") + given);
    }
    int alsoShiftJis = 0;
    for (const auto& n : names) alsoShiftJis += sjis::IsShiftJis(n);
    ASSERT_GT(alsoShiftJis, 3000);  // the case that was misread

    TempDir dir;
    const std::string path = dir / "ruzozu.mib";
    // One, two or three learners a file: the least text to go on.
    for (size_t i = 0; i < names.size(); i += 1 + i % 3) {
        const std::string eol = i % 2 ? "\n" : "\r\n";
        std::string roster, csv;
        std::vector<RosterEntry> want;
        for (size_t k = i; k < names.size() && k <= i + i % 3; ++k) {
            const std::string id = "s" + std::to_string(k);
            roster += "\"" + id + "\",\"" + names[k] + "\",\"\"" + eol;
            csv += id + "," + names[k] + eol;
            want.push_back({id, sjis::L(names[k].c_str()), ""});
        }
        std::vector<RosterEntry> got;
        std::string why;
        ASSERT_TRUE(ParseRoster(roster, got, why)) << names[i] << ": " << sjis::ToUtf8(why);
        ASSERT_NO_FATAL_FAILURE(ExpectSame(want, got)) << names[i];
        std::string read = csv;
        const sjis::TOutsideText r = sjis::DecodeOutsideText(read);
        ASSERT_EQ(r.Status, sjis::TOutsideText::Ok) << names[i];
        ASSERT_TRUE(r.WasUtf8) << names[i];
        std::string sjisCsv;
        ASSERT_TRUE(sjis::FromUtf8(csv, sjisCsv));
        ASSERT_EQ(read, sjisCsv) << names[i];
        if (i % 500 == 0) {  // through the file and the login's reading
            ASSERT_TRUE(textfile::WriteFileAtomic(path, roster, textfile::TFlush::NoSync));
            ASSERT_TRUE(ReadRoster(path, got, &why)) << sjis::ToUtf8(why);
            ExpectSame(want, got);
        }
    }
}

TEST(RoundTrip, ShiftJisNamesWhoseBytesAreAlsoUtf8StayShiftJis) {
    // The Shift-JIS bytes of 莉子 and 莉乃 read as UTF-8 too, into
    // characters Shift-JIS has (从 and 'q', 仔 and 'T'): a reader that tries
    // UTF-8 first takes them so.  Names next to them in the file change
    // nothing.
    for (const char* n : {"莉子", "莉乃"}) {
        std::string asUtf8;
        ASSERT_TRUE(sjis::FromUtf8(sjis::L(n), asUtf8)) << n;
        for (const char* other : {"", "田中 花子", "ゆい"}) {
            std::vector<RosterEntry> roster = {{"a1", sjis::L(n), "p1"}};
            if (*other) roster.push_back({"a2", sjis::L(other), ""});
            std::vector<RosterEntry> got;
            std::string why;
            ASSERT_TRUE(ParseRoster(FormatRoster(roster), got, why)) << n;
            ExpectSame(roster, got);
            std::string csv = "a1," + sjis::L(n) + "\r\na2," + sjis::L(other) + "\r\n";
            std::string read = csv;
            EXPECT_FALSE(sjis::DecodeOutsideText(read).WasUtf8) << n << " " << other;
            EXPECT_EQ(read, csv);
        }
    }
    // A roster the programs wrote reads back byte for byte, whatever else
    // its bytes would be: 縺ｱ is E3 81 B1 (ぱ in UTF-8), 荳ｭ E4 B8 AD (中),
    // in a file of otherwise ASCII names, where no scoring could tell.
    TempDir dir;
    const std::string path = dir / "ruzozu.mib";
    for (const char* n : {"\xE3\x81\xB1", "\xE4\xB8\xAD", "\xE3\x81\xB1\xE4\xB8\xAD"}) {
        for (const char* other : {"", "Sato"}) {
            std::vector<RosterEntry> roster = {{"a1", n, "p1"}};
            if (*other) roster.push_back({"a2", other, ""});
            textfile::DeleteFile(path);
            ASSERT_TRUE(UpdateRosterFile(path, [&](std::vector<RosterEntry>& e) { e = roster; }));
            std::vector<RosterEntry> got;
            std::string why;
            ASSERT_TRUE(ReadRoster(path, got, &why)) << sjis::ToUtf8(why);
            ExpectSame(roster, got);
        }
    }
}
