#include "optionspage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "converterapp.h"
#include "fsutil.h"
#include "settings.h"
#include "ui/filedialog.h"
#include "ui/scalecontrol.h"
#include "userdirs.h"

namespace vc {
namespace {

using ui::DlgKind;

constexpr size_t kLogFolderChars = 255;

const ui::DlgItem kItems[] = {
    {1023, DlgKind::GroupBox, "转换后", {10, 5, 375, 45}},
    {1066, DlgKind::Static, "转换后：", {20, 24, 58, 8}},
    {1049, DlgKind::ComboBox, "什么都不做\n关机\n待命\n重启\n注销\n退出程序\n打开输出", {90, 22, 155, 98},
     ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP},
    {1024, DlgKind::GroupBox, "现有文件", {10, 60, 375, 45}},
    {1119, DlgKind::Static, "如果输出文件存在：", {13, 82, 72, 8}},
    {1051, DlgKind::ComboBox, "总是询问\n覆盖\n创建新文件", {90, 80, 155, 100}, ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP},
    {1048, DlgKind::GroupBox, "进程", {10, 115, 375, 45}},
    {1120, DlgKind::Static, "进程优先级：", {20, 137, 65, 8}},
    {1050, DlgKind::ComboBox, "空闲\n低于正常\n正常\n高于正常\n高", {90, 135, 155, 100},
     ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP},
    {1065, DlgKind::GroupBox, "", {10, 170, 375, 45}},
    {1108, DlgKind::CheckBox, "记录日志", {15, 170, 50, 10}, ui::BS_AUTOCHECKBOX | ui::WS_TABSTOP},
    {1109, DlgKind::Edit, "", {20, 190, 330, 12}, ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | ui::WS_DISABLED},
    {1110, DlgKind::PushButton, "...", {355, 190, 24, 12}, ui::WS_DISABLED | ui::WS_TABSTOP},
};
const ui::DlgTemplate kTemplate{161, "", 396, 276, kItems};

const ui::ScaleEntry kLayout[] = {{1023, 1}, {1024, 1}, {1048, 1}, {1065, 1}, {1066, 0}, {1119, 0}, {1120, 0},
                                  {1049, 1}, {1051, 1}, {1050, 1}, {1108, 0}, {1109, 1}, {1110, 1}};

}  // namespace

COptionsPage::COptionsPage() : CPage(kTemplate) {}

bool COptionsPage::OnInitDialog() {
    SetWhiteBackground({1023, 1024, 1048, 1108});
    // The check box stands on the top line of its group box and hides it behind its text: it
    // fills its own background, with the page's white (a button's own role is the grey face).
    auto* check = ui::GetDlgItemAs<QCheckBox>(this, 1108);
    check->setBackgroundRole(QPalette::Window);
    check->setAutoFillBackground(true);
    connect(check, &QCheckBox::clicked, this, &COptionsPage::OnLogCheck);
    connect(ui::GetDlgItemAs<QPushButton>(this, 1110), &QPushButton::clicked, this, &COptionsPage::OnBrowseLogFolder);
    ApplyLayout();
    LoadOptions();
    return true;
}

void COptionsPage::ApplyLayout() { ui::RescaleDialog(this, QSize(593, 452), kLayout); }

void COptionsPage::OnShowWindow(bool show) {
    if (show)
        LoadOptions();
    else
        SaveOptions();
}

void COptionsPage::OnDestroy() { SaveOptions(); }

void COptionsPage::LoadOptions() {
    const Settings settings = OpenSettings();
    after_ = settings.GetInt("after", 0);
    exists_ = settings.GetInt("exists", 2);
    priority_ = settings.GetInt("优先", 2);
    log_ = settings.GetInt("log", 0);
    std::string folder = settings.GetText("logpath", "", kLogFolderChars);
    if (folder.empty()) folder = DefaultLogFolderOf(theApp.settingsPath);
    ui::GetDlgItemAs<QLineEdit>(this, 1109)->setText(QString::fromStdString(folder));
    // Only enabled here; the check box's handler keeps them in step afterwards.
    if (log_ == 1) {
        ui::GetDlgItem(this, 1109)->setEnabled(true);
        ui::GetDlgItem(this, 1110)->setEnabled(true);
    }
    UpdateData(false);
}

void COptionsPage::SaveOptions() {
    UpdateData(true);
    const Settings settings = OpenSettings();
    settings.SetInt("after", after_);
    settings.SetInt("exists", exists_);
    settings.SetInt("优先", priority_);
    settings.SetInt("log", log_);
    const QString folder = ui::GetDlgItemAs<QLineEdit>(this, 1109)->text();
    settings.SetText("logpath", fs::CutChars(folder.toStdString(), kLogFolderChars));
}

void COptionsPage::UpdateData(bool save) {
    auto* after = ui::GetDlgItemAs<QComboBox>(this, 1049);
    auto* exists = ui::GetDlgItemAs<QComboBox>(this, 1051);
    auto* priority = ui::GetDlgItemAs<QComboBox>(this, 1050);
    auto* log = ui::GetDlgItemAs<QCheckBox>(this, 1108);
    if (save) {
        after_ = after->currentIndex();
        exists_ = exists->currentIndex();
        priority_ = priority->currentIndex();
        log_ = log->isChecked() ? 1 : 0;
    } else {
        // An index outside the list leaves the box without a selection (-1).
        after->setCurrentIndex(after_ >= 0 && after_ < after->count() ? after_ : -1);
        exists->setCurrentIndex(exists_ >= 0 && exists_ < exists->count() ? exists_ : -1);
        priority->setCurrentIndex(priority_ >= 0 && priority_ < priority->count() ? priority_ : -1);
        log->setChecked(log_ != 0);
    }
}

void COptionsPage::OnLogCheck() {
    UpdateData(true);
    const bool on = log_ != 0;
    ui::GetDlgItem(this, 1109)->setEnabled(on);
    ui::GetDlgItem(this, 1110)->setEnabled(on);
}

bool COptionsPage::SetLogFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    // Cutting a longer folder would log into another one.
    if (fs::CharCount(folder.toStdString()) > kLogFolderChars) return false;
    ui::GetDlgItemAs<QLineEdit>(this, 1109)->setText(folder);
    return true;
}

void COptionsPage::OnBrowseLogFolder() {
    const QString folder =
        ui::GetExistingFolder(this, QStringLiteral("选择日志文件夹"), QString::fromStdString(fs::HomeFolder()));
    SetLogFolder(folder);
}

}  // namespace vc
