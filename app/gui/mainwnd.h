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
    // The window's controls: the skin's pieces, its click areas and its images.
    enum Control : int {
        kBanner = 1000,
        kRightEdge = 1001,
        kBottomEdge = 1002,
        kTitleText = 1003,
        kTitleArea = 1004,  // the frame of the title's click area
        kMinimiseHoverImage = 1005,
        kMinimiseImage = 1006,
        kCloseHoverImage = 1007,
        kCloseImage = 1008,
        kPageFrame = 1009,  // holds the pages
        // The frames of the navigation slots' click areas.
        kSlot1Area = 1010,
        kSlot2Area = 1011,
        kSlot3Area = 1012,
        kSlot4Area = 1013,
        kSlot5Area = 1014,
        // The arrow beside the slot of the page shown.
        kSlot1Arrow = 1015,
        kSlot2Arrow = 1016,
        kSlot3Arrow = 1017,
        kSlot4Arrow = 1018,
        kSlot5Arrow = 1019,
        kLeftPanel = 1020,
        // The images of slots 2 to 4, each with its hover image.
        kAboutSlotImage = 1021,
        kAboutSlotHoverImage = 1022,
        kOptionsSlotImage = 1052,
        kOptionsSlotHoverImage = 1053,
        kWatchSlotImage = 1103,
        kWatchSlotHoverImage = 1104,
        // Slot 1's image for each edition, each with its hover image.
        kAllEditionImage = 1072,
        kAllEditionHoverImage = 1073,
        kTiffEditionImage = 1074,
        kTiffEditionHoverImage = 1075,
        kGifEditionImage = 1076,
        kGifEditionHoverImage = 1077,
        kJpegEditionImage = 1078,
        kJpegEditionHoverImage = 1079,
        kWmfEditionImage = 1080,
        kWmfEditionHoverImage = 1081,
        kEmfEditionImage = 1082,
        kEmfEditionHoverImage = 1083,
        kLowerLeftPanel = 1121,
    };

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
    // The frame that holds the pages.
    QWidget* PageFrame() const;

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
