/*
 * Builds the watched-folder page from a fixed control template, keeps its seven check boxes, two
 * folder edits and interval text in the settings store, and starts or stops a WatchRun through the
 * RunHarness. Boxes() ties each check box to an int member and a settings key, so UpdateData,
 * LoadWatchSettings and SaveWatchSettings all walk one table. On the first show the page loads its
 * stored values; on every show it reloads log settings and job defaults and pushes the members
 * into the boxes; a hide or destroy after a first show saves them back. The harness reports busy
 * changes to EnableWatchControls and status lines to SetStatusText, and a new start is refused
 * while the last worker is still ending.
 */
#include "watchfolderpage.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <system_error>

#include "autostart.h"
#include "buttonicons.h"
#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "fsutil.h"
#include "themedimagebutton.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/scalecontrol.h"

namespace vc {
namespace {

using ui::DlgKind;
using enum CWatchFolderPage::Control;

constexpr uint32_t kTab = ui::WS_TABSTOP;
constexpr uint32_t kCheck = ui::BS_AUTOCHECKBOX | kTab;

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    {kInputGroup, DlgKind::GroupBox, "输入", {10, 5, 375, 62}},
    {kInputFolderLabel, DlgKind::Static, "输入文件夹：", {20, 20, 48, 10}},
    {kInputFolderEdit, DlgKind::Edit, "", {70, 18, 220, 12}, ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {kBrowseInputButton, DlgKind::PushButton, "浏览", {295, 18, 40, 12}, kTab},
    {kOpenInputButton, DlgKind::PushButton, "...", {340, 18, 35, 12}, kTab},
    {kIncludeSubfoldersCheck, DlgKind::CheckBox, "包含子文件夹", {70, 36, 150, 10}, kCheck},
    {kDeleteSourceCheck, DlgKind::CheckBox, "成功时删除源文件", {70, 50, 150, 10}, kCheck},
    {kOutputGroup, DlgKind::GroupBox, "输出", {10, 72, 375, 62}},
    {kOutputFolderLabel, DlgKind::Static, "输出文件夹：", {20, 87, 48, 10}},
    {kOutputFolderEdit, DlgKind::Edit, "", {70, 85, 220, 12}, ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {kBrowseOutputButton, DlgKind::PushButton, "浏览", {295, 85, 40, 12}, kTab},
    {kOpenOutputButton, DlgKind::PushButton, "...", {340, 85, 35, 12}, kTab},
    {kFolderPerPdfCheck, DlgKind::CheckBox, "为每个PDF创建文件夹", {70, 103, 150, 10}, kCheck},
    {kKeepSubfoldersCheck, DlgKind::CheckBox, "保持原始子文件夹", {70, 117, 150, 10}, kCheck},
    {kSettingsGroup, DlgKind::GroupBox, "设置", {10, 139, 250, 62}},
    {kStartWithSessionCheck, DlgKind::CheckBox, "开机启动", {20, 152, 110, 10}, kCheck},
    {kAutorunCheck, DlgKind::CheckBox, "下次自动运行", {20, 166, 110, 10}, kCheck},
    {kIntervalCheck, DlgKind::CheckBox, "监视间隔", {20, 181, 55, 10}, kCheck},
    {kIntervalSecondsEdit, DlgKind::Edit, "", {78, 180, 28, 12}, ui::ES_NUMBER | ui::ES_RIGHT | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {kSecondsLabel, DlgKind::Static, "秒", {110, 182, 15, 10}},
    {kDefaultsGroup, DlgKind::GroupBox, "默认设置", {265, 139, 120, 62}},
    {kSettingsButton, DlgKind::PushButton, "设置", {285, 163, 80, 14}, kTab},
    {kStatusGroup, DlgKind::GroupBox, "状态", {10, 206, 300, 62}},
    {kStatusText, DlgKind::Static, "", {20, 220, 280, 40}, ui::SS_LEFT},
    {kStartStopButton, DlgKind::PushButton, "开始", {315, 211, 70, 57}, kTab},
};
// clang-format on
const ui::DlgTemplate kTemplate{189, "", 396, 276, kItems};

// Moved and sized (1), or only moved (0), in this order.
const ui::ScaleEntry kLayout[] = {
    {kInputGroup, 1},        {kSettingsGroup, 1},       {kDefaultsGroup, 1},         {kStatusGroup, 1},
    {kOutputGroup, 1},       {kInputFolderLabel, 0},    {kOutputFolderLabel, 0},     {kSecondsLabel, 0},
    {kInputFolderEdit, 1},   {kBrowseInputButton, 1},   {kOpenInputButton, 1},       {kIncludeSubfoldersCheck, 1},
    {kDeleteSourceCheck, 1}, {kOutputFolderEdit, 1},    {kBrowseOutputButton, 1},    {kOpenOutputButton, 1},
    {kFolderPerPdfCheck, 1}, {kKeepSubfoldersCheck, 1}, {kStartWithSessionCheck, 1}, {kAutorunCheck, 1},
    {kIntervalCheck, 1},     {kIntervalSecondsEdit, 1}, {kSettingsButton, 1},        {kStatusText, 1},
    {kStartStopButton, 1},
};

// What a run locks: the folder choices, the boxes and the settings button.
constexpr int kLockedWhileWatching[] = {kBrowseInputButton,     kBrowseOutputButton,  kIncludeSubfoldersCheck,
                                        kDeleteSourceCheck,     kKeepSubfoldersCheck, kFolderPerPdfCheck,
                                        kStartWithSessionCheck, kAutorunCheck};

// Caption of the error boxes that ValidateFolders shows.
const QString kTitle = QStringLiteral("Vellumcast");

// Both helpers go through UTF-8, the encoding QString::fromStdString and toStdString use, so
// folder names with non-ASCII characters survive the trip between the settings store and the
// edits.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The running program's own file.
std::string ProgramPath() {
    // On any error ec is set and read_symlink returns an empty path, so the result is an empty
    // string rather than an exception.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

// A function-local static table, built once, of pointer-to-member entries; each reader or writer
// applies this->*field per row, so a new box needs a row here, an int member and a template row
// with kCheck.
std::span<const CWatchFolderPage::Box> CWatchFolderPage::Boxes() {
    static const Box boxes[] = {
        {kKeepSubfoldersCheck, &CWatchFolderPage::keepSubfolders_, "keepsub"},
        {kIncludeSubfoldersCheck, &CWatchFolderPage::subdir_, "subdir"},
        {kDeleteSourceCheck, &CWatchFolderPage::deleteSource_, "del_success"},
        {kAutorunCheck, &CWatchFolderPage::autorun_, "autorun"},
        {kStartWithSessionCheck, &CWatchFolderPage::winstart_, "winstart"},
        {kIntervalCheck, &CWatchFolderPage::intervalMode_, "runsec"},
        {kFolderPerPdfCheck, &CWatchFolderPage::folderPerPdf_, "doto"},
    };
    return boxes;
}

// The harness gets two callbacks: busy(true) locks the controls through
// EnableWatchControls(false), busy(false) unlocks them, and each status line goes to the status
// label.
CWatchFolderPage::CWatchFolderPage()
    : CPage(kTemplate),
      harness_(*this, {.busy = [this](bool busy) { EnableWatchControls(!busy); },
                       .statusLine = [this](const std::string& line) { SetStatusText(line); }}) {}

// The run, or null when none was started, is handed to the harness to stop and join while both
// still exist; members are destroyed in reverse order of declaration, run_ before harness_.
CWatchFolderPage::~CWatchFolderPage() { harness_.StopAndJoin(run_.get()); }

// With no run started yet only the harness is asked; otherwise a worker that is still active also
// counts as running.
bool CWatchFolderPage::IsRunning() const { return harness_.Busy() || (run_ && run_->WorkerActive()); }

// Does nothing before the first start.
void CWatchFolderPage::JoinRun() {
    if (run_) run_->Join();
}

// Only the Start/Stop row becomes a CThemedImageButton, which InitOnFirstShow later gives theme
// icons; every other row gets nullptr here.
QWidget* CWatchFolderPage::CreateControl(const ui::DlgItem& row, QWidget* parent) {
    if (row.id == kStartStopButton) return new CThemedImageButton(parent);
    return nullptr;
}

CThemedImageButton* CWatchFolderPage::StartButton() const {
    return ui::GetDlgItemAs<CThemedImageButton>(this, kStartStopButton);
}

QLineEdit* CWatchFolderPage::InputFolderEdit() const { return ui::GetDlgItemAs<QLineEdit>(this, kInputFolderEdit); }

QLineEdit* CWatchFolderPage::OutputFolderEdit() const { return ui::GetDlgItemAs<QLineEdit>(this, kOutputFolderEdit); }

QLineEdit* CWatchFolderPage::IntervalSecondsEdit() const {
    return ui::GetDlgItemAs<QLineEdit>(this, kIntervalSecondsEdit);
}

QLabel* CWatchFolderPage::StatusText() const { return ui::GetDlgItemAs<QLabel>(this, kStatusText); }

// Lays out the controls, wires each button and the two active check boxes to its slot, and sets
// the status label to plain text so a status line containing '<' or other markup characters, such
// as a file name, is shown literally.
bool CWatchFolderPage::OnInitDialog() {
    ApplyLayout();
    StartButton()->PreSubclassWindow();
    auto button = [this](Control id) { return ui::GetDlgItemAs<QPushButton>(this, id); };
    connect(button(kBrowseInputButton), &QPushButton::clicked, this, &CWatchFolderPage::OnBrowseInput);
    connect(button(kBrowseOutputButton), &QPushButton::clicked, this, &CWatchFolderPage::OnBrowseOutput);
    connect(button(kOpenInputButton), &QPushButton::clicked, this, &CWatchFolderPage::OnOpenInput);
    connect(button(kOpenOutputButton), &QPushButton::clicked, this, &CWatchFolderPage::OnOpenOutput);
    connect(button(kSettingsButton), &QPushButton::clicked, this, &CWatchFolderPage::OnSettings);
    connect(button(kStartStopButton), &QPushButton::clicked, this, &CWatchFolderPage::OnStartStop);
    // The clicked signal fires only for user clicks, not for setChecked, so UpdateData(false)
    // never writes autostart entries or toggles the seconds edit.
    connect(ui::GetDlgItemAs<QCheckBox>(this, kStartWithSessionCheck), &QCheckBox::clicked, this,
            &CWatchFolderPage::OnStartWithWindows);
    connect(ui::GetDlgItemAs<QCheckBox>(this, kIntervalCheck), &QCheckBox::clicked, this,
            &CWatchFolderPage::OnIntervalCheck);
    SetWhiteBackground({kInputGroup, kSettingsGroup, kDefaultsGroup, kIncludeSubfoldersCheck, kDeleteSourceCheck,
                        kFolderPerPdfCheck, kStartWithSessionCheck, kAutorunCheck, kIntervalCheck, kStatusGroup,
                        kOutputGroup, kKeepSubfoldersCheck});
    StatusText()->setTextFormat(Qt::PlainText);
    return true;
}

void CWatchFolderPage::ApplyLayout() { ui::RescaleDialog(this, QSize(593, 452), kLayout); }

// A hide saves only after a first show, so a page that was never shown never overwrites stored
// settings with its zeroed members.
void CWatchFolderPage::OnShowWindow(bool show) {
    if (show) {
        // Kept in a local because shownOnce_ is set before InitOnFirstShow, and the autorun test
        // below must still know this is the first show.
        const bool first = !shownOnce_;
        if (first) {
            shownOnce_ = true;
            InitOnFirstShow();
        }
        // Log settings and job defaults are reread on every show, since the settings dialog may
        // have changed them; the boxes are then set from the members and the status line cleared.
        harness_.ReadLogSettings(OpenSettings());
        LoadJobDefaults();
        UpdateData(false);
        SetStatusText("");
        // After the reads above, so that the run starts with the defaults just loaded.
        if (first && autorun_ == 1) OnStartStop();
    } else if (shownOnce_) {
        SaveWatchSettings();
    }
}

// Same guard as a hide: destroying a page that was never shown leaves the stored settings
// untouched.
void CWatchFolderPage::OnDestroy() {
    if (shownOnce_) SaveWatchSettings();
}

// The theme library is set on the start button before its icons are loaded, and the stored values
// are read once, only here.
void CWatchFolderPage::InitOnFirstShow() {
    CThemedImageButton* start = StartButton();
    start->SetThemeLib(&themeLib_);
    start->LoadIcons(kIconStart, 0);
    start->SetImageAlign(CImageButton::kAlignAbove, true);
    LoadWatchSettings();
}

// Reads each box key into its member (the boxes themselves are set afterwards by UpdateData(false)
// in OnShowWindow), then the interval text and both folders; each stored folder is created with
// its parent chain at load time, before any validation.
void CWatchFolderPage::LoadWatchSettings() {
    Settings settings = OpenSettings();
    for (const Box& box : Boxes()) this->*box.field = settings.GetInt(box.key);
    QLineEdit* seconds = IntervalSecondsEdit();
    seconds->setText(Q(settings.GetText("second")));
    const std::string input = settings.GetText("input");
    InputFolderEdit()->setText(Q(input));
    CPathUtil().CreateFolderChain(input);
    const std::string output = settings.GetText("doutput");
    OutputFolderEdit()->setText(Q(output));
    CPathUtil().CreateFolderChain(output);
    // The seconds edit takes at most three characters and is enabled only in interval mode.
    seconds->setMaxLength(3);
    seconds->setEnabled(intervalMode_ == 1);
}

// The boxes are pulled into the members first so the saved ints match the screen; folder texts are
// cut to kTextChars before saving, while the interval text is saved as typed.
void CWatchFolderPage::SaveWatchSettings() {
    UpdateData(true);
    Settings settings = OpenSettings();
    settings.SetText("input", vc::fs::CutChars(S(InputFolderEdit()->text()), kTextChars));
    settings.SetText("doutput", vc::fs::CutChars(S(OutputFolderEdit()->text()), kTextChars));
    for (const Box& box : Boxes()) settings.SetInt(box.key, this->*box.field);
    settings.SetText("second", S(IntervalSecondsEdit()->text()));
}

// Loads the watch job's defaults for the application's edition; a run started afterwards gets them
// through MakeWatchSetup.
void CWatchFolderPage::LoadJobDefaults() {
    defaults_ = vc::LoadJobDefaults(OpenSettings(), theApp.editionCode, JobLoader::WatchFolder);
}

// With save true each box's checked state is written to its member as 1 or 0; with save false each
// box is checked when its member is nonzero.
void CWatchFolderPage::UpdateData(bool save) {
    for (const Box& box : Boxes()) {
        auto* check = ui::GetDlgItemAs<QCheckBox>(this, box.id);
        if (save) this->*box.field = check->isChecked() ? 1 : 0;
        else check->setChecked(this->*box.field != 0);
    }
}

// repaint() paints at once instead of queuing an update, so the line appears even while the caller
// keeps the event loop busy.
void CWatchFolderPage::SetStatusText(const std::string& line) {
    QLabel* status = StatusText();
    status->setText(Q(line));
    status->repaint();
}

void CWatchFolderPage::OnBrowseInput() { BrowseFolderInto(kInputFolderEdit, QStringLiteral("选择输入文件夹:")); }

void CWatchFolderPage::OnBrowseOutput() { BrowseFolderInto(kOutputFolderEdit, QStringLiteral("请选择目标文件夹:")); }

void CWatchFolderPage::OnOpenInput() { OpenFolderIn(kInputFolderEdit); }

void CWatchFolderPage::OnOpenOutput() { OpenFolderIn(kOutputFolderEdit); }

// defaults_ is handed to the dialog as its edit target; only on Accepted are the defaults reread
// from settings and "isSet" written, and any other result does nothing further.
void CWatchFolderPage::OnSettings() {
    CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(defaults_, "默认设置", 0);
    if (dlg.DoModal() != QDialog::Accepted) return;
    LoadJobDefaults();
    OpenSettings().SetText("isSet", "1");
}

// The boxes are read first so winstart_ matches the click, then the autostart entry is written for
// this executable's path or removed.
void CWatchFolderPage::OnStartWithWindows() {
    UpdateData(true);
    // Errors are not reported; the key "winstart" is written with the other page keys.
    if (winstart_) vc::fs::WriteAutostartEntry(ProgramPath());
    else vc::fs::RemoveAutostartEntry();
}

// Reads the boxes first so the click just made decides whether the seconds edit is enabled.
void CWatchFolderPage::OnIntervalCheck() {
    UpdateData(true);
    IntervalSecondsEdit()->setEnabled(intervalMode_ == 1);
}

// Each folder must be nonempty and exist after cutting to kTextChars, input first; a failure shows
// an error box and returns false. inputRoot_ is stored as soon as the input passes, so a failing
// output leaves outputRoot_ from the last good check.
bool CWatchFolderPage::ValidateFolders() {
    const std::string input = vc::fs::CutChars(S(InputFolderEdit()->text()), kTextChars);
    if (input.empty() || !CPathUtil().FolderExists(input)) {
        ui::AppMessageBox::Show(this, QStringLiteral("您必须选择一个文件夹进行监视。"), kTitle, QMessageBox::Critical,
                                QMessageBox::Ok);
        return false;
    }
    inputRoot_ = input;
    const std::string output = vc::fs::CutChars(S(OutputFolderEdit()->text()), kTextChars);
    if (output.empty() || !CPathUtil().FolderExists(output)) {
        ui::AppMessageBox::Show(this, QStringLiteral("您必须选择保存图像文件的输出文件夹。"), kTitle,
                                QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    outputRoot_ = output;
    return true;
}

// Called with the inverse of busy. The seconds edit follows only in interval mode, so unlocking
// never enables it while interval mode is off.
void CWatchFolderPage::EnableWatchControls(bool enable) {
    for (int id : kLockedWhileWatching) ui::GetDlgItem(this, id)->setEnabled(enable);
    if (intervalMode_ == 1) IntervalSecondsEdit()->setEnabled(enable);
    for (int id : {kSettingsButton, kIntervalCheck}) ui::GetDlgItem(this, id)->setEnabled(enable);
    // The button gets the stop icon and label while locked but is never disabled here, so a
    // running watch keeps a clickable Stop; it is enabled again only on unlock.
    CThemedImageButton* start = StartButton();
    start->LoadIcons(enable ? kIconStart : kIconStop, 0);
    start->setText(enable ? QStringLiteral("开始") : QStringLiteral("停止"));
    if (enable) start->setEnabled(true);
}

// One button for both actions: while a run is running the click requests a stop and disables the
// button, which EnableWatchControls(true) enables again. Otherwise a still-ending worker makes the
// click do nothing, and failed validation calls SendConvertBusy(0) without starting a run.
void CWatchFolderPage::OnStartStop() {
    UpdateData(true);
    if (run_ && run_->Running()) {
        // The button stays disabled until the worker has ended.
        StartButton()->setEnabled(false);
        run_->RequestStop();
        return;
    }
    if (IsRunning()) return;  // the last worker is still ending
    if (!ValidateFolders()) {
        SendConvertBusy(0);
        return;
    }
    // The new WatchRun replaces the old one, which IsRunning has just shown to be finished, and
    // takes its services from the harness.
    run_ = std::make_unique<WatchRun>(harness_.ServicesOfRun<WatchRunServices>());

    // Members are compared with 1, so only a value of exactly 1 turns an option on; the interval
    // text goes to MakeWatchSetup as typed.
    const WatchBoxes boxes{subdir_ == 1, deleteSource_ == 1, folderPerPdf_ == 1, intervalMode_ == 1,
                           keepSubfolders_ == 1};
    WatchSetup setup = MakeWatchSetup(inputRoot_, outputRoot_, boxes, S(IntervalSecondsEdit()->text()),
                                      harness_.ExistsPolicy(), defaults_, theApp.editionCode);
    harness_.TakeLogSettings(setup);
    run_->Start(setup);
}

}  // namespace vc
