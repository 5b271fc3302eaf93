// The main window: a borderless skinned window of 773 x 530 pixels with rounded corners. It
// holds the four pages inside its page frame, switches between them through its navigation
// slots, and keeps the busy state that the conversion pages report; while busy it refuses to
// switch pages or to close.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <string>

#include "pageslots.h"
#include "pathutil.h"

namespace vc {

class CMainDlg : public QDialog {
    Q_OBJECT
public:
    // settingsPath: Settings.ini; empty for the one beside the program.
    explicit CMainDlg(std::string settingsPath = {});
    ~CMainDlg() override;

    // Builds the window and runs its initialisation once: skin, pages, edition, "autorun".
    // Makes the window the application's main window.
    void Create();
    // Create, then the window modally (centred unless the layout moved it); returns when it
    // has closed and its pages have saved.
    int DoModal();

    // WM_CONVERT_BUSY: the busy flag takes wParam; only 1 means busy. Returns 1. Runs on the
    // interface thread; other threads go through SendConvertBusy.
    int OnConvertBusy(int wParam);
    bool IsBusy() const { return busy_ == 1; }
    // 1 file list, 2 watched folder, 3 options, 4 about.
    int CurrentPage() const { return currentPage_; }
    // The after-run action "exit": the window closes the ordinary way (the pages save) as
    // soon as no run is active.
    void RequestExit();

    CAboutPage& AboutPage() { return aboutPage_; }
    CFileListPage& FileListPage() { return fileListPage_; }
    COptionsPage& OptionsPage() { return optionsPage_; }
    CWatchFolderPage& WatchFolderPage() { return watchFolderPage_; }

    // Hit rectangles in client coordinates: title area, minimise, close, title text, slots 1-5.
    enum HitRect { HIT_TITLE, HIT_MINIMISE, HIT_CLOSE, HIT_TITLETEXT, HIT_SLOT1 };
    QRect HitRectangle(int index) const { return hit_[index]; }

public slots:
    void reject() override;  // a close by the window manager (Esc never gets here)

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool OnInitDialog();
    void ApplySkinLayout();
    void InitHitRects();
    void ApplyEdition();
    void HideAllPages();
    void ShowPage(int page);
    void Refuse();
    void DestroyPages();
    CPage& Page(int page);

    QRect hit_[9];
    // The pages, constructed in this order.
    CAboutPage aboutPage_;
    CFileListPage fileListPage_;
    COptionsPage optionsPage_;
    CWatchFolderPage watchFolderPage_;
    std::string edition_;
    int currentPage_ = 1;
    QFont titleFont_;
    CPathUtil pathUtil_;
    int busy_ = 0;
    QIcon icon_;

    std::string settingsPath_;
    bool created_ = false;
    bool movedByLayout_ = false;
    bool pagesDestroyed_ = false;
    bool exitPending_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace vc
