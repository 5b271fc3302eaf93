// The file-list page: PDF files in a list, each row with its own job settings, the output
// folder choice, and the run that converts the list with progress, stop and continue.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "filelistrun.h"
#include "page.h"
#include "runharness.h"
#include "settings.h"
#include "visualstylelib.h"

class QLineEdit;
class QTreeWidget;

namespace vc {

class CThemedImageButton;

class CFileListPage : public CPage {
    Q_OBJECT
public:
    // The page's controls.
    enum Control : int {
        kDefaultsGroup = 1023,
        kOutputGroup = 1024,
        kFileList = 1035,
        kAddFilesButton = 1036,
        kRemoveButton = 1037,
        kMoveUpButton = 1038,
        kMoveDownButton = 1039,
        kConvertButton = 1040,
        kOutputFolderEdit = 1044,
        kBrowseOutputButton = 1045,
        kOpenOutputButton = 1046,
        kSaveInSourceRadio = 1055,
        kSaveInTargetRadio = 1056,
        kSettingsButton = 1106,
        kFolderPerPdfCheck = 1107,
        kListFrame = 1125,
        kEditItemButton = 1126,
        kAddFolderButton = 1131,
    };

    CFileListPage();
    ~CFileListPage() override;

    void OnDestroy() override;

    // Rows (one record per list row, in order).
    const std::vector<JobSettings>& Rows() const { return rows_; }
    const JobSettings& Defaults() const { return defaults_; }
    QTreeWidget* List() const;
    // "转换", "停止" while converting.
    CThemedImageButton* ConvertButton() const;
    QLineEdit* OutputFolderEdit() const;
    // A run is active: its worker has not finished its last step, or the page has not yet
    // taken its end.
    bool IsConverting() const;

    void SelectRow(int row);
    void UpdateItemButtons(int n);
    void UpdateFileCountHeader();

    void AddFile(const std::string& path);
    // Files chosen in the file dialog, one after the other, the windows painting in between.
    void AddChosenFiles(const QStringList& files);
    void AddFolderFiles(const std::string& folder);
    void AddFolderTree(const std::string& folder);
    void ApplyJobToRow(int row, const JobSettings& s);
    void ApplyChangedDefaults();
    void LoadJobDefaults();
    void LoadOutputSettings();
    void SaveOutputSettings();

public slots:
    void OnAddFiles();
    void OnAddFolder();
    void OnRemove();
    void OnMoveUp();
    void OnMoveDown();
    void OnSettings();
    void OnEditItem();
    void OnBrowseOutput();
    void OnOpenOutput();
    void OnConvert();
    void OnSaveInSource();
    void OnSaveInTarget();
    void OnMenuClearAll();
    void OnMenuSelectAll();
    void OnMenuOpenSource();
    void OnMenuOpenOutput();

protected:
    QWidget* CreateControl(const ui::DlgItem& row, QWidget* parent) override;
    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool BrowseForFolder(std::string& folder, bool& include);
    void ApplyLayout();
    void InitOnFirstShow();
    void InitButtons();
    void UpdateData(bool save);
    void EnableListControls(bool enable);
    void SetConvertButton(bool converting);
    // The run's reports.
    void ShowRunBusy(bool busy);
    void ShowRowStatus(int row, const std::string& text);
    void TakeRowRecord(int row, int processed, int type);
    void WriteRowTexts(int row);
    void OnListRClick(const QPoint& pos);
    std::vector<int> SelectedRows() const;
    void MoveRow(int from, int to);

    std::vector<JobSettings> rows_;
    JobSettings defaults_;
    int outputMode_ = OUTMODE_SOURCE;
    int folderPerPdf_ = 0;
    bool shownOnce_ = false;

    CVisualStyleLib styles_;
    RunHarness harness_;
    std::unique_ptr<FileListRun> run_;  // after the harness, which it uses
};

}  // namespace vc
