/*
 * Runs the update check with libcurl: FetchLatestVersion calls FetchVersionText, which performs
 * one GET of the version address with a capped body, then ParseVersionNumber turns the text into a
 * float. AppendBody, the write callback, enforces the cap through a Body shared with the transfer,
 * and CurlGlobal, as a function-local static, initialises libcurl once on the first fetch.
 */
#include "updatecheck.h"

#include <curl/curl.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <memory>

namespace vc {
namespace {

// Shared by FetchVersionText and AppendBody: limit comes from request.maxBody, and capped records
// that the cap ended the transfer.
struct Body {
    std::string text;
    size_t limit = 0;
    bool capped = false;
};

// Returning fewer bytes than offered makes curl_easy_perform fail with CURLE_WRITE_ERROR, and
// capped lets the caller tell that apart from a real failure. Example: limit 10 with 8 bytes kept
// and 5 offered gives room 2, so 2 are appended and capped is set.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t bytes = size * count;
    const size_t room = body->limit - body->text.size();
    if (bytes > room) {
        body->text.append(data, room);
        body->capped = true;
        return 0;  // ends the transfer: the rest is never read
    }
    body->text.append(data, bytes);
    return bytes;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// C-locale isspace.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

std::string VersionAddress(std::string_view server) { return std::string(server) + "/update/vellumcast.txt"; }

std::string DownloadAddress(std::string_view server) { return std::string(server) + "/bin/vellumcast.exe"; }

// Example: "  +7.25e1x" skips two spaces, counts 3 digits, takes the exponent, and from_chars
// reads "7.25e1", giving 72.5. An 'e' without digits is left out, so "7.2e" reads 7.2; a lone sign
// or "." has no digits and gives 0.0.
float ParseVersionNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            end = j;
        }
    }
    // from_chars takes no '+' and always reads '.' as the decimal point.
    size_t from = start;
    // In range: digits > 0 means at least one character exists at or after start.
    if (text[from] == '+') ++from;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data() + from, text.data() + end, value, std::chars_format::general);
    // Out-of-range values make from_chars report an error, so overflow gives 0.0 rather than a
    // float infinity.
    if (ec != std::errc() || !std::isfinite(value) || std::fabs(value) > FLT_MAX) return 0.0f;
    return static_cast<float>(value);
}

bool FetchVersionText(const UpdateRequest& request, std::string* text) {
    static CurlGlobal global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    CURL* h = curl.get();

    struct curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    Body body;
    body.limit = request.maxBody;
    const std::string url = VersionAddress(request.server);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    // Only http and https are allowed, also after a redirect, and at most maxRedirects redirects
    // are followed.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    // Without signals libcurl cannot use them for its timeouts, which matters in a program with
    // more than one thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    const CURLcode rc = curl_easy_perform(h);
    // A write error is accepted only when the cap caused it; the truncated body is then used as
    // the version text.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.capped)) return false;
    // An error page is no version: "404 page not found" would read as version 404.
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status >= 400) return false;
    *text = std::move(body.text);
    return true;
}

// On failure *newest is left untouched; on success it is 0.0 when the text holds no number.
bool FetchLatestVersion(const UpdateRequest& request, float* newest) {
    std::string text;
    if (!FetchVersionText(request, &text)) return false;
    *newest = ParseVersionNumber(text);
    return true;
}

}  // namespace vc
