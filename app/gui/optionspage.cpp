/*
 * Builds the Options page from a fixed template and moves its four values between the settings
 * file and the controls. LoadOptions reads the settings keys into the four int fields and the log
 * folder box, then UpdateData(false) shows the fields. SaveOptions does the reverse:
 * UpdateData(true) takes the controls back into the fields, and then the fields and the folder box
 * are written. Loading happens at initialisation and on each showing, and saving on each hiding
 * and in OnDestroy, so the fields match the controls only right after one of these calls. The log
 * check box's handler keeps the folder box and the browse button enabled in step with the box.
 */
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
using enum COptionsPage::Control;

// The most characters a log folder may have: a longer folder chosen by browsing is refused, and a
// longer text is cut when saved.
constexpr size_t kLogFolderChars = 255;

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    {kAfterRunGroup, DlgKind::GroupBox, "转换后", {10, 5, 375, 45}},
    {kAfterRunLabel, DlgKind::Static, "转换后：", {20, 24, 58, 8}},
    {kAfterRunCombo, DlgKind::ComboBox, "什么都不做\n关机\n待命\n重启\n注销\n退出程序\n打开输出", {90, 22, 155, 98},
     ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP},
    {kExistingFilesGroup, DlgKind::GroupBox, "现有文件", {10, 60, 375, 45}},
    {kExistingFilesLabel, DlgKind::Static, "如果输出文件存在：", {13, 82, 72, 8}},
    {kExistingFilesCombo, DlgKind::ComboBox, "总是询问\n覆盖\n创建新文件", {90, 80, 155, 100},
     ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP},
    {kProcessGroup, DlgKind::GroupBox, "进程", {10, 115, 375, 45}},
    {kPriorityLabel, DlgKind::Static, "进程优先级：", {20, 137, 65, 8}},
    {kPriorityCombo, DlgKind::ComboBox, "空闲\n低于正常\n正常\n高于正常\n高", {90, 135, 155, 100},
     ui::CBS_DROPDOWNLIST | ui::WS_TABSTOP},
    {kLogGroup, DlgKind::GroupBox, "", {10, 170, 375, 45}},
    {kLogCheck, DlgKind::CheckBox, "记录日志", {15, 170, 50, 10}, ui::BS_AUTOCHECKBOX | ui::WS_TABSTOP},
    {kLogFolderEdit, DlgKind::Edit, "", {20, 190, 330, 12},
     ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | ui::WS_DISABLED},
    {kBrowseLogFolderButton, DlgKind::PushButton, "...", {355, 190, 24, 12}, ui::WS_DISABLED | ui::WS_TABSTOP},
};
// clang-format on
const ui::DlgTemplate kTemplate{161, "", 396, 276, kItems};

// The controls RescaleDialog adjusts, each with a flag that is 1 for the group boxes, combos,
// folder box and button, and 0 for the labels and the log check box.
const ui::ScaleEntry kLayout[] = {
    {kAfterRunGroup, 1},         {kExistingFilesGroup, 1}, {kProcessGroup, 1},  {kLogGroup, 1},
    {kAfterRunLabel, 0},         {kExistingFilesLabel, 0}, {kPriorityLabel, 0}, {kAfterRunCombo, 1},
    {kExistingFilesCombo, 1},    {kPriorityCombo, 1},      {kLogCheck, 0},      {kLogFolderEdit, 1},
    {kBrowseLogFolderButton, 1},
};

}  // namespace

// CPage keeps only a reference to its template, so the static kTemplate, which outlives every
// page, is passed.
COptionsPage::COptionsPage() : CPage(kTemplate) {}

QCheckBox* COptionsPage::LogCheck() const { return ui::GetDlgItemAs<QCheckBox>(this, kLogCheck); }

QLineEdit* COptionsPage::LogFolderEdit() const { return ui::GetDlgItemAs<QLineEdit>(this, kLogFolderEdit); }

bool COptionsPage::OnInitDialog() {
    SetWhiteBackground({kAfterRunGroup, kExistingFilesGroup, kProcessGroup, kLogCheck});
    // The check box stands on the top line of its group box and hides it behind its text: it
    // fills its own background, with the page's white (a button's own role is the grey face).
    QCheckBox* check = LogCheck();
    check->setBackgroundRole(QPalette::Window);
    check->setAutoFillBackground(true);
    // Connected to clicked rather than toggled, so setChecked in UpdateData(false) does not run
    // OnLogCheck; only a user's click does.
    connect(check, &QCheckBox::clicked, this, &COptionsPage::OnLogCheck);
    connect(ui::GetDlgItemAs<QPushButton>(this, kBrowseLogFolderButton), &QPushButton::clicked, this,
            &COptionsPage::OnBrowseLogFolder);
    ApplyLayout();
    // OnInitDialog runs inside Create while the page is hidden, so this first load does not come
    // from OnShowWindow; the first showing loads a second time.
    LoadOptions();
    return true;
}

void COptionsPage::ApplyLayout() { ui::RescaleDialog(this, QSize(593, 452), kLayout); }

void COptionsPage::OnShowWindow(bool show) {
    // Every hiding writes the controls to the settings file and every showing reads it afresh, so
    // the page shows whatever the file holds at that moment.
    if (show) LoadOptions();
    else SaveOptions();
}

// A last save for the case where the page is still shown when the main window ends; a hidden page
// already saved when it was hidden.
void COptionsPage::OnDestroy() { SaveOptions(); }

void COptionsPage::LoadOptions() {
    const Settings settings = OpenSettings();
    // With a key missing, the defaults apply: after-run index 0, existing-file index 2, priority
    // index 2, and log off.
    after_ = settings.GetInt("after", 0);
    exists_ = settings.GetInt("exists", 2);
    priority_ = settings.GetInt("优先", 2);
    log_ = settings.GetInt("log", 0);
    std::string folder = settings.GetText("logpath", "", kLogFolderChars);
    // An empty or missing logpath shows the folder of Settings.ini; for example,
    // /data/app/Settings.ini gives /data/app/.
    if (folder.empty()) folder = DefaultLogFolderOf(theApp.settingsPath);
    LogFolderEdit()->setText(QString::fromStdString(folder));
    // Only enabled here; the check box's handler keeps them in step afterwards.
    if (log_ == 1) {
        LogFolderEdit()->setEnabled(true);
        ui::GetDlgItem(this, kBrowseLogFolderButton)->setEnabled(true);
    }
    // Comes after the reads, so the combos and the check box show the values just loaded.
    UpdateData(false);
}

void COptionsPage::SaveOptions() {
    // Takes the controls first, so the saved values are the user's current choices rather than the
    // fields from the last load.
    UpdateData(true);
    const Settings settings = OpenSettings();
    settings.SetInt("after", after_);
    settings.SetInt("exists", exists_);
    settings.SetInt("优先", priority_);
    settings.SetInt("log", log_);
    const QString folder = LogFolderEdit()->text();
    // Cut to the same 255-character limit that LoadOptions reads the key with.
    settings.SetText("logpath", fs::CutChars(folder.toStdString(), kLogFolderChars));
}

void COptionsPage::UpdateData(bool save) {
    auto* after = ui::GetDlgItemAs<QComboBox>(this, kAfterRunCombo);
    auto* exists = ui::GetDlgItemAs<QComboBox>(this, kExistingFilesCombo);
    auto* priority = ui::GetDlgItemAs<QComboBox>(this, kPriorityCombo);
    QCheckBox* log = LogCheck();
    if (save) {
        // currentIndex is -1 for a box with no selection, and that -1 is stored; for example, a
        // stored "after" of 9 loads as -1 and saves back as -1.
        after_ = after->currentIndex();
        exists_ = exists->currentIndex();
        priority_ = priority->currentIndex();
        log_ = log->isChecked() ? 1 : 0;
    } else {
        // An index outside the list leaves the box without a selection (-1).
        after->setCurrentIndex(after_ >= 0 && after_ < after->count() ? after_ : -1);
        exists->setCurrentIndex(exists_ >= 0 && exists_ < exists->count() ? exists_ : -1);
        priority->setCurrentIndex(priority_ >= 0 && priority_ < priority->count() ? priority_ : -1);
        // Any non-zero log_ checks the box, and the next save writes it back as 1.
        log->setChecked(log_ != 0);
    }
}

void COptionsPage::OnLogCheck() {
    // Takes the combos' current indexes into the fields as well, not just the check state.
    UpdateData(true);
    const bool on = log_ != 0;
    LogFolderEdit()->setEnabled(on);
    ui::GetDlgItem(this, kBrowseLogFolderButton)->setEnabled(on);
}

bool COptionsPage::SetLogFolder(const QString& folder) {
    // An empty result, as from a cancelled browse, leaves the box unchanged.
    if (folder.isEmpty()) return false;
    // Cutting a longer folder would log into another one.
    if (fs::CharCount(folder.toStdString()) > kLogFolderChars) return false;
    LogFolderEdit()->setText(folder);
    return true;
}

void COptionsPage::OnBrowseLogFolder() {
    const QString folder =
        ui::GetExistingFolder(this, QStringLiteral("选择日志文件夹"), QString::fromStdString(fs::HomeFolder()));
    // The result is dropped: a refused folder simply leaves the box as it was.
    SetLogFolder(folder);
}

}  // namespace vc
