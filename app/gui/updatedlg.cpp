/*
 * Shows the program's version beside the newest one reported by the update service, with a
 * download link when the newest is higher. The constructor builds the fixed-size dialog from its
 * template and puts a link label into the hidden download row. DoModal runs OnInitDialog, which
 * fills the texts once and asks the service, before exec. When the service cannot be reached, the
 * latest version reads v 0.0 and the link stays hidden.
 */
#include "updatedlg.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "buildinfo.h"
#include "linklabel.h"
#include "singleinstance.h"
#include "ui/dialogtemplate.h"

namespace vc {
namespace {

using ui::DlgKind;
using enum CUpdateDlg::Control;

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    {-1, DlgKind::Static, "您的版本是：", {10, 15, 52, 8}},
    {-1, DlgKind::Static, "当前版本是：", {10, 30, 60, 8}},
    {kOwnVersionText, DlgKind::Static, "", {75, 15, 170, 8}},
    {kLatestVersionText, DlgKind::Static, "", {75, 30, 170, 8}},
    {kMessageText, DlgKind::Static, "", {10, 50, 240, 8}},
    {kDownloadLink, DlgKind::Static, "", {10, 60, 240, 8}, ui::SS_NOTIFY | ui::NOT_VISIBLE},
    {kOkButton, DlgKind::PushButton, "确定", {205, 70, 50, 14}, ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP},
};
// clang-format on
const ui::DlgTemplate kTemplate{192, "检查新版本", 262, 89, kItems};

// One decimal place: 1.5 shows as "v 1.5" and 2.0 as "v 2.0".
QString VersionText(float version) { return QString::asprintf("v %0.1f", double(version)); }

}  // namespace

UpdateRequest CUpdateDlg::DefaultRequest() {
    UpdateRequest request;
    // The server comes from a build-time macro; the user agent is the application's name.
    request.server = VC_UPDATE_SERVER;
    request.userAgent = platform::ApplicationName();
    return request;
}

CUpdateDlg::CUpdateDlg(QWidget* parent, UpdateRequest request) : QDialog(parent), request_(std::move(request)) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui::BuildDialog(this, kTemplate, [this](const ui::DlgItem& row, QWidget* p) -> QWidget* {
        // Only the download row gets a custom widget, and the pointer is kept in downloadLink_ for
        // the lines below.
        if (row.id == kDownloadLink) return downloadLink_ = new CLinkLabel(p);
        return nullptr;
    });
    // This call relies on the builder having made the link label through the callback above.
    downloadLink_->PreSubclassWindow();
    // Fixes the dialog at the size the template gave it.
    setFixedSize(size());
    connect(ui::GetDlgItemAs<QPushButton>(this, kOkButton), &QPushButton::clicked, this, &QDialog::accept);
}

bool CUpdateDlg::OnInitDialog() {
    // Later calls do nothing, so a repeated DoModal does not ask the server again.
    if (initialised_) return true;
    initialised_ = true;
    auto* own = ui::GetDlgItemAs<QLabel>(this, kOwnVersionText);
    auto* latest = ui::GetDlgItemAs<QLabel>(this, kLatestVersionText);
    auto* message = ui::GetDlgItemAs<QLabel>(this, kMessageText);
    own->setText(VersionText(kProgramVersion));
    if (!FetchLatestVersion()) {
        latest->setText(QStringLiteral("v 0.0"));
        message->setText(QStringLiteral("无法连接到远程服务器。"));
        return true;
    }
    latest->setText(VersionText(newest_));
    // Only a strictly higher version shows the link; an equal one counts as up to date.
    if (newest_ > kProgramVersion) {
        // The download address is the build's, never one taken from the answer.
        const QString address = QString::fromStdString(DownloadAddress(request_.server));
        message->setText(QStringLiteral("下载最新版本:"));
        downloadLink_->show();
        downloadLink_->setText(address);
        downloadLink_->SetLinkTarget(address);
    } else {
        message->setText(QStringLiteral("您运行的是最新版本。"));
    }
    return true;
}

int CUpdateDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CUpdateDlg::FetchLatestVersion() {
    float newest = 0.0f;
    // newest_ changes only on success, so a failed fetch leaves its earlier value.
    if (!vc::FetchLatestVersion(request_, &newest)) return false;
    newest_ = newest;
    return true;
}

void CUpdateDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

}  // namespace vc
