// The About page and the update dialog: texts, links, Help, and the check against a server of
// the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "buildinfo.h"
#include "converterapp.h"
#include "fsutil.h"
#include "httpserver.h"
#include "linklabel.h"
#include "updatedlg.h"
#include "windows.h"

using namespace wintest;
using vc::CMainDlg;
using vc::CUpdateDlg;
using vctest::HttpResponse;
using vctest::TinyHttpServer;
using About = vc::CAboutPage;
using Update = vc::CUpdateDlg;

namespace {

QString Text(const QWidget* dlg, int id) { return vc::ui::GetDlgItemAs<QLabel>(dlg, id)->text(); }

TEST(AboutPage, CaptionTextsAndLinks) {
    auto dlg = OpenMainWindow(FreshSettingsPath("about"));
    ASSERT_TRUE(dlg);
    // Shows the About page by clicking the centre of hit rectangle HIT_SLOT1 + 3; the next check
    // confirms the page became visible.
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_SLOT1 + 3).center());
    const vc::CAboutPage& page = dlg->AboutPage();
    ASSERT_TRUE(page.isVisible());
    // These are exact strings: any change to the page's texts or version must change them here
    // too.
    EXPECT_EQ(Text(&page, About::kProductCaption), "Quenmark Vellumcast  -  版本: 7.1");
    EXPECT_EQ(Text(&page, About::kSupportText), "我们提供免费的技术支持。");
    EXPECT_EQ(Text(&page, About::kWebLabel), "主页：");
    EXPECT_EQ(Text(&page, About::kMailLabel), "如果您有任何疑问，请发邮件到：");
    EXPECT_EQ(vc::ui::GetDlgItemAs<QGroupBox>(&page, About::kSupportGroup)->title(), "反馈和支持");
    EXPECT_EQ(vc::ui::GetDlgItemAs<QPushButton>(&page, About::kCheckUpdateButton)->text(), "检查更新");
    EXPECT_EQ(vc::ui::GetDlgItemAs<QPushButton>(&page, About::kHelpButton)->text(), "帮助");
    EXPECT_FALSE(Text(&page, About::kDescriptionText).isEmpty());
    EXPECT_EQ(Text(&page, About::kWebLink), VC_WEB_ADDRESS);
    EXPECT_EQ(page.WebLink()->GetLinkTarget(), VC_WEB_ADDRESS);
    // Both links were sized to their text: each shows whole on its one line.
    for (const vc::CLinkLabel* link : {page.WebLink(), page.MailLink()}) {
        // contentsRect leaves out the frame and margins, so the text's advance must fit inside
        // what is really drawn.
        EXPECT_GE(link->contentsRect().width(), QFontMetrics(link->font()).horizontalAdvance(link->text()));
        EXPECT_LE(link->heightForWidth(link->width()), link->height()) << link->text().toStdString();
    }
    EXPECT_EQ(Text(&page, About::kMailLink), VC_SUPPORT_MAIL);
    // The mail link's target is its text with a mailto: prefix; the two literals join at compile
    // time.
    EXPECT_EQ(page.MailLink()->GetLinkTarget(), "mailto:" VC_SUPPORT_MAIL);
    // The update button keeps its template place; the listed controls take the page's rescale.
    EXPECT_EQ(vc::ui::GetDlgItem(&page, About::kCheckUpdateButton)->geometry(),
              vc::ui::MapDialogRect({295, 10, 90, 14}));
    // The Help button is checked at a fixed pixel place after the rescale, not at a mapped
    // template rectangle.
    EXPECT_EQ(vc::ui::GetDlgItem(&page, About::kHelpButton)->geometry().topLeft(), QPoint(30, 409));
}

// Unlike the link tests, this one clicks Help without first showing the About page.
TEST(AboutPage, HelpOpensTheHelpFileBesideTheProgram) {
    auto dlg = OpenMainWindow(FreshSettingsPath("help"));
    ASSERT_TRUE(dlg);
    UrlRecorder recorder;
    vc::ui::GetDlgItemAs<QPushButton>(&dlg->AboutPage(), About::kHelpButton)->click();
    ASSERT_EQ(recorder.opened.size(), 1);
    // AppFolder must end in a separator, since help.html is appended without one.
    const QString expected = QString::fromStdString(vc::fs::AppFolder()) + "help.html";
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(expected));
    // This is checked on its own, so that a missing installed file reads as such and not as a
    // wrong URL.
    EXPECT_TRUE(vc::fs::FileExists(expected.toStdString())) << "help.html is not installed beside the program";
}

TEST(AboutPage, LinksOpenTheirTargets) {
    auto dlg = OpenMainWindow(FreshSettingsPath("links"));
    ASSERT_TRUE(dlg);
    vctest::ClickAt(dlg.get(), dlg->HitRectangle(CMainDlg::HIT_SLOT1 + 3).center());
    UrlRecorder recorder;
    // The mail link is clicked first, then the web link; the expected order below follows this
    // loop.
    for (vc::CLinkLabel* link : {dlg->AboutPage().MailLink(), dlg->AboutPage().WebLink()}) vctest::ClickCentre(link);
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[0], QUrl("mailto:" VC_SUPPORT_MAIL));
    EXPECT_EQ(recorder.opened[1], QUrl(VC_WEB_ADDRESS));
}

// "检查更新" runs the dialog with the build's server; the request goes through a proxy of the
// test's own, so nothing leaves the machine.
TEST(AboutPage, CheckUpdateAsksTheBuildsServer) {
    auto dlg = OpenMainWindow(FreshSettingsPath("check"));
    ASSERT_TRUE(dlg);
    // Every request the proxy sees is answered with status 200 and body 9.2, newer than the
    // program's own version.
    TinyHttpServer proxy([](const std::string&) { return HttpResponse(200, "9.2"); });
    // Pointing both proxy variables at the local server and clearing the no-proxy lists sends the
    // request there, whatever host the build's server names.
    setenv("http_proxy", proxy.Base().c_str(), 1);
    setenv("https_proxy", proxy.Base().c_str(), 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    QString caption, latest, message;
    bool linkShown = false;
    // The click below runs the dialog modally and blocks. This zero-delay timer fires inside that
    // modal loop, reads the dialog, then closes it with Escape so that click() returns.
    QTimer::singleShot(0, [&] {
        auto* update = qobject_cast<CUpdateDlg*>(QApplication::activeModalWidget());
        // When the modal widget is not the update dialog, the captured values stay empty and the
        // checks below fail.
        if (!update) return;
        caption = update->windowTitle();
        latest = Text(update, Update::kLatestVersionText);
        message = Text(update, Update::kMessageText);
        linkShown = update->DownloadLink()->isVisible();
        QTest::keyClick(update, Qt::Key_Escape);  // the dialog keeps its Esc
    });
    vc::ui::GetDlgItemAs<QPushButton>(&dlg->AboutPage(), About::kCheckUpdateButton)->click();
    // These are reset right after the click, so that later tests reach their local servers
    // directly. NO_PROXY gets local addresses rather than its earlier value.
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    EXPECT_EQ(caption, "检查新版本");
    EXPECT_EQ(latest, "v 9.2");
    EXPECT_EQ(message, "下载最新版本:");
    EXPECT_TRUE(linkShown);
    // Through a proxy the request line carries the full URL, so the build's server address can be
    // found in the head.
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const std::string head = proxy.Requests()[0];
    const std::string url = std::string(VC_UPDATE_SERVER) + "/update/vellumcast.txt";
    EXPECT_NE(head.find(url), std::string::npos) << head;
    // The header is matched with its line ending, so that a longer user agent does not match.
    EXPECT_NE(head.find("User-Agent: gui_tests\r\n"), std::string::npos) << head;
    // The main window stays open after the update dialog closes.
    EXPECT_TRUE(dlg->isVisible());
}

// The default request with only the server and both timeouts changed, so that a refused or silent
// server fails the check within two seconds.
vc::UpdateRequest LocalRequest(const std::string& server) {
    vc::UpdateRequest request = CUpdateDlg::DefaultRequest();
    request.server = server;
    request.connectTimeoutMs = 2000;
    request.totalTimeoutMs = 2000;
    return request;
}

// One answer from the update server and what the dialog should show for it; status and body are
// unused when refused is set.
struct UpdateCase {
    const char* name;
    int status;
    std::string body;  // "" with refused: no server at all
    bool refused;
    const char* latest;
    const char* message;
    bool link;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateDialog : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateDialog, ShowsBothVersionsAndTheLinkOnlyForANewerOne) {
    const UpdateCase& c = GetParam();
    std::unique_ptr<TinyHttpServer> server;
    // By default the base names a port where nothing listens, so the refused case cannot connect;
    // every other case replaces it with a live server's address.
    std::string base = "http://127.0.0.1:" + std::to_string(TinyHttpServer::ClosedPort());
    if (!c.refused) {
        server = std::make_unique<TinyHttpServer>([&](const std::string&) { return HttpResponse(c.status, c.body); });
        base = server->Base();
    }
    CUpdateDlg dlg(nullptr, LocalRequest(base));
    // OnInitDialog is called directly, without showing the dialog; the checks that follow show the
    // answer is already read when it returns.
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.windowTitle(), "检查新版本");
    // The size comes from dialog units, 262 by 89, mapped to pixels the way the template's are.
    EXPECT_EQ(dlg.size(), vc::ui::MapDialogSize(262, 89));
    EXPECT_EQ(Text(&dlg, Update::kOwnVersionText), "v 7.1");
    EXPECT_EQ(Text(&dlg, Update::kLatestVersionText), c.latest);
    EXPECT_EQ(Text(&dlg, Update::kMessageText), c.message);
    // isVisibleTo rather than isVisible, since the dialog itself is never shown.
    EXPECT_EQ(dlg.DownloadLink()->isVisibleTo(&dlg), c.link);
    if (c.link) {
        // The download address is the server's own path, whatever the answer said.
        EXPECT_EQ(Text(&dlg, Update::kDownloadLink).toStdString(), base + "/bin/vellumcast.exe");
        EXPECT_EQ(dlg.DownloadLink()->GetLinkTarget().toStdString(), base + "/bin/vellumcast.exe");
    }
}

// A trailing line end is dropped (8.0), and text after the version is ignored (7.2, with the
// download still at the server's path). An empty, nan or 0x10 body reads as 0.0 and is not newer.
// A 404 or 500 is reported like a refused connection.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateDialog,
    ::testing::Values(UpdateCase{"latest", 200, "7.1", false, "v 7.1", "您运行的是最新版本。", false},
                      UpdateCase{"newer", 200, "8.0\r\n", false, "v 8.0", "下载最新版本:", true},
                      UpdateCase{"newer_with_address", 200, "7.2 http://elsewhere.example/x.exe", false, "v 7.2",
                                 "下载最新版本:", true},
                      UpdateCase{"older", 200, "6.9", false, "v 6.9", "您运行的是最新版本。", false},
                      UpdateCase{"empty", 200, "", false, "v 0.0", "您运行的是最新版本。", false},
                      // An error page is a failed check, not version 404 or 500.
                      UpdateCase{"notfound", 404, "404 page not found", false, "v 0.0", "无法连接到远程服务器。",
                                 false},
                      UpdateCase{"servererror", 500, "500", false, "v 0.0", "无法连接到远程服务器。", false},
                      UpdateCase{"nan", 200, "nan", false, "v 0.0", "您运行的是最新版本。", false},
                      UpdateCase{"hex", 200, "0x10", false, "v 0.0", "您运行的是最新版本。", false},
                      UpdateCase{"refused", 0, "", true, "v 0.0", "无法连接到远程服务器。", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateDialogKeys, EnterClosesTheDialog) {
    TinyHttpServer server([](const std::string&) { return HttpResponse(200, "7.1"); });
    CUpdateDlg dlg(nullptr, LocalRequest(server.Base()));
    // Queued before DoModal, so the key arrives once the modal loop runs; Return accepts the
    // dialog.
    QTimer::singleShot(0, [&] { QTest::keyClick(&dlg, Qt::Key_Return); });
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_EQ(vc::ui::GetDlgItemAs<QPushButton>(&dlg, Update::kOkButton)->text(), "确定");
}

}  // namespace
