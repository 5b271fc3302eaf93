#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace vc::cp936 {
namespace {

// One iconv descriptor, opened once and reset before each text: iconv_t may not be shared
// between threads, so each call or decoder has its own.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends the converted text to out when the whole input converts; else out stays.
    bool Convert(const char* in, size_t inLen, std::string& out) {
        const size_t start = out.size();
        if (ConvertPrefix(in, inLen, out) == inLen) return true;
        out.resize(start);
        return false;
    }

    // Converts as much of the input as converts and appends it to out; the number of input
    // bytes taken (those before the first that does not convert).
    size_t ConvertPrefix(const char* in, size_t inLen, std::string& out) {
        if (!ok()) return 0;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        char* src = const_cast<char*>(in);
        size_t left = inLen;
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = ::iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) return inLen - left;
        }
        char* dst = buffer;  // the shift state back to the start (none in these code pages)
        size_t room = sizeof buffer;
        ::iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        return inLen;
    }

private:
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is (iconv_t)-1
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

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

struct Decoder::Converters {
    Converter cp936{"UTF-8", "CP936"};
    Converter gb18030{"UTF-8", "GB18030"};
};

Decoder::Decoder() : converters_(std::make_unique<Converters>()) {}

Decoder::~Decoder() = default;

std::string Decoder::ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (size_t i = 0; i < bytes.size();) {
        // What converts as code page 936 in one go; where that stops, one unit (a lead byte
        // with the bytes its kind of character takes) in code page 936, GB18030 or as U+FFFD.
        i += converters_->cp936.ConvertPrefix(bytes.data() + i, bytes.size() - i, out);
        if (i == bytes.size()) break;
        unsigned char c = byte(i);
        size_t len = 1;
        if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
            unsigned char d = byte(i + 1);
            if (d >= 0x30 && d <= 0x39 && i + 3 < bytes.size()) len = 4;
            else if (d >= 0x40 && d <= 0xFE && d != 0x7F) len = 2;
        }
        const char* unit = bytes.data() + i;
        if (!converters_->cp936.Convert(unit, len, out) && !converters_->gb18030.Convert(unit, len, out))
            out += kReplacement;
        i += len;
    }
    return out;
}

std::string ToUtf8(const std::string& bytes) { return Decoder().ToUtf8(bytes); }

std::string FromUtf8(const std::string& utf8) {
    std::string out;
    Converter cp936("CP936", "UTF-8");
    if (cp936.Convert(utf8.data(), utf8.size(), out)) return out;
    Converter gb18030("GB18030", "UTF-8");
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8Length(utf8, i);
        if (len == 0) {
            out += utf8[i++];  // not UTF-8: kept as it is
            continue;
        }
        const char* ch = utf8.data() + i;
        if (!cp936.Convert(ch, len, out) && !gb18030.Convert(ch, len, out)) out.append(ch, len);
        i += len;
    }
    return out;
}

}  // namespace vc::cp936
