// A page of the main window: a child dialog built from its template inside the main window's
// page frame, hidden until its navigation slot shows it; white, with transparent static texts.
//
// What the main window asks of a page class (the four slots in pageslots.h):
//   - default construction, controls built only by Create();
//   - OnInitDialog() runs inside Create(), the page still hidden (its layout, its first reads);
//   - OnShowWindow(show) runs after every change between shown and hidden (setVisible), also
//     the first showing; minimising the main window changes nothing;
//   - OnDestroy() runs once when the main window ends the ordinary way: pages save there.
#pragma once

#include <QWidget>

#include <initializer_list>
#include <string>

#include "settings.h"
#include "ui/dialogtemplate.h"

namespace vc {

class CPage : public QWidget {
    Q_OBJECT
public:
    explicit CPage(const ui::DlgTemplate& tmpl);

    // Builds the page as a hidden child of frame and runs OnInitDialog.
    void Create(QWidget* frame);
    bool IsCreated() const { return created_; }
    int TemplateId() const { return tmpl_.id; }

    // WM_DESTROY: the page's window ends with the main window.
    virtual void OnDestroy() {}

    void setVisible(bool visible) override;

    // The folder of Settings.ini, ending in '/': the log folder when none is set.
    static std::string DefaultLogFolderOf(const std::string& settingsPath);

protected:
    // Makes the widget of a template row (a widget class attached to a control), or nullptr
    // for the row's plain control.
    virtual QWidget* CreateControl(const ui::DlgItem& row, QWidget* parent);
    virtual bool OnInitDialog() { return true; }
    virtual void OnShowWindow(bool show) { (void)show; }

    void paintEvent(QPaintEvent* event) override;

    // WM_CTLCOLOR for controls that stand on the page: the white brush behind them (group
    // boxes, check boxes, radios, static texts), filled in for those that paint a background.
    void SetWhiteBackground(std::initializer_list<int> ids);
    // The folder browser; the chosen folder goes into the edit control, ending in '/'.
    void BrowseFolderInto(int editId, const QString& title, const QString& start = {});
    // The shell's "open" of the folder in an edit control: only an existing folder, as a local
    // URL, never a command.
    void OpenFolderIn(int editId);

    // Settings.ini of the program.
    static Settings OpenSettings();

private:
    const ui::DlgTemplate& tmpl_;
    bool created_ = false;
};

// An empty white page of the size of the pages, for a slot whose page does not exist yet.
class CBlankPage : public CPage {
    Q_OBJECT
public:
    explicit CBlankPage(int templateId);

private:
    ui::DlgTemplate tmplData_;
};

// The blank page of one template.
template <int Id>
class CBlankPageOf : public CBlankPage {
public:
    CBlankPageOf() : CBlankPage(Id) {}
};

}  // namespace vc
