#include "codepage.h"

#include <iconv.h>

#include <cerrno>

#include <cstdint>

namespace vc::cp936 {
namespace {

// One conversion with a fresh descriptor: iconv_t may not be shared between threads.
// True when the whole input converted.
bool Convert(const char* to, const char* from, const char* in, size_t inLen, std::string& out) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    char buffer[512];
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    bool ok = true;
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t r = ::iconv(cd, &src, &left, &dst, &room);
        result.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        ok = ::iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
        result.append(buffer, static_cast<size_t>(dst - buffer));
    }
    ::iconv_close(cd);
    if (ok) out += result;
    return ok;
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
size_t Utf8Length(const std::string& s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::string FromUtf8(const std::string& utf8) {
    std::string out;
    if (Convert("CP936", "UTF-8", utf8.data(), utf8.size(), out)) return out;
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8Length(utf8, i);
        if (len == 0) {
            out += utf8[i++];  // not UTF-8: kept as it is
            continue;
        }
        const char* ch = utf8.data() + i;
        if (!Convert("CP936", "UTF-8", ch, len, out) && !Convert("GB18030", "UTF-8", ch, len, out))
            out.append(ch, len);
        i += len;
    }
    return out;
}

std::string ToUtf8(const std::string& bytes) {
    std::string out;
    if (Convert("UTF-8", "CP936", bytes.data(), bytes.size(), out)) return out;
    out.clear();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = byte(i);
        size_t len = 1;
        if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
            unsigned char d = byte(i + 1);
            if (d >= 0x30 && d <= 0x39 && i + 3 < bytes.size())
                len = 4;
            else if (d >= 0x40 && d <= 0xFE && d != 0x7F)
                len = 2;
        }
        const char* unit = bytes.data() + i;
        if (!Convert("UTF-8", "CP936", unit, len, out) && !Convert("UTF-8", "GB18030", unit, len, out))
            out += kReplacement;
        i += len;
    }
    return out;
}

}  // namespace vc::cp936
