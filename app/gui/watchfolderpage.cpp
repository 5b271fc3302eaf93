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
#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "fsutil.h"
#include "themedimagebutton.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/scalecontrol.h"
#include "ui/uibridge.h"

namespace vc {
namespace {

using ui::DlgKind;

constexpr uint32_t kTab = ui::WS_TABSTOP;
constexpr uint32_t kCheck = ui::BS_AUTOCHECKBOX | kTab;

const ui::DlgItem kItems[] = {
    {1023, DlgKind::GroupBox, "输入", {10, 5, 375, 62}},
    {1120, DlgKind::Static, "输入文件夹：", {20, 20, 48, 10}},
    {1144, DlgKind::Edit, "", {70, 18, 220, 12}, ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {1153, DlgKind::PushButton, "浏览", {295, 18, 40, 12}, kTab},
    {1154, DlgKind::PushButton, "...", {340, 18, 35, 12}, kTab},
    {1145, DlgKind::CheckBox, "包含子文件夹", {70, 36, 150, 10}, kCheck},
    {1146, DlgKind::CheckBox, "成功时删除源文件", {70, 50, 150, 10}, kCheck},
    {1066, DlgKind::GroupBox, "输出", {10, 72, 375, 62}},
    {1122, DlgKind::Static, "输出文件夹：", {20, 87, 48, 10}},
    {1147, DlgKind::Edit, "", {70, 85, 220, 12}, ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {1155, DlgKind::PushButton, "浏览", {295, 85, 40, 12}, kTab},
    {1156, DlgKind::PushButton, "...", {340, 85, 35, 12}, kTab},
    {1107, DlgKind::CheckBox, "为每个PDF创建文件夹", {70, 103, 150, 10}, kCheck},
    {1135, DlgKind::CheckBox, "保持原始子文件夹", {70, 117, 150, 10}, kCheck},
    {1024, DlgKind::GroupBox, "设置", {10, 139, 250, 62}},
    {1149, DlgKind::CheckBox, "开机启动", {20, 152, 110, 10}, kCheck},
    {1150, DlgKind::CheckBox, "下次自动运行", {20, 166, 110, 10}, kCheck},
    {1111, DlgKind::CheckBox, "监视间隔", {20, 181, 55, 10}, kCheck},
    {1161, DlgKind::Edit, "", {78, 180, 28, 12}, ui::ES_NUMBER | ui::ES_RIGHT | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {1123, DlgKind::Static, "秒", {110, 182, 15, 10}},
    {1048, DlgKind::GroupBox, "默认设置", {265, 139, 120, 62}},
    {1106, DlgKind::PushButton, "设置", {285, 163, 80, 14}, kTab},
    {1065, DlgKind::GroupBox, "状态", {10, 206, 300, 62}},
    {1112, DlgKind::Static, "", {20, 220, 280, 40}, ui::SS_LEFT},
    {1159, DlgKind::PushButton, "开始", {315, 211, 70, 57}, kTab},
};
const ui::DlgTemplate kTemplate{189, "", 396, 276, kItems};

// Moved and sized (1), or only moved (0), in this order.
const ui::ScaleEntry kLayout[] = {
    {1023, 1}, {1024, 1}, {1048, 1}, {1065, 1}, {1066, 1}, {1120, 0}, {1122, 0}, {1123, 0},
    {1144, 1}, {1153, 1}, {1154, 1}, {1145, 1}, {1146, 1}, {1147, 1}, {1155, 1}, {1156, 1},
    {1107, 1}, {1135, 1}, {1149, 1}, {1150, 1}, {1111, 1}, {1161, 1}, {1106, 1}, {1112, 1}, {1159, 1},
};

const QString kTitle = QStringLiteral("Vellumcast");

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The running program's own file.
std::string ProgramPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

// The run's view of the page: every call from the worker runs on the interface thread.
class CWatchFolderPage::RunView : public IWatchView, public IBusyReport, public IAskSaveAs {
public:
    explicit RunView(CWatchFolderPage* page) : page_(page) {}

    void SetStatusLine(const std::string& line) override {
        ui::UiCall(page_, [this, line] { page_->SetStatusText(line); });
    }
    void ReportBusy(bool busy) override {
        ui::UiCall(page_, [this, busy] { page_->EnableWatchControls(!busy); });
    }
    std::optional<std::string> AskSaveAs(const std::string& filter, const std::string& title) override {
        return ui::UiCall(page_, [&] { return page_->AskSaveAsFile(filter, title); });
    }

private:
    CWatchFolderPage* page_;
};

std::span<const CWatchFolderPage::Box> CWatchFolderPage::Boxes() {
    static const Box boxes[] = {
        {1135, &CWatchFolderPage::keepSubfolders_, "keepsub"}, {1145, &CWatchFolderPage::subdir_, "subdir"},
        {1146, &CWatchFolderPage::deleteSource_, "del_success"}, {1150, &CWatchFolderPage::autorun_, "autorun"},
        {1149, &CWatchFolderPage::winstart_, "winstart"},       {1111, &CWatchFolderPage::intervalMode_, "runsec"},
        {1107, &CWatchFolderPage::folderPerPdf_, "doto"},
    };
    return boxes;
}

CWatchFolderPage::CWatchFolderPage() : CPage(kTemplate), view_(std::make_unique<RunView>(this)) {}

CWatchFolderPage::~CWatchFolderPage() {
    if (run_) {
        run_->RequestStop();
        run_->Join();
    }
}

bool CWatchFolderPage::IsRunning() const { return run_ && run_->WorkerActive(); }

void CWatchFolderPage::JoinRun() {
    if (run_) run_->Join();
}

QWidget* CWatchFolderPage::CreateControl(const ui::DlgItem& row, QWidget* parent) {
    if (row.id == 1159) return new CThemedImageButton(parent);
    return nullptr;
}

CThemedImageButton* CWatchFolderPage::StartButton() const { return ui::GetDlgItemAs<CThemedImageButton>(this, 1159); }

bool CWatchFolderPage::OnInitDialog() {
    ApplyLayout();
    StartButton()->PreSubclassWindow();
    auto button = [this](int id) { return ui::GetDlgItemAs<QPushButton>(this, id); };
    connect(button(1153), &QPushButton::clicked, this, &CWatchFolderPage::OnBrowseInput);
    connect(button(1155), &QPushButton::clicked, this, &CWatchFolderPage::OnBrowseOutput);
    connect(button(1154), &QPushButton::clicked, this, &CWatchFolderPage::OnOpenInput);
    connect(button(1156), &QPushButton::clicked, this, &CWatchFolderPage::OnOpenOutput);
    connect(button(1106), &QPushButton::clicked, this, &CWatchFolderPage::OnSettings);
    connect(button(1159), &QPushButton::clicked, this, &CWatchFolderPage::OnStartStop);
    connect(ui::GetDlgItemAs<QCheckBox>(this, 1149), &QCheckBox::clicked, this, &CWatchFolderPage::OnStartWithWindows);
    connect(ui::GetDlgItemAs<QCheckBox>(this, 1111), &QCheckBox::clicked, this, &CWatchFolderPage::OnIntervalCheck);
    SetWhiteBackground({1023, 1024, 1048, 1145, 1146, 1107, 1149, 1150, 1111, 1065, 1066, 1135});
    ui::GetDlgItemAs<QLabel>(this, 1112)->setTextFormat(Qt::PlainText);
    return true;
}

void CWatchFolderPage::ApplyLayout() { ui::RescaleDialog(this, QSize(593, 452), kLayout); }

void CWatchFolderPage::OnShowWindow(bool show) {
    if (show) {
        const bool first = !shownOnce_;
        if (first) {
            shownOnce_ = true;
            InitOnFirstShow();
        }
        Settings settings = OpenSettings();
        logOn_ = settings.GetInt("log");
        logFolder_ = settings.GetText("logpath");
        LoadJobDefaults();
        UpdateData(false);
        SetStatusText("");
        // After the reads above, so that the run starts with the defaults just loaded.
        if (first && autorun_ == 1) OnStartStop();
    } else if (shownOnce_) {
        SaveWatchSettings();
    }
}

void CWatchFolderPage::OnDestroy() {
    if (shownOnce_) SaveWatchSettings();
}

void CWatchFolderPage::InitOnFirstShow() {
    CThemedImageButton* start = StartButton();
    start->SetThemeLib(&themeLib_);
    start->LoadIcons(141, 0);
    start->SetImageAlign(CImageButton::kAlignAbove, true);
    LoadWatchSettings();
}

void CWatchFolderPage::LoadWatchSettings() {
    Settings settings = OpenSettings();
    for (const Box& box : Boxes()) this->*box.field = settings.GetInt(box.key);
    auto* seconds = ui::GetDlgItemAs<QLineEdit>(this, 1161);
    seconds->setText(Q(settings.GetText("second")));
    const std::string input = settings.GetText("input");
    ui::GetDlgItemAs<QLineEdit>(this, 1144)->setText(Q(input));
    CPathUtil().CreateFolderChain(input);
    const std::string output = settings.GetText("doutput");
    ui::GetDlgItemAs<QLineEdit>(this, 1147)->setText(Q(output));
    CPathUtil().CreateFolderChain(output);
    seconds->setMaxLength(3);
    seconds->setEnabled(intervalMode_ == 1);
}

void CWatchFolderPage::SaveWatchSettings() {
    UpdateData(true);
    Settings settings = OpenSettings();
    settings.SetText("input", vc::fs::CutChars(S(ui::GetDlgItemAs<QLineEdit>(this, 1144)->text()), kTextChars));
    settings.SetText("doutput", vc::fs::CutChars(S(ui::GetDlgItemAs<QLineEdit>(this, 1147)->text()), kTextChars));
    for (const Box& box : Boxes()) settings.SetInt(box.key, this->*box.field);
    settings.SetText("second", S(ui::GetDlgItemAs<QLineEdit>(this, 1161)->text()));
}

void CWatchFolderPage::LoadJobDefaults() {
    defaults_ = vc::LoadJobDefaults(OpenSettings(), theApp.editionCode, JobLoader::WatchFolder);
}

void CWatchFolderPage::UpdateData(bool save) {
    for (const Box& box : Boxes()) {
        auto* check = ui::GetDlgItemAs<QCheckBox>(this, box.id);
        if (save) this->*box.field = check->isChecked() ? 1 : 0;
        else check->setChecked(this->*box.field != 0);
    }
}

void CWatchFolderPage::SetStatusText(const std::string& line) {
    auto* status = ui::GetDlgItemAs<QLabel>(this, 1112);
    status->setText(Q(line));
    status->repaint();
}

void CWatchFolderPage::OnBrowseInput() { BrowseFolderInto(1144, QStringLiteral("选择输入文件夹:")); }

void CWatchFolderPage::OnBrowseOutput() { BrowseFolderInto(1147, QStringLiteral("请选择目标文件夹:")); }

void CWatchFolderPage::OnOpenInput() { OpenFolderIn(1144); }

void CWatchFolderPage::OnOpenOutput() { OpenFolderIn(1147); }

void CWatchFolderPage::OnSettings() {
    CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(defaults_, "默认设置", 0);
    if (dlg.DoModal() != QDialog::Accepted) return;
    LoadJobDefaults();
    OpenSettings().SetText("isSet", "1");
}

void CWatchFolderPage::OnStartWithWindows() {
    UpdateData(true);
    // Errors are not reported; the key "winstart" is written with the other page keys.
    if (winstart_) vc::fs::WriteAutostartEntry(ProgramPath());
    else vc::fs::RemoveAutostartEntry();
}

void CWatchFolderPage::OnIntervalCheck() {
    UpdateData(true);
    ui::GetDlgItem(this, 1161)->setEnabled(intervalMode_ == 1);
}

bool CWatchFolderPage::ValidateFolders() {
    const std::string input = vc::fs::CutChars(S(ui::GetDlgItemAs<QLineEdit>(this, 1144)->text()), kTextChars);
    if (input.empty() || !CPathUtil().FolderExists(input)) {
        ui::AppMessageBox::Show(this, QStringLiteral("您必须选择一个文件夹进行监视。"), kTitle, QMessageBox::Critical,
                                QMessageBox::Ok);
        return false;
    }
    inputRoot_ = input;
    const std::string output = vc::fs::CutChars(S(ui::GetDlgItemAs<QLineEdit>(this, 1147)->text()), kTextChars);
    if (output.empty() || !CPathUtil().FolderExists(output)) {
        ui::AppMessageBox::Show(this, QStringLiteral("您必须选择保存图像文件的输出文件夹。"), kTitle,
                                QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    outputRoot_ = output;
    return true;
}

void CWatchFolderPage::EnableWatchControls(bool enable) {
    for (int id : {1153, 1155, 1145, 1146, 1135, 1107, 1149, 1150}) ui::GetDlgItem(this, id)->setEnabled(enable);
    if (intervalMode_ == 1) ui::GetDlgItem(this, 1161)->setEnabled(enable);
    for (int id : {1106, 1111}) ui::GetDlgItem(this, id)->setEnabled(enable);
    CThemedImageButton* start = StartButton();
    start->LoadIcons(enable ? 141 : 146, 0);
    start->setText(enable ? QStringLiteral("开始") : QStringLiteral("停止"));
    if (enable) start->setEnabled(true);
    SendConvertBusy(enable ? 0 : 1);
}

void CWatchFolderPage::OnStartStop() {
    UpdateData(true);
    if (run_ && run_->Running()) {
        // The button stays disabled until the worker has ended.
        ui::GetDlgItem(this, 1159)->setEnabled(false);
        run_->RequestStop();
        return;
    }
    if (IsRunning()) return;  // the last worker is still ending
    if (!ValidateFolders()) {
        SendConvertBusy(0);
        return;
    }
    if (!runSettings_) runSettings_ = std::make_unique<Settings>(theApp.settingsPath);
    ISystemActions& actions = SystemActions();
    run_ = std::make_unique<WatchRun>(WatchRunServices{engine_, *view_, *view_, actions, *runSettings_, view_.get()});

    const WatchBoxes boxes{subdir_ == 1, deleteSource_ == 1, folderPerPdf_ == 1, intervalMode_ == 1, keepSubfolders_ == 1};
    WatchSetup setup = MakeWatchSetup(inputRoot_, outputRoot_, boxes, S(ui::GetDlgItemAs<QLineEdit>(this, 1161)->text()),
                                      runSettings_->GetInt("exists"), defaults_, theApp.editionCode);
    setup.logOn = logOn_ == 1;
    setup.logFolder = logFolder_;
    setup.defaultLogFolder = DefaultLogFolderOf(theApp.settingsPath);
    run_->Start(setup);
}

}  // namespace vc
