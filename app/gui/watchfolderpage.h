// The watched-folder page: the folder to watch and the output folder, the watch's options and
// default job, starting with the session and by itself, and Start/Stop of the watched-folder
// run (watchrun.h), which turns PDF files arriving in the input folder into images.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "engineconverter.h"
#include "page.h"
#include "settings.h"
#include "visualstylelib.h"
#include "watchrun.h"

namespace vc {

class CThemedImageButton;

class CWatchFolderPage : public CPage {
    Q_OBJECT
public:
    CWatchFolderPage();
    ~CWatchFolderPage() override;

    void OnDestroy() override;

    const JobSettings& Defaults() const { return defaults_; }
    // A run is active (its worker has not finished its last step).
    bool IsRunning() const;
    // Waits for a run's worker after its end was reported (tests).
    void JoinRun();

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
    class RunView;
    friend class RunView;

    void ApplyLayout();
    void InitOnFirstShow();
    void LoadWatchSettings();
    void SaveWatchSettings();
    void LoadJobDefaults();
    bool ValidateFolders();
    void EnableWatchControls(bool enable);
    void UpdateData(bool save);
    void SetStatusText(const std::string& line);
    CThemedImageButton* StartButton() const;

    // The seven boxes with their keys, in the order the keys are saved.
    struct Box {
        int id;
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
    int logOn_ = 0;
    std::string logFolder_;
    JobSettings defaults_;
    std::string inputRoot_, outputRoot_;

    CVisualStyleLib themeLib_;
    EngineConverter engine_;
    std::unique_ptr<RunView> view_;
    std::unique_ptr<Settings> runSettings_;
    std::unique_ptr<WatchRun> run_;
};

}  // namespace vc
