// The Options page (slot 3): the action after a run, the existing-file policy, the process
// priority (stored and shown, never applied) and the run log with its folder. Read from the
// settings file at creation and at every showing; written at every hiding and at the end.
#pragma once

#include "page.h"
#include "pathutil.h"

class QCheckBox;
class QLineEdit;

namespace vc {

class COptionsPage : public CPage {
    Q_OBJECT
public:
    // The page's controls.
    enum Control : int {
        kAfterRunGroup = 1023,
        kExistingFilesGroup = 1024,
        kProcessGroup = 1048,
        kAfterRunCombo = 1049,
        kPriorityCombo = 1050,
        kExistingFilesCombo = 1051,
        kLogGroup = 1065,
        kAfterRunLabel = 1066,
        kLogCheck = 1108,
        kLogFolderEdit = 1109,
        kBrowseLogFolderButton = 1110,
        kExistingFilesLabel = 1119,
        kPriorityLabel = 1120,
    };

    COptionsPage();

    void OnDestroy() override;

    // Combo indexes and the check state, as the settings keys hold them.
    int AfterAction() const { return after_; }
    int ExistsPolicy() const { return exists_; }
    int Priority() const { return priority_; }
    int LogSwitch() const { return log_; }

    // Puts a chosen folder into the log folder box; a path of more than 255 characters is
    // refused and the box keeps its folder. Returns whether it was taken.
    bool SetLogFolder(const QString& folder);

    // "记录日志" and the log folder box.
    QCheckBox* LogCheck() const;
    QLineEdit* LogFolderEdit() const;

protected:
    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;

private:
    void ApplyLayout();
    void LoadOptions();
    void SaveOptions();
    // DDX: true takes the controls' values into the fields, false shows the fields.
    void UpdateData(bool save);
    void OnLogCheck();
    void OnBrowseLogFolder();

    int after_ = 0;     // "after", kAfterRunCombo
    int exists_ = 2;    // "exists", kExistingFilesCombo
    int priority_ = 2;  // "优先", kPriorityCombo
    int log_ = 0;       // "log", kLogCheck
    CPathUtil pathUtil_;
};

}  // namespace vc
