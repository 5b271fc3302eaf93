/*
 * Keeps a list of PDF files, where row i of the tree widget always pairs with record rows_[i], and
 * runs their conversion. Files arrive through the file dialog, the folder picker or a drop, and
 * each one passes through AddFile, which builds its record from defaults_. The default-settings
 * dialog edits either defaults_, which is then reapplied to every row, or the selected rows, which
 * receive theApp.jobEdit. Convert hands rows_ and the harness's services to a new FileListRun; the
 * harness callbacks then report back busy state, row status, selection and processed counts. The
 * output mode, folder and per-PDF flag are loaded on the first show and saved on each hide and on
 * destroy.
 */
#include "filelistpage.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>

#include "buttonicons.h"
#include "converterapp.h"
#include "defaultsettingsdlg.h"
#include "filelistrows.h"
#include "folderpicker.h"
#include "fsutil.h"
#include "namepattern.h"
#include "progresslistctrl.h"
#include "themedimagebutton.h"
#include "ui/filedialog.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/scalecontrol.h"
#include "userdirs.h"
#include "visualstylelib.h"

namespace vc {
namespace {

using ui::DlgKind;
using enum CFileListPage::Control;

// Shorthand for the tab-stop style shared by most rows of the template.
constexpr uint32_t kTab = ui::WS_TABSTOP;

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    {kFileList, DlgKind::ListView, "", {10, 10, 310, 200}, ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS | ui::WS_BORDER | kTab},
    {kAddFilesButton, DlgKind::PushButton, "添加", {325, 10, 43, 14}, kTab},
    {kRemoveButton, DlgKind::PushButton, "移除", {325, 30, 60, 14}, kTab | ui::WS_DISABLED},
    {kMoveUpButton, DlgKind::PushButton, "向上", {325, 50, 60, 14}, kTab | ui::WS_DISABLED},
    {kMoveDownButton, DlgKind::PushButton, "向下", {325, 70, 60, 14}, kTab | ui::WS_DISABLED},
    {kConvertButton, DlgKind::PushButton, "转换", {325, 175, 60, 35}, kTab | ui::WS_DISABLED},
    {kOutputGroup, DlgKind::GroupBox, "输出文件夹", {95, 215, 290, 60}},
    {kOutputFolderEdit, DlgKind::Edit, "", {105, 247, 215, 12}, ui::ES_READONLY | ui::ES_AUTOHSCROLL | ui::WS_BORDER | kTab},
    {kBrowseOutputButton, DlgKind::PushButton, "...", {325, 247, 24, 12}, kTab},
    {kOpenOutputButton, DlgKind::PushButton, "打开", {350, 247, 30, 12}, kTab},
    {kSaveInSourceRadio, DlgKind::RadioButton, "保存在源文件夹", {105, 225, 124, 10}, ui::BS_AUTORADIOBUTTON | ui::WS_GROUP},
    {kSaveInTargetRadio, DlgKind::RadioButton, "保存在目标文件夹", {105, 235, 134, 10}, ui::BS_AUTORADIOBUTTON},
    {kDefaultsGroup, DlgKind::GroupBox, "默认设置", {10, 215, 80, 60}, ui::WS_GROUP},
    {kSettingsButton, DlgKind::PushButton, "设置", {20, 240, 60, 12}, kTab},
    {kFolderPerPdfCheck, DlgKind::CheckBox, "为每个PDF创建文件夹", {105, 260, 215, 10}, ui::BS_AUTOCHECKBOX | kTab},
    {kListFrame, DlgKind::Static, "", {10, 10, 310, 200}, ui::SS_BLACKFRAME},
    {kEditItemButton, DlgKind::PushButton, "编辑项目", {325, 90, 60, 14}, kTab | ui::WS_DISABLED},
    {kAddFolderButton, DlgKind::PushButton, "...", {370, 10, 16, 14}, kTab},
};
// clang-format on
const ui::DlgTemplate kTemplate{173, "", 396, 276, kItems};

// The controls that ApplyLayout rescales from the 593x452 design size.
const ui::ScaleEntry kLayout[] = {
    {kFileList, 1},          {kAddFilesButton, 1},   {kRemoveButton, 1},       {kMoveUpButton, 1},
    {kMoveDownButton, 1},    {kEditItemButton, 1},   {kConvertButton, 1},      {kDefaultsGroup, 1},
    {kOutputGroup, 1},       {kListFrame, 1},        {kSettingsButton, 1},     {kSaveInSourceRadio, 1},
    {kSaveInTargetRadio, 1}, {kOutputFolderEdit, 1}, {kBrowseOutputButton, 1}, {kOpenOutputButton, 1},
    {kFolderPerPdfCheck, 1},
};

// The buttons that change the list, and the output folder's controls of the target mode.
constexpr int kListButtons[] = {kAddFilesButton, kAddFolderButton,   kRemoveButton,
                                kMoveUpButton,   kMoveDownButton,    kEditItemButton,
                                kSettingsButton, kSaveInSourceRadio, kSaveInTargetRadio};
// Enabled only in target mode, by OnSaveInTarget and EnableListControls; source mode keeps them
// disabled.
constexpr int kTargetFolderControls[] = {kOutputFolderEdit, kBrowseOutputButton, kOpenOutputButton};
// The buttons that act on the selected rows.
constexpr int kItemButtons[] = {kRemoveButton, kMoveUpButton, kMoveDownButton, kEditItemButton};

// The last of the five columns; InitOnFirstShow makes it the progress column, and ShowRowStatus
// and WriteRowTexts write into it.
constexpr int kStatusColumn = 4;
const QString kTitle = QStringLiteral("Vellumcast");

// Conversions between std::string and QString through UTF-8, so the Chinese literals and paths
// keep their characters.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The shell's "open" of a folder or file: a local URL, never a command line.
void OpenLocal(const std::string& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path))); }

}  // namespace

// The four harness callbacks are how a running conversion reaches the page: busy state, one row's
// status text, the row to select, and a row's processed count and type.
CFileListPage::CFileListPage()
    : CPage(kTemplate),
      harness_(*this,
               {.busy = [this](bool busy) { ShowRunBusy(busy); },
                .rowStatus = [this](int row, const std::string& text) { ShowRowStatus(row, text); },
                .selectRow = [this](int row) { SelectRow(row); },
                .rowProcessed = [this](int row, int processed, int type) { TakeRowRecord(row, processed, type); }}) {
    // Without this, dragEnterEvent and dropEvent are never called.
    setAcceptDrops(true);
}

// The run is stopped and its worker joined before the members go, so no callback reaches a
// destroyed page; run_.get() is null when no conversion was ever started.
CFileListPage::~CFileListPage() { harness_.StopAndJoin(run_.get()); }

QTreeWidget* CFileListPage::List() const { return ui::GetDlgItemAs<QTreeWidget>(this, kFileList); }

CThemedImageButton* CFileListPage::ConvertButton() const {
    return ui::GetDlgItemAs<CThemedImageButton>(this, kConvertButton);
}

QLineEdit* CFileListPage::OutputFolderEdit() const { return ui::GetDlgItemAs<QLineEdit>(this, kOutputFolderEdit); }

// The second test stays true after a stop request until the worker ends, which lets OnConvert
// refuse a new run while the old one is still finishing.
bool CFileListPage::IsConverting() const { return harness_.Busy() || (run_ && run_->WorkerActive()); }

// Template hook: the list gets the progress-drawing list class and the six icon buttons get the
// themed class; every other row returns nullptr.
QWidget* CFileListPage::CreateControl(const ui::DlgItem& row, QWidget* parent) {
    switch (row.id) {
        case kFileList: return new CProgressListCtrl(parent);
        case kAddFilesButton:
        case kRemoveButton:
        case kMoveUpButton:
        case kMoveDownButton:
        case kConvertButton:
        case kEditItemButton: return new CThemedImageButton(parent);
        default: return nullptr;
    }
}

bool CFileListPage::OnInitDialog() {
    // PreSubclassWindow runs on each themed button before the layout and the connections below.
    for (int id : {kAddFilesButton, kRemoveButton, kMoveUpButton, kMoveDownButton, kEditItemButton, kConvertButton})
        ui::GetDlgItemAs<CThemedImageButton>(this, id)->PreSubclassWindow();
    ApplyLayout();
    auto button = [this](Control id) { return ui::GetDlgItemAs<QPushButton>(this, id); };
    connect(button(kAddFilesButton), &QPushButton::clicked, this, &CFileListPage::OnAddFiles);
    connect(button(kAddFolderButton), &QPushButton::clicked, this, &CFileListPage::OnAddFolder);
    connect(button(kRemoveButton), &QPushButton::clicked, this, &CFileListPage::OnRemove);
    connect(button(kMoveUpButton), &QPushButton::clicked, this, &CFileListPage::OnMoveUp);
    connect(button(kMoveDownButton), &QPushButton::clicked, this, &CFileListPage::OnMoveDown);
    connect(button(kSettingsButton), &QPushButton::clicked, this, &CFileListPage::OnSettings);
    connect(button(kEditItemButton), &QPushButton::clicked, this, &CFileListPage::OnEditItem);
    connect(button(kBrowseOutputButton), &QPushButton::clicked, this, &CFileListPage::OnBrowseOutput);
    connect(button(kOpenOutputButton), &QPushButton::clicked, this, &CFileListPage::OnOpenOutput);
    connect(button(kConvertButton), &QPushButton::clicked, this, &CFileListPage::OnConvert);
    connect(ui::GetDlgItemAs<QRadioButton>(this, kSaveInSourceRadio), &QRadioButton::clicked, this,
            &CFileListPage::OnSaveInSource);
    connect(ui::GetDlgItemAs<QRadioButton>(this, kSaveInTargetRadio), &QRadioButton::clicked, this,
            &CFileListPage::OnSaveInTarget);

    QTreeWidget* list = List();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &CFileListPage::OnListRClick);
    // A double-click opens the source file of the first selected row.
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnMenuOpenSource(); });
    // Both filters are needed: key presses go to the list itself, while mouse events go to its
    // viewport.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    SetWhiteBackground(
        {kDefaultsGroup, kOutputGroup, kSaveInSourceRadio, kSaveInTargetRadio, kFolderPerPdfCheck, kListFrame});
    return true;
}

// Scales the controls in kLayout from the 593x452 design size to the page's current size.
void CFileListPage::ApplyLayout() { ui::RescaleDialog(this, QSize(593, 452), kLayout); }

// Every show rereads the log settings and the job defaults, reapplies defaults changed elsewhere,
// then pushes outputMode_ and folderPerPdf_ into the controls. A hide saves only after a first
// show, so controls that were never loaded are never written.
void CFileListPage::OnShowWindow(bool show) {
    if (show) {
        if (!shownOnce_) {
            shownOnce_ = true;
            InitOnFirstShow();
        }
        harness_.ReadLogSettings(OpenSettings());
        LoadJobDefaults();
        ApplyChangedDefaults();
        UpdateData(false);
    } else if (shownOnce_) {
        SaveOutputSettings();
    }
}

void CFileListPage::OnDestroy() {
    if (shownOnce_) SaveOutputSettings();
}

// Runs once: builds the columns, loads the button icons and reads the output settings.
void CFileListPage::InitOnFirstShow() {
    auto* list = qobject_cast<CProgressListCtrl*>(List());
    list->SetProgressColumn(kStatusColumn);
    list->setColumnCount(5);
    // The "(0)" in the first header is rewritten with the live row count by UpdateFileCountHeader.
    list->setHeaderLabels({QStringLiteral("PDF文件 (0)"), QStringLiteral("页"), QStringLiteral("范围"),
                           QStringLiteral("图像文件"), QStringLiteral("状态")});
    const int widths[] = {100, 50, 80, 150, 50};
    for (int c = 0; c < 5; ++c) {
        list->setColumnWidth(c, widths[c]);
        list->headerItem()->setTextAlignment(c, c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    }
    // Without this the status column would stretch instead of keeping its width of 50.
    list->header()->setStretchLastSection(false);
    InitButtons();
    LoadOutputSettings();
}

// Gives each of the six themed buttons the shared style library and its icon.
void CFileListPage::InitButtons() {
    const struct {
        Control id;
        ButtonIcon icon;
    } icons[] = {{kAddFilesButton, kIconAdd},      {kRemoveButton, kIconRemove},     {kMoveUpButton, kIconMoveUp},
                 {kMoveDownButton, kIconMoveDown}, {kEditItemButton, kIconEditItem}, {kConvertButton, kIconStart}};
    for (const auto& entry : icons) {
        auto* button = ui::GetDlgItemAs<CThemedImageButton>(this, entry.id);
        button->SetThemeLib(&styles_);
        button->LoadIcons(entry.icon, 0);
    }
    // Puts the convert button's image above its text.
    ConvertButton()->SetImageAlign(CImageButton::kAlignAbove, true);
}

// While busy, the convert button turns into a stop button and the list controls are disabled; both
// are undone when busy ends.
void CFileListPage::ShowRunBusy(bool busy) {
    SetConvertButton(busy);
    EnableListControls(!busy);
}

void CFileListPage::ShowRowStatus(int row, const std::string& text) {
    if (auto* list = qobject_cast<CProgressListCtrl*>(List())) list->SetItemText(row, kStatusColumn, Q(text));
}

// What the run changed in its copy of a row; the list may have changed meanwhile.
void CFileListPage::TakeRowRecord(int row, int processed, int type) {
    // Reports for rows that no longer exist are dropped; for example, row 6 is ignored once only
    // five records remain.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<size_t>(row)].processed = processed;
    rows_[static_cast<size_t>(row)].type = type;
}

// Icon and text switch together, so the button reads "停止" for the whole run.
void CFileListPage::SetConvertButton(bool converting) {
    CThemedImageButton* button = ConvertButton();
    button->LoadIcons(converting ? kIconStop : kIconStart, 0);
    button->setText(converting ? QStringLiteral("停止") : QStringLiteral("转换"));
}

// With save true, the controls are read into outputMode_ and folderPerPdf_; with false, those
// members are written back to the controls. Any state other than the target radio being checked
// counts as source mode.
void CFileListPage::UpdateData(bool save) {
    auto* target = ui::GetDlgItemAs<QRadioButton>(this, kSaveInTargetRadio);
    auto* perPdf = ui::GetDlgItemAs<QCheckBox>(this, kFolderPerPdfCheck);
    if (save) {
        outputMode_ = target->isChecked() ? OUTMODE_TARGET : OUTMODE_SOURCE;
        folderPerPdf_ = perPdf->isChecked() ? 1 : 0;
    } else {
        ui::GetDlgItemAs<QRadioButton>(this, outputMode_ == OUTMODE_TARGET ? kSaveInTargetRadio : kSaveInSourceRadio)
            ->setChecked(true);
        perPdf->setChecked(folderPerPdf_ != 0);
    }
}

// Calling OnSaveInTarget or OnSaveInSource sets whether the folder controls are enabled. An empty
// "output" key is replaced by a default root ending in "/Vellumcast/", and that folder chain is
// created.
void CFileListPage::LoadOutputSettings() {
    Settings settings = OpenSettings();
    outputMode_ = settings.GetOutMode();
    outputMode_ == OUTMODE_TARGET ? OnSaveInTarget() : OnSaveInSource();
    std::string folder = settings.GetText("output");
    if (folder.empty()) {
        folder = CPathUtil().GetDefaultOutputRoot("/Vellumcast/");
        CPathUtil().CreateFolderChain(folder);
    }
    OutputFolderEdit()->setText(Q(folder));
    folderPerPdf_ = settings.GetInt("oto");
}

void CFileListPage::SaveOutputSettings() {
    UpdateData(true);
    Settings settings = OpenSettings();
    // The folder is cut to kTextChars before it is stored. The mode is written under "outMode",
    // while loading reads it through GetOutMode.
    settings.SetText("output", vc::fs::CutChars(S(OutputFolderEdit()->text()), kTextChars));
    settings.SetInt("outMode", outputMode_);
    settings.SetInt("oto", folderPerPdf_);
}

// Reads the job defaults for the file-list loader and the running edition from the settings file.
void CFileListPage::LoadJobDefaults() {
    defaults_ = vc::LoadJobDefaults(OpenSettings(), theApp.editionCode, JobLoader::FileList);
}

void CFileListPage::OnSaveInSource() {
    for (int id : kTargetFolderControls) ui::GetDlgItem(this, id)->setEnabled(false);
}

void CFileListPage::OnSaveInTarget() {
    for (int id : kTargetFolderControls) ui::GetDlgItem(this, id)->setEnabled(true);
}

// Leaves the list focused and holds at most this one selection; a row with no item leaves nothing
// selected.
void CFileListPage::SelectRow(int row) {
    QTreeWidget* list = List();
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setFocus();
    list->clearSelection();
    if (!item) return;
    item->setSelected(true);
    list->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

// Any n of 1 or more enables the remove, move and edit buttons; callers pass 0 or -1 when nothing
// is selected or the list is empty.
void CFileListPage::UpdateItemButtons(int n) {
    for (int id : kItemButtons) ui::GetDlgItem(this, id)->setEnabled(n > 0);
    List()->setFocus();
}

void CFileListPage::UpdateFileCountHeader() {
    List()->headerItem()->setText(0, QStringLiteral("PDF文件 (%1)").arg(List()->topLevelItemCount()));
}

// Collected in ascending index order, which OnRemove, OnMoveUp and OnMoveDown all depend on.
std::vector<int> CFileListPage::SelectedRows() const {
    std::vector<int> rows;
    QTreeWidget* list = List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

// Columns 1 to 4 of a row from its record.
void CFileListPage::WriteRowTexts(int row) {
    QTreeWidgetItem* item = List()->topLevelItem(row);
    const JobSettings& job = rows_[static_cast<size_t>(row)];
    item->setText(1, Q(PageCountText(job.pageCount)));
    // When RangeText gives no value, column 2 keeps whatever text it had before.
    if (std::optional<std::string> range = RangeText(job)) item->setText(2, Q(*range));
    item->setText(3, Q(PreviewText(job, theApp.editionCode)));
    // Resets the status column, so a reapplied row also loses its old progress text.
    item->setText(kStatusColumn, QStringLiteral("-"));
    for (int c = 1; c < 5; ++c) item->setTextAlignment(c, Qt::AlignCenter);
}

void CFileListPage::AddFile(const std::string& path) {
    // A path that MakeRow rejects adds nothing, neither a record nor an item.
    std::optional<JobSettings> row = MakeRow(harness_.Engine(), path, defaults_);
    if (!row) return;
    // The record is pushed before the item is created, because WriteRowTexts reads rows_ at the
    // new item's index; each added file ends up as the only selected row.
    rows_.push_back(*row);
    auto* item = new QTreeWidgetItem(List());
    item->setText(0, Q(row->path));
    WriteRowTexts(static_cast<int>(rows_.size()) - 1);
    SelectRow(static_cast<int>(rows_.size()) - 1);
}

void CFileListPage::AddFolderFiles(const std::string& folder) {
    // Only the folder itself is searched, not its subfolders.
    for (const std::string& path : ListPdfFiles(folder, false)) AddFile(path);
}

void CFileListPage::AddFolderTree(const std::string& folder) {
    // Subfolders are searched as well.
    for (const std::string& path : ListPdfFiles(folder, true)) AddFile(path);
}

void CFileListPage::ApplyJobToRow(int row, const JobSettings& s) {
    // ReapplyRow builds the new record from the row's old record and s, and the row's texts are
    // then rewritten.
    rows_[static_cast<size_t>(row)] = ReapplyRow(harness_.Engine(), rows_[static_cast<size_t>(row)], s);
    WriteRowTexts(row);
}

// An "isSet" value of 1 means the defaults were changed outside this page, so every row gets them
// again and the flag is cleared.
void CFileListPage::ApplyChangedDefaults() {
    Settings settings = OpenSettings();
    if (settings.GetInt("isSet") != 1) return;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) ApplyJobToRow(i, defaults_);
    settings.SetText("isSet", "0");
}

void CFileListPage::OnRemove() {
    std::vector<int> selected = SelectedRows();
    if (!selected.empty()) {
        bool remove = true;
        // Only a removal of two or more rows asks for confirmation.
        if (selected.size() >= 2)
            remove =
                ui::AppMessageBox::Show(this, QStringLiteral("您确定要删除选择项目？"), kTitle, QMessageBox::Warning,
                                        QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        if (remove) {
            // Erasing in descending order keeps the lower indexes valid. For selected rows {1,3},
            // row 3 goes first; removing row 1 first would shift the old row 3 to index 2.
            for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
                delete List()->takeTopLevelItem(*it);
                rows_.erase(rows_.begin() + *it);
            }
            if (!rows_.empty()) {
                // Selects the row just before the first removed one, clamped to 0; removing rows
                // {0,2} selects row 0.
                SelectRow(std::max(selected.front() - 1, 0));
                UpdateItemButtons(1);
            } else {
                ConvertButton()->setEnabled(false);
                UpdateItemButtons(-1);
            }
        }
    }
    UpdateFileCountHeader();
}

// Trades the places of two rows, texts and records together.
void CFileListPage::MoveRow(int from, int to) {
    QTreeWidget* list = List();
    QTreeWidgetItem* item = list->takeTopLevelItem(from);
    list->insertTopLevelItem(to, item);
    std::swap(rows_[static_cast<size_t>(from)], rows_[static_cast<size_t>(to)]);
}

void CFileListPage::OnMoveUp() {
    std::vector<int> selected = SelectedRows();
    // Nothing moves when the top row is selected, so a selected block never loses its spacing.
    if (selected.empty() || selected.front() == 0) return;
    // Ascending order lets each row step into the slot just freed: for {2,3}, MoveRow(2,1) then
    // MoveRow(3,2) leaves them at 1 and 2.
    for (int r : selected) MoveRow(r, r - 1);
    QTreeWidget* list = List();
    list->clearSelection();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        QTreeWidgetItem* item = list->topLevelItem(*it - 1);
        item->setSelected(true);
        list->setCurrentItem(item, 0, QItemSelectionModel::Select);
        list->scrollToItem(item);
    }
    list->setFocus();
}

void CFileListPage::OnMoveDown() {
    std::vector<int> selected = SelectedRows();
    QTreeWidget* list = List();
    // Nothing moves when the bottom row is selected.
    if (selected.empty() || selected.back() == list->topLevelItemCount() - 1) return;
    // Descending order: with {2,3} among five rows, MoveRow(3,4) runs before MoveRow(2,3), leaving
    // them at 3 and 4.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) MoveRow(*it, *it + 1);
    list->clearSelection();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        QTreeWidgetItem* item = list->topLevelItem(*it + 1);
        item->setSelected(true);
        list->setCurrentItem(item, 0, QItemSelectionModel::Select);
        list->scrollToItem(item);
    }
    list->setFocus();
}

// In mode 0, accepting stores the defaults in the settings file, so defaults_ is reread from there
// and then reapplied to every row.
void CFileListPage::OnSettings() {
    CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(defaults_, "默认设置", 0);
    if (dlg.DoModal() != QDialog::Accepted) return;
    LoadJobDefaults();
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) ApplyJobToRow(i, defaults_);
}

// The dialog shows the first selected record, and the caption names the first and last selected
// paths. An accepted edit lands in theApp.jobEdit and is applied to every selected row.
void CFileListPage::OnEditItem() {
    std::vector<int> edited = SelectedRows();
    if (edited.empty()) return;
    const std::string& first = rows_[static_cast<size_t>(edited.front())].path;
    std::string caption = "设置 - " + first;
    if (edited.size() > 1) caption += "..." + rows_[static_cast<size_t>(edited.back())].path;
    CDefaultSettingsDlg dlg;
    dlg.SetEditTarget(rows_[static_cast<size_t>(edited.front())], caption, 1);
    if (dlg.DoModal() != QDialog::Accepted) return;
    for (int row : edited) ApplyJobToRow(row, theApp.jobEdit);
}

// The folder of the last chosen file is remembered: for "/home/a/b.pdf" it keeps "/home/a/", and a
// name with no '/' gives rfind npos + 1 = 0, storing an empty text.
void CFileListPage::OnAddFiles() {
    Settings settings = OpenSettings();
    const QStringList files = ui::GetOpenFileNames(this, kTitle, Q(settings.GetText("OpenFile")),
                                                   QStringLiteral("PDF文件 (*.pdf);;所有文件 (*.*)"));
    if (!files.isEmpty()) {
        AddChosenFiles(files);
        const std::string last = S(files.back());
        settings.SetText("OpenFile", last.substr(0, last.rfind('/') + 1));
    }
    // Runs even when the dialog was cancelled, so the buttons always follow the rows that exist.
    if (!rows_.empty()) {
        ConvertButton()->setEnabled(true);
        UpdateItemButtons(List()->topLevelItemCount());
    }
    UpdateFileCountHeader();
}

void CFileListPage::AddChosenFiles(const QStringList& files) {
    // The page is disabled while files are added, so the processEvents calls below can repaint it
    // but cannot deliver clicks to it.
    setEnabled(false);
    for (const QString& file : files) {
        AddFile(S(file));
        QApplication::processEvents();  // the windows keep painting
    }
    setEnabled(true);
}

// The folder dialog with its include-subfolders box; "subdir" and "openDir" change only
// when a folder was chosen.
bool CFileListPage::BrowseForFolder(std::string& folder, bool& include) {
    Settings settings = OpenSettings();
    CFolderPicker picker(this, 2, QStringLiteral("请选择文件夹"), Q(settings.GetText("openDir")),
                         settings.GetInt("subdir") != 0, 0, 0);
    // When the picker is cancelled, folder, include and both settings are left untouched.
    if (!picker.Browse()) return false;
    folder = S(picker.GetFolderPath());
    include = picker.GetIncludeSubfolders();
    settings.SetInt("subdir", include ? 1 : 0);
    settings.SetText("openDir", folder);
    return true;
}

void CFileListPage::OnAddFolder() {
    std::string folder;
    bool include = false;
    // An empty folder path adds nothing.
    if (BrowseForFolder(folder, include) && !folder.empty()) include ? AddFolderTree(folder) : AddFolderFiles(folder);
    if (!rows_.empty()) {
        ConvertButton()->setEnabled(true);
        UpdateItemButtons(List()->topLevelItemCount());
    }
    UpdateFileCountHeader();
}

void CFileListPage::dragEnterEvent(QDragEnterEvent* event) {
    // Drags are refused while a conversion runs; dropEvent checks the same condition again.
    if (event->mimeData()->hasUrls() && !IsConverting()) event->acceptProposedAction();
}

// Only local paths that stat as non-directories reach AddFile, so dropped folders are skipped;
// MakeRow decides whether a dropped file becomes a row.
void CFileListPage::dropEvent(QDropEvent* event) {
    if (IsConverting()) return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    setEnabled(false);
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const std::string path = S(url.toLocalFile());
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) AddFile(path);
    }
    setEnabled(true);
    if (!rows_.empty()) {
        ConvertButton()->setEnabled(true);
        UpdateItemButtons(List()->topLevelItemCount());
    }
    UpdateFileCountHeader();
    event->acceptProposedAction();
}

void CFileListPage::OnBrowseOutput() {
    // Starts the folder browse from the edit's current text and writes the chosen folder into
    // kOutputFolderEdit.
    BrowseFolderInto(kOutputFolderEdit, QStringLiteral("请选择目标文件夹:"), OutputFolderEdit()->text());
}

void CFileListPage::OnOpenOutput() { OpenFolderIn(kOutputFolderEdit); }

// Refreshes the item buttons to the current selection count, then builds a menu whose entries are
// disabled when there is no selection or no rows. The "Del" and "Ctrl+A" in the entry texts are
// only labels; eventFilter handles those keys.
void CFileListPage::OnListRClick(const QPoint& pos) {
    if (IsConverting()) return;
    const int selected = static_cast<int>(SelectedRows().size());
    const bool empty = rows_.empty();
    UpdateItemButtons(selected);
    QMenu menu(this);
    // The menu is local and exec blocks until it closes, so each action's connection lasts only as
    // long as that one menu.
    auto add = [&](const char* text, bool disabled, auto slot) {
        QAction* action = menu.addAction(QString::fromUtf8(text));
        action->setEnabled(!disabled);
        connect(action, &QAction::triggered, this, slot);
    };
    add("添加文件", false, &CFileListPage::OnAddFiles);
    add("添加文件夹", false, &CFileListPage::OnAddFolder);
    menu.addSeparator();
    add("移除                          Del", selected < 1, &CFileListPage::OnRemove);
    add("清除所有", empty, &CFileListPage::OnMenuClearAll);
    menu.addSeparator();
    add("向上", selected < 1, &CFileListPage::OnMoveUp);
    add("向下", selected < 1, &CFileListPage::OnMoveDown);
    menu.addSeparator();
    add("选择所有                Ctrl+A", empty, &CFileListPage::OnMenuSelectAll);
    menu.addSeparator();
    add("打开源文件", selected < 1 || empty, &CFileListPage::OnMenuOpenSource);
    add("打开输出文件夹", selected < 1 || empty, &CFileListPage::OnMenuOpenOutput);
    menu.addSeparator();
    add("编辑项目", selected < 1 || empty, &CFileListPage::OnEditItem);
    menu.exec(List()->viewport()->mapToGlobal(pos));
}

// Clearing always asks for confirmation; the header count is refreshed either way.
void CFileListPage::OnMenuClearAll() {
    if (!rows_.empty() &&
        ui::AppMessageBox::Show(this, QStringLiteral("您确定要清除所有项目？"), kTitle, QMessageBox::Warning,
                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
        rows_.clear();
        List()->clear();
        ConvertButton()->setEnabled(false);
        UpdateItemButtons(-1);
    }
    UpdateFileCountHeader();
}

void CFileListPage::OnMenuSelectAll() {
    QTreeWidget* list = List();
    for (int i = 0; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setSelected(true);
    UpdateItemButtons(list->topLevelItemCount());
}

// Opens only the first selected file, even when several rows are selected.
void CFileListPage::OnMenuOpenSource() {
    if (IsConverting()) return;
    std::vector<int> selected = SelectedRows();
    if (!selected.empty()) OpenLocal(rows_[static_cast<size_t>(selected.front())].path);
}

// Target mode opens the folder in the edit box; source mode opens the folder of the first selected
// file. Nothing opens when that folder does not exist.
void CFileListPage::OnMenuOpenOutput() {
    UpdateData(true);
    std::string folder;
    if (outputMode_ == OUTMODE_TARGET) {
        folder = S(OutputFolderEdit()->text());
    } else {
        std::vector<int> selected = SelectedRows();
        if (selected.empty()) return;
        folder = SplitPathParts(rows_[static_cast<size_t>(selected.front())].path).folder;
    }
    if (vc::fs::FolderExists(folder)) OpenLocal(folder);
}

bool CFileListPage::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* list = List();
    if (list && (watched == list || watched == list->viewport())) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                // While converting, mouse, key and context events on the list are swallowed, so
                // the selection and row order cannot change under the run.
                if (IsConverting()) return true;
                // A click anywhere in the list: the item buttons follow the selection it left.
                if (watched == list->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                    QTimer::singleShot(0, this, [this] {
                        if (!IsConverting()) UpdateItemButtons(static_cast<int>(SelectedRows().size()));
                    });
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::ContextMenu:
                if (IsConverting()) return true;
                break;
            case QEvent::KeyPress: {
                if (IsConverting()) return true;
                auto* key = static_cast<QKeyEvent*>(event);
                // Up and Down are swallowed, which turns off moving the selection with the arrow
                // keys.
                if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) return true;
                // Delete removes the selection and is then swallowed, so the list never handles
                // that key itself.
                if (key->key() == Qt::Key_Delete) OnRemove();
                if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
                    OnMenuSelectAll();
                    return true;
                }
                if (key->key() == Qt::Key_Delete) return true;
                break;
            }
            default: break;
        }
    }
    return CPage::eventFilter(watched, event);
}

// The folder controls are re-enabled only in target mode; in source mode they stay disabled after
// the run.
void CFileListPage::EnableListControls(bool enable) {
    for (int id : kListButtons) ui::GetDlgItem(this, id)->setEnabled(enable);
    if (outputMode_ == OUTMODE_TARGET)
        for (int id : kTargetFolderControls) ui::GetDlgItem(this, id)->setEnabled(enable);
    ui::GetDlgItem(this, kFolderPerPdfCheck)->setEnabled(enable);
}

void CFileListPage::OnConvert() {
    UpdateData(true);
    // A click during a conversion acts as Stop: it asks the run to end and returns.
    if (run_ && run_->Converting()) {
        run_->RequestStop();
        return;
    }
    if (IsConverting()) return;  // the last worker is still ending
    const int n = static_cast<int>(rows_.size());
    bool continueRun = false;
    if (n == 0) {
        ui::AppMessageBox::Show(this, QStringLiteral("无法转换，请先添加文件！"), kTitle, QMessageBox::Critical,
                                QMessageBox::Ok);
        return;
    }
    // A new run is built for every start, from rows_ and the harness's services.
    run_ = std::make_unique<FileListRun>(rows_, harness_.ServicesOfRun<FileListRunServices>());
    const int processed = run_->ProcessedCount();
    // The user is asked only for a partial earlier pass: with 3 of 5 rows processed, Yes continues
    // the run. With 0 or 5 processed, or with No, the rows are reset and the run starts fresh.
    if (processed != 0 && processed != n)
        continueRun =
            ui::AppMessageBox::Show(this, QStringLiteral("某些文件已被处理,\r\n是=继续转换, 否=新转换"), kTitle,
                                    QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!continueRun) run_->ResetRows();

    FileListRunSetup setup;
    setup.outputMode = outputMode_;
    setup.folderPerPdf = folderPerPdf_;
    // The target folder is cut to kTextChars, the same limit SaveOutputSettings applies.
    setup.targetFolder = vc::fs::CutChars(S(OutputFolderEdit()->text()), kTextChars);
    setup.policy = harness_.ExistsPolicy();
    setup.continueRun = continueRun;
    setup.edition = theApp.editionCode;
    harness_.TakeLogSettings(setup);
    run_->Start(setup);
}

}  // namespace vc
