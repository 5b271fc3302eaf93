// The Options page (slot 3): the action after a run, the existing-file policy, the process
// priority (stored and shown, never applied) and the run log with its folder. Read from the
// settings file at creation and at every showing; written at every hiding and at the end.
#pragma once

#include "page.h"
#include "pathutil.h"

namespace vc {

class COptionsPage : public CPage {
    Q_OBJECT
public:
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

    int after_ = 0;     // "after", combo 1049
    int exists_ = 2;    // "exists", combo 1051
    int priority_ = 2;  // "优先", combo 1050
    int log_ = 0;       // "log", check box 1108
    CPathUtil pathUtil_;
};

}  // namespace vc
