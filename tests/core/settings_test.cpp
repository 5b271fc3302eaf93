// The key table, the job loaders in each edition, the protected password, and where the
// settings file lives.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codepage.h"
#include "files.h"
#include "fsutil.h"
#include "settings.h"

namespace {

using vc::JobLoader;
using vc::JobSettings;
using vc::LoadJobDefaults;
using vc::Settings;
using vctest::ReadText;
using vctest::WriteText;

class SettingsTest : public vctest::ScratchTest {
protected:
    Settings MakeSettings(const std::string& content = {}) {
        if (!content.empty()) WriteText(Path("S.ini"), vc::cp936::FromUtf8("[设置]\r\n" + content));
        return Settings(Path("S.ini"), vc::PasswordProtector(Path("key")));
    }
};

JobSettings EmptyFileDefaults(int type) {
    JobSettings job;
    job.rename = 0;
    job.pattern = "$F####";
    job.counter = 0;
    job.password = "";
    job.selPages = 0;
    job.pagecustom = "";
    job.sizetype = "A4";
    job.scolor = "高彩 (24位)";
    job.sizecustom = 0;
    job.width = 594;
    job.height = 842;
    job.rotate = 0;
    job.xdpi = 120;
    job.ydpi = 120;
    job.type = type;
    job.color = 0;
    job.jpg_pos = 75;
    job.compression = 2;
    job.tif_pos = 75;
    job.multpage = 0;
    job.cmyk = 0;
    return job;
}

TEST_F(SettingsTest, EmptyFileGivesTheDefaultJobOfEachEdition) {
    Settings settings = MakeSettings();
    struct Case {
        int edition;
        int type;
    } cases[] = {{vc::kEditionJpeg, 0}, {vc::kEditionTiff, 0}, {vc::kEditionAll, 5}, {7, 0}};
    for (const Case& c : cases)
        for (JobLoader loader : {JobLoader::FileList, JobLoader::WatchFolder})
            EXPECT_EQ(LoadJobDefaults(settings, c.edition, loader), EmptyFileDefaults(c.type)) << c.edition;
    EXPECT_FALSE(vc::fs::FileExists(Path("S.ini")));  // reading creates nothing
}

TEST_F(SettingsTest, StoredValuesReachTheRecord) {
    Settings settings =
        MakeSettings("type=7\r\ncmyk=1\r\ncounter=12ab\r\nselPages=9\r\nrotate=45\r\nsizetype=" + std::string(40, 'S') +
                     "\r\nscolor=" + std::string(70, 'c') + "\r\npagecustom= 1,3,5-7 \r\nxdpi=-1\r\n");
    JobSettings list = LoadJobDefaults(settings, vc::kEditionJpeg, JobLoader::FileList);
    JobSettings watch = LoadJobDefaults(settings, vc::kEditionJpeg, JobLoader::WatchFolder);
    JobSettings all = LoadJobDefaults(settings, vc::kEditionAll, JobLoader::FileList);
    EXPECT_EQ(list.type, 0);  // "type" is read in edition 99 only
    EXPECT_EQ(LoadJobDefaults(settings, vc::kEditionTiff, JobLoader::FileList).type, 0);
    EXPECT_EQ(all.type, 7);
    EXPECT_EQ(list.cmyk, 0);  // file-list rows never carry colour plates
    EXPECT_EQ(watch.cmyk, 1);
    EXPECT_EQ(list.counter, 12);
    EXPECT_EQ(list.selPages, 9);  // values are used as they stand
    EXPECT_EQ(list.rotate, 45);
    EXPECT_EQ(list.xdpi, -1);
    EXPECT_EQ(list.pagecustom, "1,3,5-7");
    EXPECT_EQ(list.sizetype, std::string(31, 'S'));  // cut to the field, never overflowing it
    EXPECT_EQ(list.scolor, std::string(63, 'c'));

    for (auto [text, counter] : {std::pair{"abc", 0}, {"-3x", -3}, {"", 0}, {"99999999999", INT32_MAX}}) {
        settings.SetText("counter", text);
        EXPECT_EQ(LoadJobDefaults(settings, 2, JobLoader::FileList).counter, counter) << text;
    }
}

// A job load reads the settings file once, however many keys it takes, and a read of one
// key reads it once too.
TEST_F(SettingsTest, AJobLoadReadsTheFileOnce) {
    Settings settings = MakeSettings("xdpi=300\r\npattern=$F\r\ncmyk=1\r\n");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes too: the queue merges an event with an identical one just before it.
    ASSERT_GE(::inotify_add_watch(watch, Path("S.ini").c_str(), IN_OPEN | IN_CLOSE), 0);
    auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                count += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
        return count;
    };
    for (JobLoader loader : {JobLoader::FileList, JobLoader::WatchFolder}) {
        const JobSettings job = LoadJobDefaults(settings, vc::kEditionAll, loader);
        EXPECT_EQ(job.xdpi, 300);
        EXPECT_EQ(job.pattern, "$F");
        EXPECT_EQ(job.cmyk, loader == JobLoader::WatchFolder ? 1 : 0);
        EXPECT_EQ(opens(), 1);
    }
    EXPECT_EQ(settings.GetInt("xdpi"), 300);
    EXPECT_EQ(opens(), 1);
    ::close(watch);
}

// Every key of the section read from an empty file, against its default written out here:
// the table must hold exactly these keys, each read the way the table says with this value.
TEST_F(SettingsTest, EveryKeyHasItsDefault) {
    const std::string home = std::string(getenv("HOME")) + "/";  // the old system drive's root
    struct Expected {
        const char* key;
        bool isText;
        std::string value;  // for integer keys its decimal text
    } expected[] = {
        {"password", true, ""},      {"selPages", false, "0"},
        {"pagecustom", true, ""},    {"sizecustom", false, "0"},
        {"sizetype", true, "A4"},    {"width", false, "594"},
        {"height", false, "842"},    {"xdpi", false, "120"},
        {"ydpi", false, "120"},      {"rotate", false, "0"},
        {"rename", false, "0"},      {"pattern", true, "$F####"},
        {"counter", true, "0"},      {"type", false, "5"},
        {"color", false, "0"},       {"scolor", true, "高彩 (24位)"},
        {"compression", false, "2"}, {"multpage", false, "0"},
        {"jpg_pos", false, "75"},    {"tif_pos", false, "75"},
        {"cmyk", false, "0"},        {"autorun", false, "0"},
        {"keepsub", false, "0"},     {"subdir", false, "0"},
        {"del_success", false, "0"}, {"winstart", false, "0"},
        {"doto", false, "0"},        {"runsec", false, "0"},
        {"second", true, "5"},       {"input", true, ""},
        {"doutput", true, ""},       {"log", false, "0"},
        {"logpath", true, ""},       {"isSet", false, "0"},
        {"exists", false, "2"},      {"after", false, "0"},
        {"优先", false, "2"},        {"outMode", false, "0"},
        {"output", true, ""},        {"oto", false, "0"},
        {"OpenFile", true, home},    {"openDir", true, home},
    };
    Settings settings = MakeSettings();
    std::vector<std::string> listed;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        listed.push_back(e.key);
        const vc::SettingKey* key = vc::FindSettingKey(e.key);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->isText, e.isText);
        if (e.isText) EXPECT_EQ(settings.GetText(e.key), e.value);
        else EXPECT_EQ(settings.GetInt(e.key), std::stoi(e.value));
    }
    std::vector<std::string> table;
    for (const vc::SettingKey& key : vc::SettingKeys()) table.push_back(key.key);
    std::sort(table.begin(), table.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(table, listed);  // no key more, none missing
}

TEST_F(SettingsTest, OutModeReadsOnlyZeroOrOne) {
    for (auto [text, mode] : {std::pair{"1", 1}, {"0", 0}, {"5", 0}, {"-1", 0}, {"x", 0}}) {
        Settings settings = MakeSettings(std::string("outMode=") + text + "\r\n");
        EXPECT_EQ(settings.GetOutMode(), mode) << text;
    }
}

TEST_F(SettingsTest, PasswordIsStoredOnlyProtected) {
    Settings settings = MakeSettings();
    const std::string password = "s3cret-密码";
    settings.SetPassword(password);
    std::string file = ReadText(Path("S.ini"));
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(file.find(vc::cp936::FromUtf8("密码")), std::string::npos);
    EXPECT_NE(file.find("password=VC1:"), std::string::npos);
    EXPECT_EQ(settings.GetPassword(), password);
    EXPECT_EQ(LoadJobDefaults(settings, 2, JobLoader::FileList).password, password);

    struct stat key {};
    ASSERT_EQ(::stat(Path("key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(key.st_size, 32);

    // Two writes of one password differ (fresh nonce); an empty one is stored empty.
    settings.SetPassword(password);
    EXPECT_NE(ReadText(Path("S.ini")), file);
    settings.SetPassword("");
    EXPECT_EQ(settings.GetText("password"), "");
}

TEST_F(SettingsTest, PasswordWithoutAUsableKeyLeavesTheStoredValue) {
    MakeSettings().SetPassword("first");
    const std::string stored = MakeSettings().GetText("password", "", 4096);
    WriteText(Path("bad-key"), "short");  // a key file of the wrong size cannot protect
    Settings keyless(Path("S.ini"), vc::PasswordProtector(Path("bad-key")));
    keyless.SetPassword("second");
    EXPECT_EQ(keyless.GetText("password", "", 4096), stored);
    EXPECT_EQ(ReadText(Path("S.ini")).find("second"), std::string::npos);
}

TEST_F(SettingsTest, StoredPasswordForms) {
    Settings settings = MakeSettings();
    settings.SetPassword("upw");
    const std::string stored = settings.GetText("password", "", 4096);
    std::string tampered = stored;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    struct Case {
        std::string stored;
        std::string password;
    } cases[] = {
        {"plain text", "plain text"},  // without the prefix: the password itself
        {stored, "upw"},
        {tampered, ""},  // cannot be decrypted: empty
        {"VC1:not base64!", ""},
        {"VC1:", ""},
        {"vc1:abc", "vc1:abc"},
    };
    for (const Case& c : cases) {
        settings.SetText("password", c.stored);
        EXPECT_EQ(settings.GetPassword(), c.password) << c.stored;
    }
    // Another account's key cannot read it.
    settings.SetText("password", stored);
    Settings other(Path("S.ini"), vc::PasswordProtector(Path("other-key")));
    EXPECT_EQ(other.GetPassword(), "");
    EXPECT_FALSE(vc::fs::FileExists(Path("other-key")));  // reading never makes a key
}

TEST_F(SettingsTest, DefaultKeyLivesInTheUsersDataFolder) {
    EXPECT_EQ(vc::PasswordProtector::DefaultKeyPath(), std::string(getenv("XDG_DATA_HOME")) + "/Vellumcast/key");
}

TEST_F(SettingsTest, SettingsFileLivesBesideTheProgram) {
    // The test program's folder is writable (the build tree).
    EXPECT_EQ(vc::SettingsFilePath(), vc::fs::AppFolder() + "Settings.ini");
    EXPECT_EQ(vc::DefaultLogFolder(), vc::fs::AppFolder());
    // A program folder that cannot be written: the user's configuration folder instead.
    const std::string config = std::string(getenv("XDG_CONFIG_HOME")) + "/Vellumcast/";
    EXPECT_EQ(vc::SettingsFilePath(Path("no/such/")), config + "Settings.ini");
    EXPECT_TRUE(vc::fs::FolderExists(config));
}

}  // namespace
