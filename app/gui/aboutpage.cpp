/*
 * Builds the About page from a fixed template of texts, two link rows and two buttons, then fills
 * it in when the page initialises. CreateControl makes the two link rows as CLinkLabel widgets and
 * keeps pointers to them. OnInitDialog relies on those pointers when it prepares the labels and
 * sets their texts and targets. Help opens a help file beside the program with the desktop's
 * handler, and the update button shows the update dialog modally.
 */
#include "aboutpage.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "buildinfo.h"
#include "linklabel.h"
#include "ui/scalecontrol.h"
#include "updatedlg.h"

namespace vc {
namespace {

using ui::DlgKind;
using enum CAboutPage::Control;

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    {kProductCaption, DlgKind::Static, "", {10, 15, 275, 8}},
    {kDescriptionText, DlgKind::Static,
     "Vellumcast 把 PDF 文档逐页转换为图像文件，可以一次转换许多文件，也可以监视一个文件夹。\n\n"
     "本版本把每一页保存为 JPEG 图像。",
     {10, 30, 215, 32}},
    {kCheckUpdateButton, DlgKind::PushButton, "检查更新", {295, 10, 90, 14}, ui::WS_TABSTOP},
    {kSupportGroup, DlgKind::GroupBox, "反馈和支持", {10, 80, 375, 90}},
    {kSupportText, DlgKind::Static, "我们提供免费的技术支持。", {20, 95, 355, 8}},
    {kWebLabel, DlgKind::Static, "主页：", {20, 110, 355, 8}},
    {kWebLink, DlgKind::Static, VC_WEB_ADDRESS, {20, 120, 355, 8}, ui::SS_NOTIFY},
    {kMailLabel, DlgKind::Static, "如果您有任何疑问，请发邮件到：", {20, 140, 360, 8}},
    {kMailLink, DlgKind::Static, VC_SUPPORT_MAIL, {20, 150, 355, 8}, ui::SS_NOTIFY},
    {kHelpButton, DlgKind::PushButton, "帮助", {20, 250, 40, 14}, ui::WS_TABSTOP},
};
// clang-format on
const ui::DlgTemplate kTemplate{152, "", 396, 276, kItems};

// The rows that ApplyLayout rescales; the number beside each id is passed to RescaleDialog as it
// stands.
const ui::ScaleEntry kLayout[] = {{kSupportGroup, 1}, {kDescriptionText, 0}, {kSupportText, 0},
                                  {kWebLabel, 0},     {kMailLabel, 0},       {kProductCaption, 0},
                                  {kWebLink, 0},      {kMailLink, 0},        {kHelpButton, 1}};

}  // namespace

CAboutPage::CAboutPage() : CPage(kTemplate) {}

// Only the two link rows get a widget of their own here, and its pointer is kept for OnInitDialog;
// every other row gets null.
QWidget* CAboutPage::CreateControl(const ui::DlgItem& row, QWidget* parent) {
    if (row.id == kMailLink) return mailLink_ = new CLinkLabel(parent);
    if (row.id == kWebLink) return webLink_ = new CLinkLabel(parent);
    return nullptr;
}

// Relies on CreateControl having made both link labels while the template was built; they are
// prepared before any text or target is set on them.
bool CAboutPage::OnInitDialog() {
    mailLink_->PreSubclassWindow();
    webLink_->PreSubclassWindow();
    SetWhiteBackground({kSupportGroup});
    ApplyLayout();
    auto* caption = ui::GetDlgItemAs<QLabel>(this, kProductCaption);
    caption->setText(QString::asprintf("Quenmark %s  -  %s", "Vellumcast", "版本: 7.1"));
    webLink_->setText(QStringLiteral(VC_WEB_ADDRESS));
    // The mail target is the literal prefix joined to the support-mail macro at compile time; the
    // web label's text and target both come from the same macro as its template row.
    mailLink_->SetLinkTarget(QStringLiteral("mailto:" VC_SUPPORT_MAIL));
    webLink_->SetLinkTarget(QStringLiteral(VC_WEB_ADDRESS));
    connect(ui::GetDlgItemAs<QPushButton>(this, kHelpButton), &QPushButton::clicked, this, &CAboutPage::OnHelpButton);
    connect(ui::GetDlgItemAs<QPushButton>(this, kCheckUpdateButton), &QPushButton::clicked, this,
            &CAboutPage::OnCheckUpdate);
    return true;
}

void CAboutPage::ApplyLayout() { ui::RescaleDialog(this, QSize(593, 452), kLayout); }

// A missing help file shows nothing of the program's own.
void CAboutPage::OnHelpButton() {
    const std::string path = pathUtil_.GetAppFilePath("help.html");
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void CAboutPage::OnCheckUpdate() {
    // No parent is given; DoModal blocks this page until the dialog closes.
    CUpdateDlg dialog(nullptr);
    dialog.DoModal();
}

}  // namespace vc
