// Asks the update server for the newest version number (one HTTP GET, synchronous).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vc {

// The program's own version and its text on the About page.
constexpr float kProgramVersion = 7.1f;

struct UpdateRequest {
    std::string server;     // "http://host[:port]", no final '/'
    std::string userAgent;  // the application name
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    size_t maxBody = size_t{64} * 1024;  // bytes kept; the rest is not read
    long maxRedirects = 5;
};

// <server>/update/vellumcast.txt and <server>/bin/vellumcast.exe.
std::string VersionAddress(std::string_view server);
std::string DownloadAddress(std::string_view server);

// The number at the start of a text, as atof reads a decimal number in the C locale:
// leading white space skipped, then the longest prefix of the form [+-]digits[.digits][e[+-]digits].
// No number, hexadecimal, "inf", "nan" and values beyond float give 0.0.
float ParseVersionNumber(std::string_view text);

// Fetches the version text: at most request.maxBody bytes of the body. False when no answer
// arrived (no network, no such host, refused, timed out, a broken transfer, too many
// redirects) or the answer is an HTTP error (status 400 and above).
bool FetchVersionText(const UpdateRequest& request, std::string* body);

// Fetches the version text and parses it; false as FetchVersionText. The content type is not
// looked at: a successful answer without a number gives true and 0.0.
bool FetchLatestVersion(const UpdateRequest& request, float* newest);

}  // namespace vc
