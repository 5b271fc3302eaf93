// The job settings record and the settings file "Settings.ini" (section "设置").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inifile.h"
#include "password.h"

namespace vc {

// Build edition: 2 writes every job as JPEG, 5 as TIFF, 99 lets each job choose its type.
constexpr int kEditionJpeg = 2;
constexpr int kEditionTiff = 5;
constexpr int kEditionAll = 99;
constexpr int kBuildEdition = kEditionJpeg;

// Page selection values (selPages).
enum PageSelection { PAGESEL_ALL = 0, PAGESEL_EVEN, PAGESEL_ODD, PAGESEL_FIRST, PAGESEL_LAST, PAGESEL_CUSTOM };

// Character limits of the record's texts (the fixed fields they once were, less the NUL).
constexpr size_t kPathChars = 319;
constexpr size_t kTextChars = 255;
constexpr size_t kSizeTypeChars = 31;
constexpr size_t kColourChars = 63;
constexpr size_t kSecondChars = 31;

// One conversion job. A default-constructed record is the zero record (all 0 and ""), which
// is not the loaded defaults.
struct JobSettings {
    std::string path;
    int pageCount = 0;
    int processed = 0;
    int rename = 0;
    std::string pattern;
    int counter = 0;
    std::string password;
    int selPages = 0;
    std::string pagecustom;
    std::string sizetype;
    std::string scolor;
    int sizecustom = 0;
    int width = 0;
    int height = 0;
    int rotate = 0;
    int xdpi = 0;
    int ydpi = 0;
    int type = 0;
    int color = 0;
    int jpg_pos = 0;
    int compression = 0;
    int tif_pos = 0;
    int multpage = 0;
    int cmyk = 0;

    bool operator==(const JobSettings&) const = default;
};

inline constexpr std::string_view kSettingsSection = "设置";
inline constexpr std::string_view kSettingsFileName = "Settings.ini";

// Every key of the section, with its default when absent and who reads and writes it.
struct SettingKey {
    const char* key;
    bool isText;       // read as text (else with the integer reader)
    const char* def;   // default when absent; for integers its decimal text
    bool homeDefault;  // default is the user's home folder ("C:\" of old)
    const char* readBy;
    const char* writtenBy;
};
const std::vector<SettingKey>& SettingKeys();
const SettingKey* FindSettingKey(std::string_view key);

// The settings file with the key table's defaults and the protected password.
class Settings {
public:
    explicit Settings(std::string path, PasswordProtector protector = PasswordProtector());

    const IniFile& File() const { return ini_; }
    // A copy whose reads all come from one read of the file made now (a job load).
    Settings Snapshot() const;
    const std::string& Path() const { return ini_.Path(); }

    // Integer and text reads with the table's default ("second" is cut to 31 characters).
    int GetInt(std::string_view key) const;
    std::string GetText(std::string_view key) const;
    int GetInt(std::string_view key, int def) const { return ini_.GetInt(kSettingsSection, key, def); }
    std::string GetText(std::string_view key, std::string_view def, size_t maxChars = kTextChars) const {
        return ini_.GetString(kSettingsSection, key, def, maxChars);
    }
    // Failures are silent: the value then does not persist.
    void SetInt(std::string_view key, int value) const { ini_.WriteInt(kSettingsSection, key, value); }
    void SetText(std::string_view key, std::string_view value) const { ini_.WriteString(kSettingsSection, key, value); }

    // "password": stored only in protected form.
    std::string GetPassword() const;
    void SetPassword(const std::string& password) const;

    // "outMode": 0 or 1; any other value reads as 0.
    int GetOutMode() const;

private:
    IniFile ini_;
    PasswordProtector protector_;
};

// Which page's job loader: the watched-folder page also reads "cmyk".
enum class JobLoader { FileList, WatchFolder };

// Refills a default record from the settings file (the two pages' LoadJobDefaults).
JobSettings LoadJobDefaults(const Settings& settings, int edition, JobLoader loader);

// Where Settings.ini lives: beside the program when that folder is writable, else
// $XDG_CONFIG_HOME/Vellumcast/ (created here).
std::string SettingsFilePath();
std::string SettingsFilePath(const std::string& appFolder);
// The folder of Settings.ini, ending in '/': the log folder when none is set.
std::string DefaultLogFolder();

}  // namespace vc
