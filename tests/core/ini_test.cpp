// The settings file's private-profile semantics: reads, integer reads, byte-keeping writes.
#include <sys/stat.h>

#include <filesystem>

#include "codepage.h"
#include "files.h"
#include "fsutil.h"
#include "inifile.h"
#include "settings.h"

namespace {

using vc::IniFile;
using vc::kSettingsSection;
using vctest::ReadText;
using vctest::WriteText;

// A hand-edited file in code page 936: comments, another section, odd spacing, a repeated
// key, LF-only lines, and no line end at the very end.
std::string HandEdited() {
    return vc::cp936::FromUtf8(
        "; written by hand\r\n"
        "[Other]\r\n"
        "pattern=not this one\r\n"
        "\r\n"
        "[设置]\r\n"
        "  Pattern =  \"$F_##\"  \r\n"
        "PATTERN=second match\n"
        "xdpi=300dpi\r\n"
        "ydpi=-1\r\n"
        "; a comment inside\r\n"
        "quoted='  kept  '\r\n"
        "half=\"open\r\n"
        "empty=\r\n"
        "优先=3\r\n"
        "[other]\r\n"
        "log=1");
}

class IniTest : public vctest::ScratchTest {};

TEST_F(IniTest, ReadsFollowPrivateProfileRules) {
    WriteText(Path("S.ini"), HandEdited());
    IniFile ini(Path("S.ini"));
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"pattern", "$F_##"},                          // case-insensitive, first match, trimmed, quotes stripped
        {"PATTERN", "$F_##"}, {"quoted", "  kept  "},  // blanks inside quotes stay
        {"half", "\"open"},                            // unmatched quote stays
        {"empty", ""},                                 // present but empty: not the default
        {"优先", "3"},        {"log", "dflt"},         // in another section only
        {"missing", "dflt"},  {"a comment inside", "dflt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.GetString(kSettingsSection, c.key, "dflt"), c.expected) << c.key;
    EXPECT_EQ(ini.GetString("OTHER", "pattern", ""), "not this one");
    EXPECT_EQ(IniFile(Path("absent.ini")).GetString(kSettingsSection, "pattern", "$F####"), "$F####");
}

// Bytes that are not code page 936 become U+FFFD per unit (a lead byte with what may follow
// it); text that is not UTF-8 is written as it stands. A line of garbage costs no more than
// its length.
TEST(CodePage, InvalidBytesKeepTheirReadings) {
    const struct {
        const char* bytes;
        const char* utf8;
    } reads[] = {
        {"\xC9\xE8\xD6\xC3", "设置"},
        {"a\x81", "a\uFFFD"},
        {"\x81\x30\x81\x30", "\u0080"},  // GB18030's four bytes
        {"\x81\x30=x", "\uFFFD"},        // four bytes that are none
        {"\xFF", "\uFFFD"},
        {"\x80", "€"},
        {"\x81\x7F", "\uFFFD\x7F"},
        {"k\xC9\xE8=\x81\x30\x81", "k设=\uFFFD0\uFFFD"},
        {"\x81\x30\x81\x30\x81", "\u0080\uFFFD"},
    };
    for (const auto& c : reads) EXPECT_EQ(vc::cp936::ToUtf8(c.bytes), c.utf8) << c.bytes;
    const struct {
        const char* utf8;
        const char* bytes;
    } writes[] = {
        {"设置", "\xC9\xE8\xD6\xC3"}, {"€", "\x80"},
        {"😀", "\x94\x39\xFC\x36"},    {"\xFF", "\xFF"},
        {"a\xE8", "a\xE8"},           {"设\xFF置😀x", "\xC9\xE8\xFF\xD6\xC3\x94\x39\xFC\x36x"},
    };
    for (const auto& c : writes) EXPECT_EQ(vc::cp936::FromUtf8(c.utf8), c.bytes) << c.utf8;

    std::string garbage;
    for (int i = 0; i < 300; ++i) garbage += "\x81\xFF";
    EXPECT_EQ(vc::cp936::ToUtf8(garbage).size(), 600u * 3);
}

TEST_F(IniTest, IntegersReadSignAndLeadingDigits) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"-1", -1},
        {"42", 42},
        {"+7", 7},
        {"12ab", 12},
        {"  9  ", 9},
        {"abc", 55},
        {"", 55},
        {"-", 55},
        {"0", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"0x10", 0},
        {"\"8\"", 8},
        {"٣", 55},
    };
    for (const Case& c : cases) {
        WriteText(Path("S.ini"), vc::cp936::FromUtf8(std::string("[设置]\r\nv=") + c.text + "\r\n"));
        EXPECT_EQ(IniFile(Path("S.ini")).GetInt(kSettingsSection, "v", 55), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(IniFile(Path("none.ini")).GetInt(kSettingsSection, "v", 55), 55);
}

TEST_F(IniTest, ReadsAreCutToTheirLength) {
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += (i % 2) ? "设" : "x";
    vc::Settings settings(Path("S.ini"));
    settings.SetText("pattern", longText);
    settings.SetText("second", "1234567890123456789012345678901234567890");
    std::string read = settings.GetText("pattern");
    EXPECT_EQ(longText.compare(0, read.size(), read), 0);
    EXPECT_EQ(vc::fs::CharCount(read), 255u);
    EXPECT_EQ(settings.GetText("second"), "1234567890123456789012345678901");
}

TEST_F(IniTest, FirstWriteCreatesTheSectionInCodePage936) {
    IniFile ini(Path("S.ini"));
    ASSERT_TRUE(ini.WriteInt(kSettingsSection, "log", 1));
    EXPECT_EQ(ReadText(Path("S.ini")), "[\xC9\xE8\xD6\xC3]\r\nlog=1\r\n");
    ASSERT_TRUE(ini.WriteString(kSettingsSection, "scolor", "256灰度 (8位)"));
    EXPECT_EQ(ReadText(Path("S.ini")), "[\xC9\xE8\xD6\xC3]\r\nlog=1\r\nscolor=256\xBB\xD2\xB6\xC8 (8\xCE\xBB)\r\n");
}

TEST_F(IniTest, WritesKeepEveryOtherByte) {
    const std::string original = HandEdited();
    struct Case {
        const char* key;
        const char* value;
        std::string before, after;  // the bytes that change
    } cases[] = {
        // the first match is rewritten under its own spelling; the later duplicate stays
        {"PATTERN", "$N", "  Pattern =  \"$F_##\"  \r\n", "Pattern=$N\r\n"},
        {"ydpi", "150", "ydpi=-1\r\n", "ydpi=150\r\n"},
        // a new key goes after the section's last line
        {"rotate", "90", "优先=3\r\n", "优先=3\r\nrotate=90\r\n"},
    };
    for (const Case& c : cases) {
        WriteText(Path("S.ini"), original);
        ASSERT_TRUE(IniFile(Path("S.ini")).WriteString(kSettingsSection, c.key, c.value));
        std::string expected = original;
        std::string before = vc::cp936::FromUtf8(c.before), after = vc::cp936::FromUtf8(c.after);
        size_t at = expected.find(before);
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, before.size(), after);
        EXPECT_EQ(ReadText(Path("S.ini")), expected) << c.key;
    }
    // A file without the section gets it at the end, after a line end of its own.
    WriteText(Path("T.ini"), "[Other]\nk=v");
    ASSERT_TRUE(IniFile(Path("T.ini")).WriteInt(kSettingsSection, "log", 0));
    EXPECT_EQ(ReadText(Path("T.ini")), "[Other]\nk=v\r\n[\xC9\xE8\xD6\xC3]\r\nlog=0\r\n");
}

TEST_F(IniTest, TextOutsideGbkIsStoredAsGb18030AndReadBack) {
    IniFile ini(Path("S.ini"));
    const std::string value = "€ 한국 😀 /home/用户";
    ASSERT_TRUE(ini.WriteString(kSettingsSection, "output", value));
    std::string bytes = ReadText(Path("S.ini"));
    EXPECT_NE(bytes.find("output=\x80 "), std::string::npos);      // the euro sign of code page 936
    EXPECT_NE(bytes.find("\x94\x39\xFC\x36"), std::string::npos);  // U+1F600 in GB18030
    EXPECT_EQ(ini.GetString(kSettingsSection, "output", ""), value);
}

TEST_F(IniTest, ReplacementIsAtomicAndKeepsTheMode) {
    IniFile ini(Path("S.ini"));
    ASSERT_TRUE(ini.WriteInt(kSettingsSection, "log", 1));
    ASSERT_EQ(::chmod(Path("S.ini").c_str(), 0640), 0);
    struct stat before {};
    ::stat(Path("S.ini").c_str(), &before);
    ASSERT_TRUE(ini.WriteInt(kSettingsSection, "log", 0));
    struct stat after {};
    ::stat(Path("S.ini").c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed into place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary left behind

    // Through a symbolic link: the link stays, its target changes.
    std::filesystem::create_symlink(Path("S.ini"), Path("link.ini"));
    ASSERT_TRUE(IniFile(Path("link.ini")).WriteInt(kSettingsSection, "log", 7));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ini")));
    EXPECT_EQ(ini.GetInt(kSettingsSection, "log", 0), 7);
}

TEST_F(IniTest, FailuresAreSilentAndLineBreaksNeverReachTheFile) {
    EXPECT_FALSE(IniFile(Path("no/such/folder/S.ini")).WriteInt(kSettingsSection, "log", 1));
    ::mkdir(Path("dir.ini").c_str(), 0755);
    EXPECT_FALSE(IniFile(Path("dir.ini")).WriteInt(kSettingsSection, "log", 1));
    EXPECT_EQ(IniFile(Path("dir.ini")).GetInt(kSettingsSection, "log", 4), 4);

    WriteText(Path("ro.ini"), "[x]\r\n");
    ASSERT_EQ(::chmod(Path("ro.ini").c_str(), 0444), 0);
    EXPECT_FALSE(IniFile(Path("ro.ini")).WriteInt(kSettingsSection, "log", 1));
    EXPECT_EQ(ReadText(Path("ro.ini")), "[x]\r\n");

    IniFile ini(Path("S.ini"));
    ASSERT_TRUE(ini.WriteString(kSettingsSection, "output", "/a/"));
    EXPECT_FALSE(ini.WriteString(kSettingsSection, "output", "/x\r\nlog=1\r\n"));
    EXPECT_EQ(ini.GetString(kSettingsSection, "output", ""), "/a/");
    EXPECT_EQ(ini.GetString(kSettingsSection, "log", "absent"), "absent");
}

}  // namespace
