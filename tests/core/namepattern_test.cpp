// Name patterns: file facts, placeholder order, counters.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "files.h"
#include "namepattern.h"

namespace {

using vc::CNamePattern;

// 2024-03-05 23:30:00 UTC: already 6 March in UTC+8.
constexpr time_t kMarch5Late = 1709681400;
// 2024-11-12 08:00:00 UTC.
constexpr time_t kNovember12 = 1731398400;
// 2024-03-05 09:07:03 UTC.
constexpr time_t kMarch5Morning = 1709629623;

// Sets TZ for one scope and calls tzset, so local-time conversions inside the code under test use
// that zone.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        // Restores the earlier TZ if there was one, otherwise unsets it, then calls tzset again so
        // later tests see the original zone.
        had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

class NamePatternTest : public vctest::ScratchTest {
protected:
    // Writes exactly size bytes, so $S and $K can be checked against known numbers.
    std::string MakeFile(const std::string& name, size_t size) {
        vctest::WriteText(Path(name), std::string(size, 'x'));
        return Path(name);
    }
    // The fixed clock and type name make the output repeatable. The pattern is prepared once, then
    // formatted for counter, counter+1, and so on, n times.
    std::vector<std::string> Names(const std::string& source, const std::string& pattern, long long counter, int n,
                                   time_t now = kMarch5Late) {
        CNamePattern p;
        p.clock = [now] { return now; };
        p.typeName = [](const std::string&) { return std::string("PDF 文档"); };
        p.Prepare(source, pattern);
        std::vector<std::string> names;
        for (int k = 0; k < n; ++k) names.push_back(p.FormatCounter(counter + k));
        return names;
    }
};

// Each run of '#' is zero-padded to its own length, but longer numbers are not cut (98 to 100
// gives img_100). A minus sign counts toward the width: -5 in "###" gives "-05". An empty pattern
// acts like $F####, and 2147483647+1 does not wrap.
TEST_F(NamePatternTest, CountersFillRunsOfHashes) {
    std::string report = MakeFile("report.pdf", 10);
    using V = std::vector<std::string>;
    struct Case {
        std::string source, pattern;
        long long counter;
        int n;
        V names;
    } cases[] = {
        {report, "", 0, 3, {"report0000", "report0001", "report0002"}},
        {report, "img_##", 98, 3, {"img_98", "img_99", "img_100"}},
        {report, "img_##", 7, 1, {"img_07"}},
        {report, "a#b##", 5, 1, {"a5b05"}},
        {report, "###", 0, 2, {"000", "001"}},
        {report, "###", -5, 1, {"-05"}},
        {report, "#", -5, 1, {"-5"}},
        {report, "x", 3, 2, {"x", "x"}},  // no '#': the same name for every page
        {MakeFile("a#b.pdf", 1), "$F##", 5, 1, {"a5b05"}},
        {report, "$N", 0, 2, {"report.pdf", "report.pdf"}},
        {report, "$O", 0, 1, {".pdf"}},
        {report, "$f$X$", 0, 1, {"$f$X$"}},  // placeholders keep their case; others stay
        {report, "a/b#", 1, 1, {"a_b1"}},    // never a name in another folder
        {report, "$F" + std::string(45, '#'), 7, 1, {"report" + std::string(44, '0') + "7"}},
        {report, "##", 2147483647, 2, {"2147483647", "2147483648"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(c.source, c.pattern, c.counter, c.n), c.names) << c.pattern;
}

// $K is the byte count divided by 1024, except that any non-empty file shows at least 1KB. Traces:
// 1023 gives 1KB, 2047 gives 1KB, 2048 gives 2KB, and 0 gives 0KB.
TEST_F(NamePatternTest, FactsOfTheSourceFile) {
    struct Case {
        size_t size;
        const char* s;
        const char* k;
    } sizes[] = {{0, "0", "0KB"},       {1, "1", "1KB"},       {1023, "1023", "1KB"},
                 {1024, "1024", "1KB"}, {2047, "2047", "1KB"}, {2048, "2048", "2KB"}};
    for (const auto& c : sizes) {
        std::string file = MakeFile("f" + std::to_string(c.size) + ".pdf", c.size);
        EXPECT_EQ(Names(file, "$S|$K", 0, 1)[0], std::string(c.s) + "|" + c.k) << c.size;
    }
    // For a missing file, $F still comes from the name, sizes read 0, and both times are empty.
    EXPECT_EQ(Names(Path("missing.pdf"), "$F|$S|$K|$C|$I", 0, 1)[0], "missing|0|0KB||");
    EXPECT_EQ(Names(MakeFile("doc", 3), "$F|$N|$O", 0, 1)[0], "doc|doc|");
    // Only the last extension is split off: a.b.pdf gives $F "a.b" and $O ".pdf".
    EXPECT_EQ(Names(MakeFile("a.b.pdf", 3), "$F|$O", 0, 1)[0], "a.b|.pdf");
    EXPECT_EQ(Names(MakeFile("x.pdf", 3), "$T", 0, 1)[0], "PDF 文档");

    // The shell's type name for a PDF is known (its words depend on the locale).
    CNamePattern real;
    real.Prepare(MakeFile("y.pdf", 3), "$T");
    EXPECT_FALSE(real.Prepared().empty());
    EXPECT_NE(real.Prepared(), "$T");
    // A type the system does not know has no name.
    real.Prepare(MakeFile("z.zzqq", 3), "[$T]");
    EXPECT_EQ(real.Prepared(), "[]");
}

// The date placeholders use the clock in UTC. Under UTC+8, kMarch5Late is locally 6 March, yet the
// day is 5. $U joins year, month and day unpadded: 2024, 3, 5 gives 202435.
TEST_F(NamePatternTest, TodayIsTheUtcDate) {
    ScopedTz tz("CST-8");  // UTC+8: local time is already 6 March
    std::string file = MakeFile("r.pdf", 1);
    EXPECT_EQ(Names(file, "$U|$Y|$M|$D", 0, 1, kMarch5Late)[0], "202435|2024|3|5");
    EXPECT_EQ(Names(file, "$U|$Y|$M|$D", 0, 1, kNovember12)[0], "20241112|2024|11|12");
}

// Access time is set to 09:07:03 UTC and modification time one minute later. Hours are unpadded,
// so in UTC+8 the modification time reads 17-08-03. utimensat cannot set $C's time, so $C is only
// checked for being non-empty.
TEST_F(NamePatternTest, FileTimesAreLocal) {
    std::string file = MakeFile("t.pdf", 1);
    struct timespec times[2] = {{kMarch5Morning, 0}, {kMarch5Morning + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    {
        ScopedTz tz("UTC0");
        EXPECT_EQ(Names(file, "$A|$I", 0, 1)[0], "03-05-2024 9-07-03|03-05-2024 9-08-03");
        EXPECT_FALSE(Names(file, "$C", 0, 1)[0].empty());
    }
    {
        ScopedTz tz("CST-8");
        EXPECT_EQ(Names(file, "$I", 0, 1)[0], "03-05-2024 17-08-03");
    }
}

// Placeholders are replaced in a fixed order, each once across the whole text. Text inserted by $F
// is then seen by later placeholders such as $D (x$D gives x5), but not by $F itself. Likewise
// n$O.pdf under $N becomes n.pdf.pdf.
TEST_F(NamePatternTest, ReplacementOrderAndResumption) {
    // $D comes after $F, so a source named x$D gets today's day; $F before it stays literal.
    EXPECT_EQ(Names(MakeFile("x$D.pdf", 1), "$F", 0, 1)[0], "x5");
    EXPECT_EQ(Names(MakeFile("y$F.pdf", 1), "$F", 0, 1)[0], "y$F");  // no endless replacement
    EXPECT_EQ(Names(MakeFile("$F$F.pdf", 1), "$F-$F", 0, 1)[0], "$F$F-$F$F");
    EXPECT_EQ(Names(MakeFile("n$O.pdf", 1), "$N", 0, 1)[0], "n.pdf.pdf");  // $O after $N
    // CountHashRun counts consecutive '#' starting at the given index: index 1 gives 3, index 0
    // ('a') gives 0, and index 5 gives 1.
    EXPECT_EQ(CNamePattern::CountHashRun("a###b#", 1), 3u);
    EXPECT_EQ(CNamePattern::CountHashRun("a###b#", 0), 0u);
    EXPECT_EQ(CNamePattern::CountHashRun("a###b#", 5), 1u);
}

}  // namespace
