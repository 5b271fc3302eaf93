#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "codepage.h"
#include "textutil.h"

namespace vc {
namespace {

// Serialises reads and writes within the process (a run reads "after" on its worker).
std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Section and key names match with ASCII letters folded.
bool SameName(std::string_view a, std::string_view b) { return EqualsAsciiNoCase(a, b); }

// Reads the whole file; nullopt when it exists but cannot be read. A missing file is empty.
std::optional<std::string> ReadAll(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::string();
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// One line of the file: byte offsets of its text and of the next line.
struct Line {
    size_t begin = 0, end = 0, next = 0;
};

std::vector<Line> SplitLines(const std::string& data) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        Line line;
        line.begin = pos;
        if (nl == std::string::npos) {
            line.end = line.next = data.size();
        } else {
            line.end = (nl > pos && data[nl - 1] == '\r') ? nl - 1 : nl;
            line.next = nl + 1;
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// Where a key sits in the file, and where a new key of the section would go.
struct Lookup {
    bool sectionFound = false;
    size_t sectionEnd = 0;        // after the last non-blank line of the first matching section
    bool sectionEndsLine = true;  // that line has a line ending
    bool keyFound = false;
    Line keyLine;
    std::string rawKey;  // the key's own bytes as the file spells it
    std::string value;   // UTF-8, trimmed and unquoted
};

// The name of a section line (trimmed text starting with '['), trimmed.
std::string_view SectionName(std::string_view t) {
    std::string_view name = t.substr(1);
    size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    return Trim(name);
}

// The key and value of a line inside a section (trimmed, not a comment): the value trimmed
// and without one pair of enclosing quotes.
std::pair<std::string_view, std::string_view> KeyValue(std::string_view t) {
    size_t eq = t.find('=');
    std::string_view name = Trim(t.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : Trim(t.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return {name, value};
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = AsciiLower(c);
    return folded;
}

Lookup Find(const std::string& data, std::string_view section, std::string_view key) {
    Lookup result;
    bool inSection = false;
    bool inFirstSection = false;
    cp936::Decoder decoder;
    for (const Line& line : SplitLines(data)) {
        std::string_view raw = std::string_view(data).substr(line.begin, line.end - line.begin);
        std::string text = decoder.ToUtf8(raw);
        std::string_view t = Trim(text);
        if (t.empty()) continue;
        if (t.front() == '[') {
            inSection = SameName(SectionName(t), section);
            inFirstSection = inSection && !result.sectionFound;
            if (inFirstSection) {
                result.sectionFound = true;
                result.sectionEnd = line.next;
                result.sectionEndsLine = line.next > line.end;
            }
            continue;
        }
        if (!inSection) continue;
        if (inFirstSection) {
            result.sectionEnd = line.next;
            result.sectionEndsLine = line.next > line.end;
        }
        if (t.front() == ';' || result.keyFound) continue;
        auto [name, value] = KeyValue(t);
        if (!SameName(name, key)) continue;
        result.keyFound = true;
        result.keyLine = line;
        // '=' and blanks never occur inside a GBK or GB18030 character, so the raw key is
        // the bytes before the first '=' without its blanks.
        result.rawKey = std::string(Trim(raw.substr(0, raw.find('='))));
        result.value = std::string(value);
    }
    return result;
}

// Writes data to a new file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& data) {
    std::string target = path;
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {  // write through a link, keep the link
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return false;
        target = real;
        std::free(real);
        exists = ::stat(target.c_str(), &st) == 0;
    }
    // A read-only file stays as it is, as it would under a rename-free write.
    if (exists && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) return false;
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temp = folder;
        temp.append(".").append(name).append(suffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (exists) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

int ParseLeadingInt(std::string_view text, bool* hadDigits) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (value <= INT32_MAX) value = value * 10 + (text[i] - '0');
    }
    if (hadDigits) *hadDigits = digits;
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

const std::string* IniSection::Find(std::string_view key) const {
    auto it = values_.find(Folded(key));
    return it == values_.end() ? nullptr : &it->second;
}

IniSection IniFile::ReadSection(std::string_view section) const {
    std::optional<std::string> data;
    {
        std::lock_guard lock(FileMutex());
        data = ReadAll(path_);
    }
    IniSection result;
    if (!data) return result;
    // Every line is converted (a section line may hold any character) and parsed once; the
    // first value of a key in any section of the name counts.
    bool inSection = false;
    cp936::Decoder decoder;
    for (const Line& line : SplitLines(*data)) {
        std::string text = decoder.ToUtf8(std::string_view(*data).substr(line.begin, line.end - line.begin));
        std::string_view t = Trim(text);
        if (t.empty()) continue;
        if (t.front() == '[') {
            inSection = SameName(SectionName(t), section);
            continue;
        }
        if (!inSection || t.front() == ';') continue;
        auto [name, value] = KeyValue(t);
        result.values_.try_emplace(Folded(name), value);
    }
    return result;
}

IniFile IniFile::Snapshot(std::string_view section) const {
    IniFile copy(path_);
    copy.snapshotSection_ = std::string(section);
    copy.snapshot_ = std::make_shared<const IniSection>(ReadSection(section));
    return copy;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t maxChars) const {
    if (snapshot_ && SameName(section, snapshotSection_)) {
        const std::string* value = snapshot_->Find(key);
        return CutChars(value ? std::string_view(*value) : def, maxChars);
    }
    const IniSection read = ReadSection(section);
    const std::string* value = read.Find(key);
    return CutChars(value ? std::string_view(*value) : def, maxChars);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int def) const {
    std::string text = GetString(section, key, "");
    bool digits = false;
    int value = ParseLeadingInt(text, &digits);
    return digits ? value : def;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    // A line break would end the line early and turn the rest into keys of its own.
    if (value.find_first_of("\r\n") != std::string_view::npos || key.find_first_of("\r\n=[") != std::string_view::npos)
        return false;
    std::lock_guard lock(FileMutex());
    std::optional<std::string> data = ReadAll(path_);
    if (!data) return false;
    Lookup found = Find(*data, section, key);
    std::string encodedValue = cp936::FromUtf8(std::string(value));
    std::string updated;
    if (found.keyFound) {
        updated =
            data->substr(0, found.keyLine.begin) + found.rawKey + "=" + encodedValue + data->substr(found.keyLine.end);
    } else {
        std::string line = cp936::FromUtf8(std::string(key)) + "=" + encodedValue + "\r\n";
        if (found.sectionFound) {
            std::string before = data->substr(0, found.sectionEnd);
            if (!found.sectionEndsLine) before += "\r\n";
            updated = before + line + data->substr(found.sectionEnd);
        } else {
            updated = *data;
            if (!updated.empty() && updated.back() != '\n') updated += "\r\n";
            updated += "[" + cp936::FromUtf8(std::string(section)) + "]\r\n" + line;
        }
    }
    return ReplaceFile(path_, updated);
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, int value) const {
    return WriteString(section, key, std::to_string(value));
}

}  // namespace vc
