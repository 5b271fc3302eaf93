// The update check's request and parse against a server of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ostream>
#include <string>

#include "httpserver.h"
#include "shell.h"
#include "updatecheck.h"

using vctest::HttpResponse;
using vctest::TinyHttpServer;

namespace {

// One input for ParseVersionNumber and the float it must give.
struct ParseCase {
    const char* text;
    float expected;
};

// Lets gtest name a failing case by its quoted text instead of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseVersion : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersion, ReadsTheLeadingDecimalNumberOnly) {
    EXPECT_EQ(vc::ParseVersionNumber(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// Leading whitespace and a sign are skipped, text after the number is ignored, an exponent counts
// only with digits (7e1x is 70, 7e is 7), and a comma ends the number; text starting with a
// letter, a lone point or sign, nan, inf, hex and the out-of-range 1e999 all give 0.
INSTANTIATE_TEST_SUITE_P(Texts, ParseVersion,
                         ::testing::Values(ParseCase{"7.1", 7.1f}, ParseCase{"8.0\r\n", 8.0f},
                                           ParseCase{" \t\n7.2 beta", 7.2f}, ParseCase{"+7.5", 7.5f},
                                           ParseCase{"-1", -1.0f}, ParseCase{".5", 0.5f}, ParseCase{"8.", 8.0f},
                                           ParseCase{"7e1x", 70.0f}, ParseCase{"7e", 7.0f}, ParseCase{"7,9", 7.0f},
                                           ParseCase{"", 0.0f}, ParseCase{"v8.0", 0.0f}, ParseCase{".", 0.0f},
                                           ParseCase{"-", 0.0f}, ParseCase{"nan", 0.0f}, ParseCase{"inf", 0.0f},
                                           ParseCase{"INFINITY", 0.0f}, ParseCase{"0x10", 0.0f},
                                           ParseCase{"1e999", 0.0f}, ParseCase{"<html>404</html>", 0.0f}));

// QApplication takes the user's locale; a decimal comma must change neither reading nor the
// number's value. The locale is compiled into a folder of the test's own.
TEST(ParseVersionLocale, DecimalCommaLocaleReadsThePoint) {
    // Falls back to /tmp when HOME is unset.
    const char* tmp = std::getenv("HOME");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/vc-locale";
    int status = -1;
    // Builds the de_DE locale into the test's folder; LOCPATH then makes glibc look for locales
    // there, so nothing is installed system-wide.
    vctest::Shell("mkdir -p " + vctest::Quote(dir) + " && localedef -i de_DE -f UTF-8 " +
                      vctest::Quote(dir + "/de_DE.UTF-8") + " >/dev/null 2>&1",
                  &status);
    // Machines without localedef or the de_DE source skip the test instead of failing it.
    if (status != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(vc::ParseVersionNumber("8.5"), 8.5f);
    // Under the comma locale 8,5 still stops at the comma, giving 8.
    EXPECT_EQ(vc::ParseVersionNumber("8,5"), 8.0f);
    // Restores the C locale and the environment so later tests parse unaffected.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

// A request to the given server with two-second timeouts, short enough to keep the failing cases
// quick; the user agent is checked in the request test.
vc::UpdateRequest RequestTo(const std::string& server) {
    vc::UpdateRequest request;
    request.server = server;
    request.userAgent = "vellumcast";
    request.connectTimeoutMs = 2000;
    request.totalTimeoutMs = 2000;
    return request;
}

// The status and body the server answers with, a name for the test, and the number expected when
// the answer is read.
struct BodyCase {
    const char* name;
    int status;
    std::string body;
    float expected;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class FetchBody : public ::testing::TestWithParam<BodyCase> {};

// A successful answer is read whatever it holds; an HTTP error is a failed check, however
// much its page looks like a version.
TEST_P(FetchBody, ReadsSuccessfulAnswersOnly) {
    const BodyCase& c = GetParam();
    TinyHttpServer server([&](const std::string&) { return HttpResponse(c.status, c.body); });
    // The -42 sentinel shows that a failed check leaves the output untouched.
    float newest = -42.0f;
    const bool answered = vc::FetchLatestVersion(RequestTo(server.Base()), &newest);
    // For 4xx and 5xx cases the expected field is not used.
    if (c.status >= 400) {
        EXPECT_FALSE(answered);
        EXPECT_EQ(newest, -42.0f);
    } else {
        ASSERT_TRUE(answered);
        EXPECT_EQ(newest, c.expected);
    }
}

// The fourth argument makes each case's name its test-name suffix, so the names must stay unique;
// 204 with no body still reads as a successful answer of 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, FetchBody,
    ::testing::Values(BodyCase{"latest", 200, "7.1", 7.1f}, BodyCase{"newer", 200, "8.0\r\n", 8.0f},
                      BodyCase{"empty", 200, "", 0.0f}, BodyCase{"nocontent", 204, "", 0.0f},
                      BodyCase{"notfound", 404, "404 page not found", 0.0f}, BodyCase{"forbidden", 403, "8.0", 0.0f},
                      BodyCase{"servererror", 500, "9.9", 0.0f}, BodyCase{"unavailable", 503, "503", 0.0f},
                      BodyCase{"nan", 200, "nan", 0.0f}, BodyCase{"hex", 200, "0x10", 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FetchRequest, AsksForTheVersionFilePastEveryCache) {
    TinyHttpServer server([](const std::string&) { return HttpResponse(200, "7.1"); });
    float newest = 0;
    ASSERT_TRUE(vc::FetchLatestVersion(RequestTo(server.Base()), &newest));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    // rfind with position 0 matches only at the start, so this checks the request line is first.
    EXPECT_EQ(head.rfind("GET /update/vellumcast.txt HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: vellumcast\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept: */*\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nPragma: no-cache\r\n"), std::string::npos) << head;
    // The Host header must carry the server's port.
    EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"), std::string::npos);
}

// The first request and four hops are redirected (hops 0 to 4 give /hop1 to /hop5); the sixth
// request, with hops at 5, gets 7.4, so five redirects are followed.
TEST(FetchRequest, FollowsRedirectsUpToFive) {
    int hops = 0;
    TinyHttpServer server([&](const std::string& head) {
        if (head.rfind("GET /update/vellumcast.txt ", 0) == 0 || head.rfind("GET /hop", 0) == 0) {
            if (hops++ < 5) return HttpResponse(302, "moved", "Location: /hop" + std::to_string(hops) + "\r\n");
            return HttpResponse(200, "7.4");
        }
        return HttpResponse(404, "");
    });
    float newest = 0;
    ASSERT_TRUE(vc::FetchLatestVersion(RequestTo(server.Base()), &newest));
    EXPECT_EQ(newest, 7.4f);
    EXPECT_EQ(server.Requests().size(), 6u);
}

// Every request is redirected; six requests mean the sixth redirect was refused instead of
// followed.
TEST(FetchRequest, SixRedirectsFail) {
    int hops = 0;
    TinyHttpServer server([&](const std::string&) {
        ++hops;
        return HttpResponse(302, "", "Location: /hop" + std::to_string(hops) + "\r\n");
    });
    float newest = -42.0f;
    EXPECT_FALSE(vc::FetchLatestVersion(RequestTo(server.Base()), &newest));
    EXPECT_EQ(newest, -42.0f);
    EXPECT_EQ(hops, 6);
}

// A version file on this machine, for the schemes that must not be read.
std::string LocalVersionFolder() {
    const char* tmp = std::getenv("HOME");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/vc-local-server";
    vctest::Shell("mkdir -p " + vctest::Quote(dir + "/update") + " && printf 9.0 > " +
                  vctest::Quote(dir + "/update/vellumcast.txt"));
    return dir;
}

// Only http and https are spoken, also after a redirect.
TEST(FetchRequest, OtherSchemesAreRefused) {
    const std::string dir = LocalVersionFolder();
    float newest = -42.0f;
    // A file URL is refused directly, and so is a redirect to the same file.
    EXPECT_FALSE(vc::FetchLatestVersion(RequestTo("file://" + dir), &newest));
    TinyHttpServer server([&](const std::string&) {
        return HttpResponse(302, "", "Location: file://" + dir + "/update/vellumcast.txt\r\n");
    });
    EXPECT_FALSE(vc::FetchLatestVersion(RequestTo(server.Base()), &newest));
    EXPECT_EQ(newest, -42.0f);
}

// Nothing answers at the port from ClosedPort, so the connection is refused and the output stays
// -42.
TEST(FetchFailure, RefusedConnectionFails) {
    float newest = -42.0f;
    EXPECT_FALSE(
        vc::FetchLatestVersion(RequestTo("http://127.0.0.1:" + std::to_string(TinyHttpServer::ClosedPort())), &newest));
    EXPECT_EQ(newest, -42.0f);
}

// The handler answers with nothing; the total timeout is cut to 500 ms so the failure comes
// quickly, and the one request recorded shows the connection was made.
TEST(FetchFailure, SilentServerFailsAtTheTimeOut) {
    TinyHttpServer server([](const std::string&) { return std::string(); });
    vc::UpdateRequest request = RequestTo(server.Base());
    request.totalTimeoutMs = 500;
    float newest = -42.0f;
    EXPECT_FALSE(vc::FetchLatestVersion(request, &newest));
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The head promises 100 body bytes but only 3 arrive before the close, so a parsable 8.0 with
// status 200 still fails.
TEST(FetchFailure, ConnectionClosedBeforeTheBodyEndsFails) {
    TinyHttpServer server([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n8.0");
    });
    float newest = -42.0f;
    EXPECT_FALSE(vc::FetchLatestVersion(RequestTo(server.Base()), &newest));
}

// Ten megabytes are not read: the text stops at the cap and its number still counts.
TEST(FetchBodyCap, LongBodyIsCutAtTheCap) {
    // Five bytes of version line followed by ten MiB of padding.
    const std::string big = "9.5\r\n" + std::string(10 * 1024 * 1024, 'x');
    TinyHttpServer server([&](const std::string&) { return HttpResponse(200, big); });
    std::string text;
    ASSERT_TRUE(vc::FetchVersionText(RequestTo(server.Base()), &text));
    // The text is cut at 64 KiB, 65536 bytes, keeping the start.
    EXPECT_EQ(text.size(), 64u * 1024u);
    EXPECT_EQ(text.substr(0, 5), "9.5\r\n");
    float newest = 0;
    ASSERT_TRUE(vc::FetchLatestVersion(RequestTo(server.Base()), &newest));
    // The capped text still begins with 9.5, so the check succeeds.
    EXPECT_EQ(newest, 9.5f);
}

TEST(FetchBodyCap, BodyOfExactlyTheCapIsWhole) {
    // 3 + 65533 = 65536 bytes, exactly the cap, which must come back whole.
    const std::string body = "7.3" + std::string(64 * 1024 - 3, ' ');
    TinyHttpServer server([&](const std::string&) { return HttpResponse(200, body); });
    std::string text;
    ASSERT_TRUE(vc::FetchVersionText(RequestTo(server.Base()), &text));
    EXPECT_EQ(text, body);
}

}  // namespace
