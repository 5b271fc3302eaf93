/*
 * Holds the table of every settings key, with its default and its readers and writers, and reads
 * and writes the keys through an ini file. The password passes through a PasswordProtector on the
 * way. GetInt and GetText look a key up in the table for the default to use when the file lacks
 * it, and for the character limit. LoadJobDefaults reads all of a job's keys from one snapshot of
 * the settings section. SettingsFilePath picks the program folder when it is writable, and
 * otherwise the user's config folder.
 */
#include "settings.h"

#include <unistd.h>

#include "fsutil.h"
#include "textutil.h"
#include "userdirs.h"

namespace vc {
namespace {

// Reader and writer names shared by the table entries below.
constexpr char kJobLoaders[] = "job loaders";
constexpr char kDialog[] = "settings dialog";
constexpr char kWatch[] = "watched-folder page";
constexpr char kList[] = "file-list page";
constexpr char kOptions[] = "options page";

// A protected password is longer than the 255 characters of the password itself.
constexpr size_t kStoredPasswordChars = 4096;

}  // namespace

const std::vector<SettingKey>& SettingKeys() {
    // Built once on the first call. Defaults are text, and GetInt parses their leading number. The
    // fourth field marks OpenFile and openDir, whose default is the home folder rather than def.
    static const std::vector<SettingKey> keys = {
        {"password", true, "", false, kJobLoaders, "settings dialog, defaults mode"},
        {"selPages", false, "0", false, kJobLoaders, kDialog},
        {"pagecustom", true, "", false, kJobLoaders, kDialog},
        {"sizecustom", false, "0", false, kJobLoaders, kDialog},
        {"sizetype", true, "A4", false, kJobLoaders, kDialog},
        {"width", false, "594", false, kJobLoaders, kDialog},
        {"height", false, "842", false, kJobLoaders, kDialog},
        {"xdpi", false, "120", false, kJobLoaders, kDialog},
        {"ydpi", false, "120", false, kJobLoaders, kDialog},
        {"rotate", false, "0", false, kJobLoaders, kDialog},
        {"rename", false, "0", false, kJobLoaders, kDialog},
        {"pattern", true, "$F####", false, kJobLoaders, kDialog},
        {"counter", true, "0", false, "job loaders (as text, then its leading number)", kDialog},
        {"type", false, "5", false, "job loaders, edition 99 only", kDialog},
        {"color", false, "0", false, kJobLoaders, "settings dialog, unless WMF or EMF"},
        {"scolor", true, "高彩 (24位)", false, kJobLoaders, "settings dialog, unless WMF or EMF"},
        {"compression", false, "2", false, kJobLoaders, kDialog},
        {"multpage", false, "0", false, kJobLoaders, "settings dialog, TIF only"},
        {"jpg_pos", false, "75", false, kJobLoaders, kDialog},
        {"tif_pos", false, "75", false, kJobLoaders, "settings dialog, TIF only"},
        {"cmyk", false, "0", false, "watched-folder page's job loader", "nothing (set by hand)"},
        {"autorun", false, "0", false, "main window at start-up; watched-folder page", kWatch},
        {"keepsub", false, "0", false, kWatch, kWatch},
        {"subdir", false, "0", false, "watched-folder page; file-list add-folder", "both of them"},
        {"del_success", false, "0", false, kWatch, kWatch},
        {"winstart", false, "0", false, kWatch, kWatch},
        {"doto", false, "0", false, kWatch, kWatch},
        {"runsec", false, "0", false, kWatch, kWatch},
        {"second", true, "5", false, kWatch, kWatch},
        {"input", true, "", false, kWatch, kWatch},
        {"doutput", true, "", false, kWatch, kWatch},
        {"log", false, "0", false, "both conversion pages; options page", kOptions},
        {"logpath", true, "", false, "both conversion pages; options page", kOptions},
        {"isSet", false, "0", false, kList, "watched-folder page (1); file-list page (0)"},
        {"exists", false, "2", false, "runs as they start; options page", kOptions},
        {"after", false, "0", false, "runs as they end; options page", kOptions},
        {"优先", false, "2", false, kOptions, kOptions},
        {"outMode", false, "0", false, kList, kList},
        {"output", true, "", false, kList, kList},
        {"oto", false, "0", false, kList, kList},
        {"OpenFile", true, "", true, "file-list add-files command", "file-list add-files command"},
        {"openDir", true, "", true, "file-list add-folder command", "file-list add-folder command"},
    };
    return keys;
}

const SettingKey* FindSettingKey(std::string_view key) {
    // A linear search with exact match. An unknown key gives nullptr, and callers then fall back
    // to 0 or an empty default.
    for (const SettingKey& entry : SettingKeys())
        if (key == entry.key) return &entry;
    return nullptr;
}

Settings::Settings(std::string path, PasswordProtector protector)
    : ini_(std::move(path)), protector_(std::move(protector)) {}

int Settings::GetInt(std::string_view key) const {
    const SettingKey* entry = FindSettingKey(key);
    // An unknown key defaults to 0. A known one, for example "xdpi", defaults to its def "120",
    // parsed as 120.
    return GetInt(key, entry ? ParseLeadingInt(entry->def) : 0);
}

std::string Settings::GetText(std::string_view key) const {
    const SettingKey* entry = FindSettingKey(key);
    std::string def;
    // A homeDefault entry defaults to the home folder with a final slash, and its def is ignored.
    if (entry) def = entry->homeDefault ? vc::fs::HomeFolder() + "/" : entry->def;
    // Only "second" has its own length limit; every other text is cut at kTextChars.
    return GetText(key, def, key == "second" ? kSecondChars : kTextChars);
}

std::string Settings::GetPassword() const {
    // The stored value is read with the larger limit, since a protected value is longer than the
    // password. The result is cut to kTextChars only after decryption.
    std::string stored = GetText("password", "", kStoredPasswordChars);
    return CutChars(protector_.Unprotect(stored), kTextChars);
}

void Settings::SetPassword(const std::string& password) const {
    // An empty password protects to "" and is written as "", which clears the stored one.
    std::string stored = protector_.Protect(password);
    // Without a key nothing is stored: neither the clear text nor an erased value.
    if (stored.empty() && !password.empty()) return;
    SetText("password", stored);
}

int Settings::GetOutMode() const {
    int mode = GetInt("outMode");
    // Any value but 1, including out-of-range ones such as 2 or -1, reads as 0.
    return mode == 1 ? 1 : 0;
}

Settings Settings::Snapshot() const {
    // The copy keeps the protector; only its ini is replaced by a snapshot of the settings
    // section.
    Settings copy = *this;
    copy.ini_ = ini_.Snapshot(kSettingsSection);
    return copy;
}

JobSettings LoadJobDefaults(const Settings& settings, int edition, JobLoader loader) {
    const Settings s = settings.Snapshot();  // one read for every key
    JobSettings job;
    job.password = s.GetPassword();
    job.selPages = s.GetInt("selPages");
    job.pagecustom = s.GetText("pagecustom");
    job.sizecustom = s.GetInt("sizecustom");
    job.sizetype = CutChars(s.GetText("sizetype"), kSizeTypeChars);
    job.width = s.GetInt("width");
    job.height = s.GetInt("height");
    job.xdpi = s.GetInt("xdpi");
    job.ydpi = s.GetInt("ydpi");
    job.rotate = s.GetInt("rotate");
    job.rename = s.GetInt("rename");
    job.pattern = s.GetText("pattern");
    // counter is read as text and then reduced to its leading number.
    job.counter = ParseLeadingInt(s.GetText("counter"));
    // Only kEditionAll reads type; any other edition gets 0.
    job.type = edition == kEditionAll ? s.GetInt("type") : 0;
    job.color = s.GetInt("color");
    job.scolor = CutChars(s.GetText("scolor"), kColourChars);
    job.compression = s.GetInt("compression");
    job.multpage = s.GetInt("multpage");
    job.jpg_pos = s.GetInt("jpg_pos");
    job.tif_pos = s.GetInt("tif_pos");
    // Only the watched-folder loader reads cmyk; other loaders get 0.
    job.cmyk = loader == JobLoader::WatchFolder ? s.GetInt("cmyk") : 0;
    return job;
}

std::string SettingsFilePath() { return SettingsFilePath(vc::fs::AppFolder()); }

std::string SettingsFilePath(const std::string& folder) {
    std::string path = folder + std::string(kSettingsFileName);
    // A read-only file in a writable folder is still read; its writes fail silently.
    if (::access(folder.c_str(), W_OK) == 0) return path;
    std::string config = vc::fs::ConfigHome() + "/Vellumcast/";
    // The config folder chain is created on every call that falls back to it.
    vc::fs::CreateFolderChain(config);
    return config + std::string(kSettingsFileName);
}

// This goes through SettingsFilePath, so it too can create the config folder.
std::string DefaultLogFolder() { return SplitPathParts(SettingsFilePath()).folder; }

}  // namespace vc
