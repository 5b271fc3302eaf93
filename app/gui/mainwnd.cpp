/*
 * Builds and runs the application's frameless, skinned main window: a dialog template creates the
 * skin images, the title, the navigation slots and a frame that holds four pages, and the window
 * then hit-tests its own rectangles for dragging, minimise, close and page switching. Create
 * builds the controls once, and OnInitDialog lays out the skin, derives the hit rectangles from
 * it, and then places the pages and edition images in that order, because each step reads geometry
 * the one before it set. A busy state reported through OnConvertBusy blocks closing and page
 * changes, and an exit asked for while busy waits until the busy state clears. An application-wide
 * event filter swallows Enter and Esc for this window and its pages.
 */
#include "mainwnd.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstring>

#include "converterapp.h"
#include "settings.h"
#include "ui/messagebox.h"
#include "ui/scalecontrol.h"

namespace vc {
namespace {

using ui::DlgKind;
using enum CMainDlg::Control;

// The window's size in pixels once ApplySkinLayout has run; the skin pieces have template geometry
// in kItems and pixel geometry at this size in kSkin, so the banner is 515 wide in kItems and 773
// wide in kSkin.
constexpr int kWidth = 773;
constexpr int kHeight = 530;
const QColor kTitleColour(205, 230, 155);

// The template, one control a row.
// clang-format off
const ui::DlgItem kItems[] = {
    // The skin, at the pixel rectangles of the table in ApplySkinLayout.
    {kBanner, DlgKind::Bitmap, "139", {0, 0, 515, 36}},
    {kLeftPanel, DlgKind::Bitmap, "137", {0, 35, 113, 177}},
    {kLowerLeftPanel, DlgKind::Bitmap, "136", {0, 191, 113, 135}},
    {kRightEdge, DlgKind::Bitmap, "138", {509, 30, 6, 287}},
    {kBottomEdge, DlgKind::Bitmap, "135", {113, 317, 402, 9}},
    {kMinimiseImage, DlgKind::Bitmap, "130", {465, 0, 20, 14}},
    {kMinimiseHoverImage, DlgKind::Bitmap, "131", {465, 0, 20, 14}, ui::NOT_VISIBLE},
    {kCloseImage, DlgKind::Bitmap, "132", {485, 0, 20, 14}},
    {kCloseHoverImage, DlgKind::Bitmap, "133", {485, 0, 20, 14}, ui::NOT_VISIBLE},
    {kTitleArea, DlgKind::Static, "", {0, 0, 465, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {kTitleText, DlgKind::Static, "", {20, 5, 234, 13}, ui::SS_LEFT},
    {kPageFrame, DlgKind::Static, "", {113, 36, 396, 281}, ui::SS_BLACKFRAME},
    {kSlot1Area, DlgKind::Static, "", {10, 30, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {kSlot2Area, DlgKind::Static, "", {10, 60, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {kSlot3Area, DlgKind::Static, "", {10, 90, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {kSlot4Area, DlgKind::Static, "", {10, 120, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {kSlot5Area, DlgKind::Static, "", {10, 150, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {kSlot1Arrow, DlgKind::Bitmap, "134", {103, 38, 10, 11}},
    {kSlot2Arrow, DlgKind::Bitmap, "134", {103, 68, 10, 11}, ui::NOT_VISIBLE},
    {kSlot3Arrow, DlgKind::Bitmap, "134", {103, 98, 10, 11}, ui::NOT_VISIBLE},
    {kSlot4Arrow, DlgKind::Bitmap, "134", {103, 128, 10, 11}, ui::NOT_VISIBLE},
    {kSlot5Arrow, DlgKind::Bitmap, "134", {103, 158, 10, 11}, ui::NOT_VISIBLE},
    // Navigation images, placed on their slots by ApplyEdition; each hover image above its own.
    {kAllEditionImage, DlgKind::Bitmap, "170", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kAllEditionHoverImage, DlgKind::Bitmap, "171", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kTiffEditionImage, DlgKind::Bitmap, "172", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kTiffEditionHoverImage, DlgKind::Bitmap, "169", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kGifEditionImage, DlgKind::Bitmap, "178", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kGifEditionHoverImage, DlgKind::Bitmap, "179", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kJpegEditionImage, DlgKind::Bitmap, "180", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kJpegEditionHoverImage, DlgKind::Bitmap, "181", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kWmfEditionImage, DlgKind::Bitmap, "182", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kWmfEditionHoverImage, DlgKind::Bitmap, "175", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kEmfEditionImage, DlgKind::Bitmap, "176", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kEmfEditionHoverImage, DlgKind::Bitmap, "177", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kWatchSlotImage, DlgKind::Bitmap, "186", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kWatchSlotHoverImage, DlgKind::Bitmap, "185", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kOptionsSlotImage, DlgKind::Bitmap, "164", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kOptionsSlotHoverImage, DlgKind::Bitmap, "163", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kAboutSlotImage, DlgKind::Bitmap, "147", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {kAboutSlotHoverImage, DlgKind::Bitmap, "148", {0, 0, 90, 22}, ui::NOT_VISIBLE},
};
// clang-format on
const ui::DlgTemplate kTemplate{102, "", 515, 326, kItems};

// Skin pieces and their fixed pixel rectangles, in the order they are placed.
struct SkinPiece {
    // Control identifier from the template, looked up with Item.
    int id;
    QRect rect;
};
// Used only when the built window is not already kWidth wide; these rectangles replace the
// template geometry outright, while the other skin controls are scaled instead.
const SkinPiece kSkin[] = {
    {kBanner, {0, 0, 773, 59}},
    {kLeftPanel, {0, 57, 170, 288}},
    {kLowerLeftPanel, {0, 310, 170, 220}},
    {kRightEdge, {764, 49, 9, 467}},
    {kBottomEdge, {170, 515, 603, 15}},
    {kMinimiseImage, {698, 0, 30, 22}},
    {kMinimiseHoverImage, {698, 0, 30, 22}},
    {kCloseImage, {728, 0, 30, 22}},
    {kCloseHoverImage, {728, 0, 30, 22}},
};

// Editions: identifier, edition code, slot-1 images (normal, hover).
struct Edition {
    // Compared with edition_ by string equality in ApplyEdition and mouseMoveEvent.
    const char* id;
    // Stored in theApp.editionCode when this entry is the current edition.
    int code;
    int normal;
    int hover;
};
constexpr Edition kEditions[] = {
    {"ALL", 99, kAllEditionImage, kAllEditionHoverImage},   {"TIFF", 5, kTiffEditionImage, kTiffEditionHoverImage},
    {"JPEG", 2, kJpegEditionImage, kJpegEditionHoverImage}, {"GIF", 1, kGifEditionImage, kGifEditionHoverImage},
    {"WMF", 9, kWmfEditionImage, kWmfEditionHoverImage},    {"EMF", 19, kEmfEditionImage, kEmfEditionHoverImage},
};
// The edition this build shows; OnInitDialog copies it into edition_.
constexpr char kBuildEditionId[] = "JPEG";

// Linear search, evaluated at compile time in the static_assert; an identifier not in kEditions
// yields 0. For "JPEG" it returns 2, so the build compiles only while kBuildEdition is 2.
constexpr int EditionCodeOf(std::string_view id) {
    for (const Edition& e : kEditions)
        if (id == e.id) return e.code;
    return 0;
}
static_assert(EditionCodeOf(kBuildEditionId) == kBuildEdition, "the build's edition identifier and code differ");

// Slots 2 to 4: image and hover image (slot 1's are the edition's).
const int kSlotImages[4][2] = {{0, 0},
                               {kWatchSlotImage, kWatchSlotHoverImage},
                               {kOptionsSlotImage, kOptionsSlotHoverImage},
                               {kAboutSlotImage, kAboutSlotHoverImage}};

QWidget* Item(const QWidget* dlg, int id) { return ui::GetDlgItem(dlg, id); }

// Does nothing when Item finds no control for the id.
void ShowItem(const QWidget* dlg, int id, bool show) {
    if (QWidget* w = Item(dlg, id)) w->setVisible(show);
}

// Both Return and the keypad's Enter count, alongside Escape.
bool IsEnterOrEscape(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
}

}  // namespace

// An empty path here makes OnInitDialog fall back to SettingsFilePath.
CMainDlg::CMainDlg(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

// The filter was installed on the whole application in Create, so it must be removed with the
// window; theApp.mainDlg is cleared only if it still points at this window.
CMainDlg::~CMainDlg() {
    qApp->removeEventFilter(this);
    if (theApp.mainDlg == this) theApp.mainDlg = nullptr;
}

QWidget* CMainDlg::PageFrame() const { return Item(this, kPageFrame); }

void CMainDlg::Create() {
    // Guarded so that DoModal can call it after an explicit Create without building the controls
    // twice.
    if (created_) return;
    created_ = true;
    theApp.mainDlg = this;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint);
    ui::BuildDialog(this, kTemplate);
    // Tracking makes mouseMoveEvent arrive without a button held, which the hover images need.
    setMouseTracking(true);
    // The skin's images and texts take no mouse input (as every window's), so moves and clicks
    // reach the window, which hit-tests its rectangles itself. What happens over a page stays
    // with the page.
    PageFrame()->setAttribute(Qt::WA_NoMousePropagation);
    icon_.addFile(QStringLiteral(":/res/128-16.png"));
    icon_.addFile(QStringLiteral(":/res/128-32.png"));
    icon_.addFile(QStringLiteral(":/res/128-48.png"));
    // Installed on the application rather than on this window, so key events aimed at the pages'
    // child widgets pass through eventFilter first.
    qApp->installEventFilter(this);
    OnInitDialog();
}

bool CMainDlg::OnInitDialog() {
    setWindowIcon(icon_);
    // Must run before the mask and InitHitRects, which read the size and control geometry it may
    // change.
    ApplySkinLayout();
    edition_ = kBuildEditionId;
    theApp.settingsPath = settingsPath_.empty() ? SettingsFilePath() : settingsPath_;

    // The rounded region: a corner ellipse of 15 x 15.
    QPainterPath round;
    // Built from the size left by ApplySkinLayout, so 773 x 530 when the skin was laid out.
    round.addRoundedRect(QRectF(0, 0, width(), height()), 7.5, 7.5);
    setMask(QRegion(round.toFillPolygon().toPolygon()));

    setWindowTitle(QStringLiteral("Vellumcast"));
    // Reads the laid-out geometry; ApplyEdition and the mouse handlers depend on the rectangles it
    // stores.
    InitHitRects();

    auto* title = ui::GetDlgItemAs<QLabel>(this, kTitleText);
    title->setText(QStringLiteral("Vellumcast"));
    // Arial bold whose cell (ascent + descent) is 16 pixels high.
    titleFont_ = QFont(QStringLiteral("Arial"));
    titleFont_.setBold(true);
    titleFont_.setPixelSize(16);
    // The second pass corrects for the font's real cell height: if a 16-pixel font measured 18.4
    // pixels tall, 256 / 18.4 rounds to 14, bringing the cell near 16. qMax keeps the size at
    // least 1.
    titleFont_.setPixelSize(qMax(1, qRound(16.0 * 16.0 / QFontMetricsF(titleFont_).height())));
    title->setFont(titleFont_);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, kTitleColour);
    title->setPalette(palette);
    title->setAutoFillBackground(false);

    QWidget* frame = PageFrame();
    // The pages are created only after InitHitRects has sized the frame, and each is set to fill
    // the frame's whole client area.
    aboutPage_.Create(frame);
    fileListPage_.Create(frame);
    optionsPage_.Create(frame);
    watchFolderPage_.Create(frame);
    const QRect client = frame->rect();
    for (CPage* page : {static_cast<CPage*>(&aboutPage_), static_cast<CPage*>(&fileListPage_),
                        static_cast<CPage*>(&optionsPage_), static_cast<CPage*>(&watchFolderPage_)})
        page->setGeometry(client);

    // Needs hit_ from InitHitRects for the slot positions, and shows the file-list page as the
    // starting page.
    ApplyEdition();

    // With autorun set to 1 the watch-folder page replaces the file-list page at once;
    // currentPage_ is set to 2, so a later click on slot 2 does not show that page again.
    if (Settings(theApp.settingsPath).GetInt("autorun", 0) == 1) {
        busy_ = 1;
        currentPage_ = 2;
        HideAllPages();
        ShowItem(this, kSlot2Arrow, true);
        watchFolderPage_.show();  // its first showing starts watching
    }
    return true;
}

void CMainDlg::ApplySkinLayout() {
    const int w = width();
    const int h = height();
    // Already at the target width: the template geometry is kept and nothing is moved, so
    // movedByLayout_ stays false and DoModal centres the window.
    if (w == kWidth) return;
    for (const SkinPiece& piece : kSkin)
        if (QWidget* item = Item(this, piece.id)) item->setGeometry(piece.rect);
    // The factors relate the target size to the built size; the title, slot areas and arrows are
    // scaled, while the skin pieces above received fixed rectangles.
    const float sx = ui::ScaleFactor(kWidth, w);
    const float sy = ui::ScaleFactor(kHeight, h);
    for (int id : {kTitleArea, kTitleText, kSlot1Area, kSlot2Area, kSlot3Area, kSlot4Area, kSlot5Area})
        ui::ScaleControl(this, id, sx, sy, 1);
    for (int id : {kSlot1Arrow, kSlot2Arrow, kSlot3Arrow, kSlot4Arrow, kSlot5Arrow})
        ui::ScaleControl(this, id, sx, sy, 0);
    // Puts the window at position 0, 0 at full size; movedByLayout_ then stops DoModal from
    // centring it.
    setGeometry(0, 0, kWidth, kHeight);
    movedByLayout_ = true;
}

void CMainDlg::InitHitRects() {
    // This order fixes what each hit_ index means (title area, minimise, close, title text, then
    // the five slot areas), so the HIT_ constants must follow it and the slots must stay
    // consecutive.
    const int ids[9] = {kTitleArea, kMinimiseImage, kCloseImage, kTitleText, kSlot1Area,
                        kSlot2Area, kSlot3Area,     kSlot4Area,  kSlot5Area};
    for (int i = 0; i < 9; ++i) hit_[i] = Item(this, ids[i])->geometry();
    // The page frame fills the space between the skin pieces.
    const QRect left = Item(this, kLeftPanel)->geometry();
    const QRect banner = Item(this, kBanner)->geometry();
    const QRect right = Item(this, kRightEdge)->geometry();
    const QRect bottom = Item(this, kBottomEdge)->geometry();
    // With the kSkin rectangles this gives x = 170 and y = 59, and a frame of 764 - 170 = 594 by
    // 515 - 59 = 456 pixels.
    const int x = left.x() + left.width();
    const int y = banner.y() + banner.height();
    PageFrame()->setGeometry(x, y, right.x() - x, bottom.y() - y);
}

void CMainDlg::ApplyEdition() {
    // Every navigation image takes the about-slot image's size, and each hover image shares the
    // rectangle of its normal image.
    const QSize size = Item(this, kAboutSlotImage)->size();
    const QPoint slot1 = hit_[HIT_SLOT1].topLeft();
    for (const Edition& e : kEditions) {
        // If edition_ matches no entry, slot 1 gets no image and theApp.editionCode keeps its
        // earlier value.
        if (edition_ != e.id) continue;
        theApp.editionCode = e.code;
        Item(this, e.normal)->setGeometry(QRect(slot1, size));
        Item(this, e.hover)->setGeometry(QRect(slot1, size));
        ShowItem(this, e.normal, true);
    }
    fileListPage_.show();
    // Slot n uses hit_ entry HIT_SLOT1 + n - 1 and row n - 1 of kSlotImages; row 0 is unused
    // because slot 1 shows the edition images.
    for (int slot = 2; slot <= 4; ++slot) {
        const QPoint at = hit_[HIT_SLOT1 + slot - 1].topLeft();
        Item(this, kSlotImages[slot - 1][0])->setGeometry(QRect(at, size));
        Item(this, kSlotImages[slot - 1][1])->setGeometry(QRect(at, size));
    }
    // Only the normal images are shown; the hover images stay hidden until mouseMoveEvent.
    for (int slot = 2; slot <= 4; ++slot) ShowItem(this, kSlotImages[slot - 1][0], true);
}

void CMainDlg::HideAllPages() {
    // Relies on the five arrow identifiers being consecutive; ShowPage indexes them the same way.
    for (int id = kSlot1Arrow; id <= kSlot5Arrow; ++id) ShowItem(this, id, false);
    aboutPage_.hide();
    fileListPage_.hide();
    watchFolderPage_.hide();
    optionsPage_.hide();
}

// Slot numbers map to pages: 1 is the file list, 2 the watch folder, 3 the options, and 4 or any
// other value the about page.
CPage& CMainDlg::Page(int page) {
    switch (page) {
        case 1: return fileListPage_;
        case 2: return watchFolderPage_;
        case 3: return optionsPage_;
        default: return aboutPage_;
    }
}

void CMainDlg::ShowPage(int page) {
    // Clicking the current slot again does nothing, so the page is not hidden and shown again.
    if (currentPage_ == page) return;
    currentPage_ = page;
    HideAllPages();
    ShowItem(this, kSlot1Arrow + page - 1, true);
    Page(page).show();
}

// Stores the busy state the caller passes in; when it clears while an exit is waiting, the exit is
// retried.
int CMainDlg::OnConvertBusy(int wParam) {
    busy_ = wParam;
    if (exitPending_ && !IsBusy()) {
        // Cleared before the retry, which sets it again if the window has become busy in the
        // meantime.
        exitPending_ = false;
        // After the run's own message has returned.
        QTimer::singleShot(0, this, &CMainDlg::RequestExit);
    }
    return 1;
}

// Closes at once when idle; otherwise it only records the request, and OnConvertBusy closes the
// window once the busy state is reported clear.
void CMainDlg::RequestExit() {
    if (IsBusy()) {
        exitPending_ = true;
        return;
    }
    accept();
}

void CMainDlg::Refuse() {
    ui::AppMessageBox::Show(this, QStringLiteral("转换，不允许此操作。"), QStringLiteral("Vellumcast"),
                            QMessageBox::Warning, QMessageBox::Ok);
}

// The system close reaches reject through QDialog's close handling; while busy, the warning is
// shown instead of closing.
void CMainDlg::reject() {
    if (IsBusy()) {
        Refuse();
        return;
    }
    QDialog::reject();
}

// Every ending of the modal loop, accept or reject, passes here, so the pages' OnDestroy runs
// after the result is set.
void CMainDlg::done(int result) {
    QDialog::done(result);
    DestroyPages();
}

// The pages' windows end with the main window; they save their settings.
void CMainDlg::DestroyPages() {
    // Guarded so that a second done call does not run the pages' OnDestroy twice.
    if (pagesDestroyed_) return;
    pagesDestroyed_ = true;
    aboutPage_.OnDestroy();
    fileListPage_.OnDestroy();
    optionsPage_.OnDestroy();
    watchFolderPage_.OnDestroy();
}

int CMainDlg::DoModal() {
    Create();
    // Skipped when ApplySkinLayout has already placed the window.
    if (!movedByLayout_) {
        // Centred in the screen's work area.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    }
    return exec();
}

// Enter and Esc do nothing anywhere in the main window and its pages; other windows (message
// boxes, dialogs, open drop-down lists) keep them.
bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    // Both the key press and its shortcut-override stage are consumed, so the keys reach neither a
    // widget nor a shortcut.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && IsEnterOrEscape(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CMainDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the page frame's rectangle is painted; the rest of the window is left to the skin
    // images.
    painter.fillRect(PageFrame()->geometry(), Qt::white);
}

void CMainDlg::mouseMoveEvent(QMouseEvent* event) {
    // This is the fallback drag set up in mousePressEvent: the window follows the cursor, keeping
    // the offset taken at the press.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
    const QPoint pt = event->position().toPoint();
    ShowItem(this, kMinimiseHoverImage, hit_[HIT_MINIMISE].contains(pt));
    ShowItem(this, kCloseHoverImage, hit_[HIT_CLOSE].contains(pt));
    // Over slot 1 only the current edition's hover image is shown; elsewhere every edition's hover
    // image is hidden.
    if (hit_[HIT_SLOT1].contains(pt)) {
        for (const Edition& e : kEditions)
            if (edition_ == e.id) ShowItem(this, e.hover, true);
    } else {
        for (const Edition& e : kEditions) ShowItem(this, e.hover, false);
    }
    for (int slot = 2; slot <= 4; ++slot)
        ShowItem(this, kSlotImages[slot - 1][1], hit_[HIT_SLOT1 + slot - 1].contains(pt));
    QDialog::mouseMoveEvent(event);
}

void CMainDlg::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the title area starts a move.
    if (event->button() == Qt::LeftButton && hit_[HIT_TITLE].contains(event->position().toPoint())) {
        // The window manager moves the window; where it cannot, the window follows the mouse.
        QWindow* window = windowHandle();
        // The manual drag is set up only when there is no window handle or startSystemMove returns
        // false.
        if (!window || !window->startSystemMove()) {
            dragging_ = true;
            dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void CMainDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons pass straight to QDialog with no hit testing.
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    // Any left release ends a manual drag, even one that ends over a button.
    dragging_ = false;
    const QPoint pt = event->position().toPoint();
    // Minimise and close return without passing the release on to QDialog.
    if (hit_[HIT_MINIMISE].contains(pt)) {
        ShowItem(this, kMinimiseHoverImage, false);
        showMinimized();  // also while busy
        return;
    }
    // Closing is refused while busy; when idle, the dialog ends through accept, which reaches done
    // and DestroyPages.
    if (hit_[HIT_CLOSE].contains(pt)) {
        if (IsBusy()) {
            Refuse();
            return;
        }
        accept();
        return;
    }
    // Slots 1 to 4 switch pages, and each switch is refused while busy; a release on the current
    // slot leaves the page as it is.
    for (int slot = 1; slot <= 4; ++slot) {
        if (!hit_[HIT_SLOT1 + slot - 1].contains(pt)) continue;
        if (IsBusy()) {
            Refuse();
            return;
        }
        ShowPage(slot);
        break;
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace vc
