// Application-core subcommands: page ranges, name patterns, the settings file, the protected
// password and the job loaders.
#include <cstdio>
#include <string>

#include "jobengine.h"
#include "namepattern.h"
#include "pagerange.h"
#include "settings.h"
#include "vctool.h"

namespace {

// vctool range SEL TEXT COUNT: the page list, one page a line; exit 1 when the custom text
// does not parse (a text that parses may still give no page).
int RunRange(const vctool::Args& args) {
    if (args.size() != 3) vctool::UsageError("expected SEL TEXT COUNT");
    int sel = vctool::ToInt(args[0]);
    int count = vctool::ToInt(args[2]);
    if (sel == vc::PAGESEL_CUSTOM) {
        vc::CPageRange range;
        if (!range.ParsePageRange(args[1], count)) return 1;
    }
    std::vector<int> pages = vc::BuildPageList(sel, args[1], count);
    for (int page : pages) std::printf("%d\n", page);
    return 0;
}

// vctool pattern SOURCE PATTERN COUNTER N: the first N names.
int RunPattern(const vctool::Args& args) {
    if (args.size() != 4) vctool::UsageError("expected SOURCE PATTERN COUNTER N");
    vc::CNamePattern pattern;
    pattern.Prepare(args[0], args[1]);
    long long counter = vctool::ToInt(args[2]);
    for (int k = 0, n = vctool::ToInt(args[3]); k < n; ++k)
        std::printf("%s\n", pattern.FormatCounter(counter + k).c_str());
    return 0;
}

// vctool ini-get FILE KEY [DEFAULT]: the key's text (the key table's default when none given).
int RunIniGet(const vctool::Args& args) {
    if (args.size() != 2 && args.size() != 3) vctool::UsageError("expected FILE KEY [DEFAULT]");
    vc::Settings settings(args[0]);
    std::string value = args.size() == 3 ? settings.GetText(args[1], args[2]) : settings.GetText(args[1]);
    std::printf("%s\n", value.c_str());
    return 0;
}

// vctool ini-set FILE KEY VALUE
int RunIniSet(const vctool::Args& args) {
    if (args.size() != 3) vctool::UsageError("expected FILE KEY VALUE");
    return vc::IniFile(args[0]).WriteString(vc::kSettingsSection, args[1], args[2]) ? 0 : 1;
}

// vctool set-password FILE PW / get-password FILE: the key file is the user's
// ($XDG_DATA_HOME/Vellumcast/key).
int RunSetPassword(const vctool::Args& args) {
    if (args.size() != 2) vctool::UsageError("expected FILE PW");
    vc::Settings(args[0]).SetPassword(args[1]);
    return 0;
}

int RunGetPassword(const vctool::Args& args) {
    if (args.size() != 1) vctool::UsageError("expected FILE");
    std::printf("%s\n", vc::Settings(args[0]).GetPassword().c_str());
    return 0;
}

// vctool load-job FILE EDITION [list|watch]: the loaded default record, one field a line.
int RunLoadJob(const vctool::Args& args) {
    if (args.size() != 2 && args.size() != 3) vctool::UsageError("expected FILE EDITION [list|watch]");
    vc::JobLoader loader = vc::JobLoader::FileList;
    if (args.size() == 3) {
        if (args[2] == "watch") loader = vc::JobLoader::WatchFolder;
        else if (args[2] != "list") vctool::UsageError("loader must be list or watch");
    }
    vc::JobSettings job = vc::LoadJobDefaults(vc::Settings(args[0]), vctool::ToInt(args[1]), loader);
    auto text = [](const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); };
    auto number = [](const char* name, int value) { std::printf("%s=%d\n", name, value); };
    text("path", job.path);
    number("pageCount", job.pageCount);
    number("processed", job.processed);
    number("rename", job.rename);
    text("pattern", job.pattern);
    number("counter", job.counter);
    text("password", job.password);
    number("selPages", job.selPages);
    text("pagecustom", job.pagecustom);
    text("sizetype", job.sizetype);
    text("scolor", job.scolor);
    number("sizecustom", job.sizecustom);
    number("width", job.width);
    number("height", job.height);
    number("rotate", job.rotate);
    number("xdpi", job.xdpi);
    number("ydpi", job.ydpi);
    number("type", job.type);
    number("color", job.color);
    number("jpg_pos", job.jpg_pos);
    number("compression", job.compression);
    number("tif_pos", job.tif_pos);
    number("multpage", job.multpage);
    number("cmyk", job.cmyk);
    return 0;
}

const vctool::Command range("range", "SEL TEXT COUNT (exit 1: the text does not parse)", RunRange);
const vctool::Command pattern("pattern", "SOURCE PATTERN COUNTER N", RunPattern);
const vctool::Command iniGet("ini-get", "FILE KEY [DEFAULT]", RunIniGet);
const vctool::Command iniSet("ini-set", "FILE KEY VALUE", RunIniSet);
const vctool::Command setPassword("set-password", "FILE PW", RunSetPassword);
const vctool::Command getPassword("get-password", "FILE", RunGetPassword);
const vctool::Command loadJob("load-job", "FILE EDITION [list|watch]", RunLoadJob);

}  // namespace
