// vctool convert: converts a PDF through the engine's handle interface only.
//
//   vctool convert doc.pdf --out /tmp/o --type 3 --dpi 150 150 --pages 1,3,2
//
// Prints "open: R", "pages: N", one "page P: R" per page call and "close: R" when the close
// fails (a multipage file that did not take its place); exits 0 when every call returned 1
// or more, else 1.
#include <cstdio>
#include <string>
#include <vector>

#include "conv.h"
#include "folderturn.h"
#include "textutil.h"
#include "vctool.h"

namespace {

// Collected command-line settings: texts and numbers keep each option code with its value in the
// order given, to be set on the handle before any page is converted, while pdf, the passwords,
// name, base, pages, cmyk, gray and external are acted on by Run itself.
struct Options {
    std::string pdf, owner, user, name;
    std::vector<std::pair<int, intptr_t>> numbers;  // option code, value
    // Text-valued options (output folder, base name); Run sets these before the numeric ones.
    std::vector<std::pair<int, std::string>> texts;
    std::vector<int> pages;
    bool cmyk = false;
    bool gray = false;
    bool external = false;
    std::string base;
};

// Splits at each comma and converts every piece with vctool::ToInt, empty pieces included: "1,3,2"
// gives {1, 3, 2}, and "1,,2" passes an empty piece to ToInt between 1 and 2.
std::vector<int> ParsePages(const std::string& list) {
    std::vector<int> pages;
    size_t start = 0;
    // The test is <= so that the piece after the last comma, or the whole text when there is no
    // comma, is still read; start then becomes size + 1 and the loop ends.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        pages.push_back(vctool::ToInt(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return pages;
}

Options Parse(const vctool::Args& args) {
    Options o;
    // Returns the argument after args[i] and advances i past it, so the main loop does not read it
    // again; --dpi and --size call it twice to take two arguments in turn.
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) vctool::UsageError(args[i] + " needs a value");
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--out") o.texts.push_back({CONV_OPT_OUTPUT_FOLDER, value(i)});
        else if (a == "--base") {
            o.base = value(i);
            o.texts.push_back({CONV_OPT_BASE_NAME, o.base});
        } else if (a == "--name") o.name = value(i);
        else if (a == "--type") o.numbers.push_back({CONV_OPT_IMAGE_TYPE, vctool::ToInt(value(i))});
        else if (a == "--bpp") o.numbers.push_back({CONV_OPT_BITS_PER_PIXEL, vctool::ToInt(value(i))});
        else if (a == "--gray") o.gray = true;
        else if (a == "--comp") o.numbers.push_back({CONV_OPT_COMPRESSION, vctool::ToInt(value(i))});
        else if (a == "--quality") o.numbers.push_back({CONV_OPT_QUALITY, vctool::ToInt(value(i))});
        else if (a == "--dpi") {
            // These are separate statements, so the first value after --dpi is X and the second is
            // Y.
            o.numbers.push_back({CONV_OPT_XDPI, vctool::ToInt(value(i))});
            o.numbers.push_back({CONV_OPT_YDPI, vctool::ToInt(value(i))});
        } else if (a == "--zoom") o.numbers.push_back({CONV_OPT_ZOOM, vctool::ToInt(value(i))});
        else if (a == "--rotate") o.numbers.push_back({CONV_OPT_ROTATION, vctool::ToInt(value(i))});
        else if (a == "--size") {
            // The same ordering applies here: the first value is the width and the second is the
            // height.
            o.numbers.push_back({CONV_OPT_WIDTH, vctool::ToInt(value(i))});
            o.numbers.push_back({CONV_OPT_HEIGHT, vctool::ToInt(value(i))});
        } else if (a == "--multipage") o.numbers.push_back({CONV_OPT_MULTIPAGE, 1});
        else if (a == "--cmyk") o.cmyk = true;
        else if (a == "--no-text") o.numbers.push_back({CONV_OPT_DRAW_TEXT, 0});
        else if (a == "--pages") o.pages = ParsePages(value(i));
        else if (a == "--owner") o.owner = value(i);
        else if (a == "--user") o.user = value(i);
        else if (a == "--external") o.external = true;
        else if (a == "--keep-existing") o.numbers.push_back({CONV_OPT_KEEP_EXISTING, 1});
        else if (!a.empty() && a[0] == '-') vctool::UsageError("unknown option " + a);
        else if (o.pdf.empty()) o.pdf = a;
        else vctool::UsageError("more than one PDF");
    }
    if (o.pdf.empty()) vctool::UsageError("no PDF given");
    return o;
}

int Run(const vctool::Args& args) {
    Options o = Parse(args);
    // The external engine is loaded before the open and unloaded at the end of a run that gets
    // past the open.
    if (o.external) ConvLoadExternal();
    bool ok = true;

    HCONVERTER h =
        ConvOpen(o.pdf.c_str(), o.owner.empty() ? nullptr : o.owner.c_str(), o.user.empty() ? nullptr : o.user.c_str());
    std::printf("open: %d\n", h);
    // A handle below 1 means the open failed; no options are set and no close is made.
    if (h < 1) return 1;

    // Text options go first, then numeric ones, each group in command-line order.
    for (const auto& [code, text] : o.texts) ConvSetOption(h, code, text.c_str(), 0, nullptr);
    for (const auto& [code, number] : o.numbers) ConvSetOption(h, code, nullptr, number, nullptr);
    // Grayscale is set on every run, to 0 when --gray is absent.
    ConvSetOption(h, CONV_OPT_GRAYSCALE, nullptr, o.gray ? 1 : 0, nullptr);
    // This comes after the numeric options, so --cmyk sets 4 bits per pixel over any --bpp value.
    if (o.cmyk) {
        ConvSetOption(h, CONV_OPT_CMYK_PLATE, nullptr, 1, nullptr);
        ConvSetOption(h, CONV_OPT_BITS_PER_PIXEL, nullptr, 4, nullptr);
    }

    int count = ConvGetPageCount(h);
    std::printf("pages: %d\n", count);
    // A page count below 1 marks the run as failed, but the run carries on to the close.
    ok = ok && count >= 1;
    // Without --pages, every page from 1 to count is converted in order; a count below 1 leaves
    // the list empty.
    if (o.pages.empty())
        for (int p = 1; p <= count; ++p) o.pages.push_back(p);

    // Prints the call's result, then any folder that was refused its turn during the call, and
    // clears ok for a result below 1.
    auto report = [&](int page, int result) {
        std::printf("page %d: %d\n", page, result);
        // A folder whose turn the page could not have.
        if (const std::string folder = vc::fs::TakeTurnRefusal(); !folder.empty())
            std::printf("no turn: %s\n", folder.c_str());
        ok = ok && result >= 1;
    };
    // The plate file stem comes from --base, or otherwise from the name part of the PDF path.
    const std::string base = o.base.empty() ? vc::SplitPathParts(o.pdf).name : o.base;
    // k is the 1-based position in the page list, not the page number: with --pages 1,3,2 and base
    // "doc", page 3 gets the stem "doc0002".
    for (size_t k = 1; k <= o.pages.size(); ++k) {
        int page = o.pages[k - 1];
        // Without --cmyk there is one call per page; --name passes the same name for every page.
        if (!o.cmyk) {
            report(page, o.name.empty() ? ConvConvertPage(h, page) : ConvConvertPageAs(h, page, o.name.c_str()));
            continue;
        }
        char prefix[300];
        // Names longer than the 300-byte buffer are cut short by snprintf.
        std::snprintf(prefix, sizeof prefix, "%s%04zu", base.c_str(), k);
        const std::string stem = prefix;
        // Grayscale is reset for each page because the black plate of the previous page left it at
        // 1.
        ConvSetOption(h, CONV_OPT_GRAYSCALE, nullptr, o.gray ? 1 : 0, nullptr);
        // Each plate's RGB shift is set before its call, so the four calls write cyan, magenta,
        // yellow and then black with no shift in grey.
        ConvSetRgbShift(h, CONV_SHIFT_CYAN);
        report(page, ConvConvertPageAs(h, page, (stem + "_c").c_str()));
        ConvSetRgbShift(h, CONV_SHIFT_MAGENTA);
        report(page, ConvConvertPageAs(h, page, (stem + "_m").c_str()));
        ConvSetRgbShift(h, CONV_SHIFT_YELLOW);
        report(page, ConvConvertPageAs(h, page, (stem + "_y").c_str()));
        ConvSetRgbShift(h, CONV_SHIFT_NONE);
        ConvSetOption(h, CONV_OPT_GRAYSCALE, nullptr, 1, nullptr);
        report(page, ConvConvertPageAs(h, page, (stem + "_k").c_str()));
    }
    const int closed = ConvClose(h);
    // The close result is printed only when it is below 1, but it always counts toward the exit
    // code.
    if (closed < 1) std::printf("close: %d\n", closed);
    ok = closed >= 1 && ok;
    if (o.external) ConvUnloadExternal();
    std::fflush(stdout);
    return ok ? 0 : 1;
}

// Registers the subcommand under the name "convert", with its usage text, to run Run.
const vctool::Command cmd(
    "convert",
    "PDF [--out DIR] [--base NAME] [--name NAME] [--type N] [--bpp N] [--gray] [--comp N] [--quality N] "
    "[--dpi X Y] [--zoom Z] [--rotate N] [--size W H] [--multipage] [--cmyk] [--no-text] [--pages 1,3,2] "
    "[--owner PW] [--user PW] [--external] [--keep-existing]",
    Run);

}  // namespace
