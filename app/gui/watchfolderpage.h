// The watched-folder page: the folder to watch and the output folder, the watch's options and
// default job, starting with the session and by itself, and Start/Stop of the watched-folder
// run (watchrun.h), which turns PDF files arriving in the input folder into images.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "page.h"
#include "runharness.h"
#include "settings.h"
#include "visualstylelib.h"
#include "watchrun.h"

class QLabel;
class QLineEdit;

namespace vc {

class CThemedImageButton;

class CWatchFolderPage : public CPage {
    Q_OBJECT
public:
    // The page's controls.
    enum Control : int {
        kInputGroup = 1023,
        kSettingsGroup = 1024,
        kDefaultsGroup = 1048,
        kStatusGroup = 1065,
        kOutputGroup = 1066,
        kSettingsButton = 1106,
        kFolderPerPdfCheck = 1107,
        kIntervalCheck = 1111,
        kStatusText = 1112,
        kInputFolderLabel = 1120,
        kOutputFolderLabel = 1122,
        kSecondsLabel = 1123,
        kKeepSubfoldersCheck = 1135,
        kInputFolderEdit = 1144,
        kIncludeSubfoldersCheck = 1145,
        kDeleteSourceCheck = 1146,
        kOutputFolderEdit = 1147,
        kStartWithSessionCheck = 1149,
        kAutorunCheck = 1150,
        kBrowseInputButton = 1153,
        kOpenInputButton = 1154,
        kBrowseOutputButton = 1155,
        kOpenOutputButton = 1156,
        kStartStopButton = 1159,
        kIntervalSecondsEdit = 1161,
    };

    CWatchFolderPage();
    ~CWatchFolderPage() override;

    void OnDestroy() override;

    const JobSettings& Defaults() const { return defaults_; }
    // A run is active: its worker has not finished its last step, or the page has not yet
    // taken its end.
    bool IsRunning() const;
    // Waits for a run's worker after its end was reported (tests).
    void JoinRun();

    // "开始", "停止" while watching.
    CThemedImageButton* StartButton() const;
    QLineEdit* InputFolderEdit() const;
    QLineEdit* OutputFolderEdit() const;
    QLineEdit* IntervalSecondsEdit() const;
    // The status line.
    QLabel* StatusText() const;

public slots:
    void OnBrowseInput();
    void OnOpenInput();
    void OnBrowseOutput();
    void OnOpenOutput();
    void OnSettings();
    void OnStartWithWindows();
    void OnIntervalCheck();
    void OnStartStop();

protected:
    QWidget* CreateControl(const ui::DlgItem& row, QWidget* parent) override;
    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;

private:
    void ApplyLayout();
    void InitOnFirstShow();
    void LoadWatchSettings();
    void SaveWatchSettings();
    void LoadJobDefaults();
    bool ValidateFolders();
    void EnableWatchControls(bool enable);
    void UpdateData(bool save);
    void SetStatusText(const std::string& line);

    // The seven boxes with their keys, in the order the keys are saved.
    struct Box {
        Control id;
        int CWatchFolderPage::*field;
        const char* key;
    };
    static std::span<const Box> Boxes();

    // The seven boxes.
    int subdir_ = 0;
    int deleteSource_ = 0;
    int autorun_ = 0;
    int winstart_ = 0;
    int folderPerPdf_ = 0;
    int intervalMode_ = 0;
    int keepSubfolders_ = 0;

    bool shownOnce_ = false;
    JobSettings defaults_;
    std::string inputRoot_, outputRoot_;

    CVisualStyleLib themeLib_;
    RunHarness harness_;
    std::unique_ptr<WatchRun> run_;  // after the harness, which it uses
};

}  // namespace vc
