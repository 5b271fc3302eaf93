// Code page 936 at the file boundary: memory holds UTF-8, the settings and log files hold
// GBK, with GB18030 for the characters that GBK lacks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vc::cp936 {

// UTF-8 to code page 936. A character outside GBK is written in GB18030; bytes that are not
// valid UTF-8 pass through unchanged.
std::string FromUtf8(const std::string& utf8);
// Code page 936 (or GB18030) to UTF-8. A byte sequence that is neither becomes U+FFFD.
std::string ToUtf8(const std::string& bytes);

// ToUtf8 for many texts in a row (the lines of a file): the converters are opened once. One
// object per thread.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    std::string ToUtf8(std::string_view bytes);

private:
    struct Converters;
    std::unique_ptr<Converters> converters_;
};

}  // namespace vc::cp936
