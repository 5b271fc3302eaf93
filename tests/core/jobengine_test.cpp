// Job settings to engine options: open sequence, edition type, option order.
#include <vector>

#include "fakeconverter.h"
#include "jobengine.h"
#include "settings.h"

namespace {

using vctest::FakeConverter;
using Calls = std::vector<std::string>;

// Each ApplyJob case starts from this job, and its values show up in the expected calls: 120 dpi
// as options 7 and 8, the 24-bit text as "option 6 24", compression 2 as option 10, and jpg_pos 75
// as option 9. Width and height are sent only when sizecustom is 1.
vc::JobSettings DefaultJob() {
    vc::JobSettings job;
    job.scolor = "高彩 (24位)";
    job.width = 594;
    job.height = 842;
    job.xdpi = job.ydpi = 120;
    job.type = 2;
    job.jpg_pos = 75;
    job.compression = 2;
    job.tif_pos = 60;
    return job;
}

// Only a -4 result leads to another attempt. The order is no passwords, then the password as
// owner, then the password as user. Any other result, such as -2, ends the sequence, and after the
// third attempt its result is returned whatever it is.
TEST(OpenJob, PasswordRetryOrder) {
    const std::string d = "/in/d.pdf";
    struct Case {
        std::vector<int> results;
        int outcome;
        Calls calls;
    } cases[] = {
        {{3}, 3, {"open /in/d.pdf null null"}},
        {{-3}, -3, {"open /in/d.pdf null null"}},
        // the owner password opens at the second attempt, the user password at the third
        {{-4, 5}, 5, {"open /in/d.pdf null null", "open /in/d.pdf 'pw' null"}},
        {{-4, -4, 6}, 6, {"open /in/d.pdf null null", "open /in/d.pdf 'pw' null", "open /in/d.pdf null 'pw'"}},
        {{-4, -4, -4}, -4, {"open /in/d.pdf null null", "open /in/d.pdf 'pw' null", "open /in/d.pdf null 'pw'"}},
        {{-4, -2}, -2, {"open /in/d.pdf null null", "open /in/d.pdf 'pw' null"}},
    };
    // A fresh FakeConverter for each case restarts its open counter. If a case lists fewer results
    // than opens, the last result repeats.
    for (const auto& c : cases) {
        FakeConverter engine;
        engine.openResults = c.results;
        EXPECT_EQ(vc::OpenJobDocument(engine, d, "pw"), c.outcome);
        EXPECT_EQ(engine.calls, c.calls);
    }
    // An empty password still makes the retries.
    FakeConverter engine;
    engine.openResults = {-4};
    // The empty password is passed as '' rather than null, so the engine sees three distinct
    // attempts.
    EXPECT_EQ(vc::OpenJobDocument(engine, d, ""), -4);
    EXPECT_EQ(engine.calls, (Calls{"open /in/d.pdf null null", "open /in/d.pdf '' null", "open /in/d.pdf null ''"}));
}

// Each row is edition, job type, expected type. Edition 99 passes every type through. The others
// map as listed: edition 5 with type 7 gives 5, while edition 3 with type 7 gives 0.
TEST(OpenJob, EditionTypes) {
    struct Case {
        int edition, type, mapped;
    } cases[] = {{99, 7, 7}, {99, 0, 0}, {99, 51, 51}, {5, 7, 5}, {2, 5, 2}, {2, 2, 2}, {3, 7, 0}, {0, 2, 0}};
    for (const Case& c : cases) EXPECT_EQ(vc::MapEditionType(c.edition, c.type), c.mapped) << c.edition;
}

// The expected order is size (13, 14), dpi (7, 8), rotation (15), greyscale flag (12), bits (6),
// compression (10), type (5), then quality (9). Option 5 carries the job type plus one: type 2
// gives 3, type 5 gives 6, type 3 gives 4.
TEST(ApplyJob, OptionsInOrder) {
    struct Case {
        const char* name;
        std::function<void(vc::JobSettings&)> edit;
        Calls calls;
    } cases[] = {
        {"defaults",
         [](vc::JobSettings&) {},
         {"option 7 120", "option 8 120", "option 6 24", "option 10 2", "option 5 3", "option 9 75"}},
        {"custom size and rotation",
         [](vc::JobSettings& j) {
             // Width 594 and height 842 go first as options 13 and 14. Rotation 90 lands between
             // dpi and colour depth.
             j.sizecustom = 1;
             j.rotate = 90;
         },
         {"option 13 594", "option 14 842", "option 7 120", "option 8 120", "option 15 90", "option 6 24",
          "option 10 2", "option 5 3", "option 9 75"}},
        {"sizecustom other than 1, negative rotation",
         [](vc::JobSettings& j) {
             // Neither sizecustom 2 nor rotation -90 produces an option.
             j.sizecustom = 2;
             j.rotate = -90;
         },
         {"option 7 120", "option 8 120", "option 6 24", "option 10 2", "option 5 3", "option 9 75"}},
        {"grey 8 bits",
         [](vc::JobSettings& j) { j.scolor = "256灰度 (8位)"; },
         {"option 7 120", "option 8 120", "option 12 1", "option 6 8", "option 10 2", "option 5 3", "option 9 75"}},
        {"colour 8 bits",
         [](vc::JobSettings& j) { j.scolor = "256色 (8位)"; },
         {"option 7 120", "option 8 120", "option 6 8", "option 10 2", "option 5 3", "option 9 75"}},
        {"TIF sends tif_pos",
         [](vc::JobSettings& j) {
             // With TIF, compression 4 reaches option 10, and option 9 carries tif_pos 60 instead
             // of jpg_pos 75.
             j.type = 5;
             j.scolor = "16灰度 (4位)";
             j.compression = 4;
         },
         {"option 7 120", "option 8 120", "option 12 1", "option 6 4", "option 10 4", "option 5 6", "option 9 60"}},
        {"PNG sends tif_pos too",
         [](vc::JobSettings& j) {
             j.type = 3;
             j.scolor = "2黑/白 (1位)";
         },
         {"option 7 120", "option 8 120", "option 6 1", "option 10 2", "option 5 4", "option 9 60"}},
    };
    // Every case gets a fresh job and engine on handle 1, so the recorded calls hold only this
    // case's options.
    for (const Case& c : cases) {
        vc::JobSettings job = DefaultJob();
        c.edit(job);
        FakeConverter engine;
        vc::ApplyJobSettings(engine, 1, job);
        EXPECT_EQ(engine.calls, c.calls) << c.name;
    }
}

// Only exact table texts match. Trailing blanks, full-width parentheses and unknown text all fall
// back to 24 bits without grey. The 1-bit black/white text is not grey.
TEST(ApplyJob, ColourTexts) {
    struct Case {
        const char* text;
        int bits;
        bool grey;
    } cases[] = {
        {"高彩 (24位)", 24, false},    {"256色 (8位)", 8, false}, {"256灰度 (8位)", 8, true},
        {"16色 (4位)", 4, false},      {"16灰度 (4位)", 4, true}, {"2黑/白 (1位)", 1, false},
        {"256灰度（8位）", 24, false},  // full-width parentheses: not in the table
        {"256灰度 (8位) ", 24, false}, {"", 24, false},           {"garbage", 24, false},
    };
    for (const Case& c : cases) {
        vc::ColourDepth depth = vc::ColourDepthOf(c.text);
        EXPECT_EQ(depth.bits, c.bits) << c.text;
        EXPECT_EQ(depth.grey, c.grey) << c.text;
    }
}

}  // namespace
