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

constexpr int kWidth = 773;
constexpr int kHeight = 530;
const QColor kTitleColour(205, 230, 155);

const ui::DlgItem kItems[] = {
    // The skin, at the pixel rectangles of the table in ApplySkinLayout.
    {1000, DlgKind::Bitmap, "139", {0, 0, 515, 36}},
    {1020, DlgKind::Bitmap, "137", {0, 35, 113, 177}},
    {1121, DlgKind::Bitmap, "136", {0, 191, 113, 135}},
    {1001, DlgKind::Bitmap, "138", {509, 30, 6, 287}},
    {1002, DlgKind::Bitmap, "135", {113, 317, 402, 9}},
    {1006, DlgKind::Bitmap, "130", {465, 0, 20, 14}},
    {1005, DlgKind::Bitmap, "131", {465, 0, 20, 14}, ui::NOT_VISIBLE},
    {1008, DlgKind::Bitmap, "132", {485, 0, 20, 14}},
    {1007, DlgKind::Bitmap, "133", {485, 0, 20, 14}, ui::NOT_VISIBLE},
    {1004, DlgKind::Static, "", {0, 0, 465, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {1003, DlgKind::Static, "", {20, 5, 234, 13}, ui::SS_LEFT},
    {1009, DlgKind::Static, "", {113, 36, 396, 281}, ui::SS_BLACKFRAME},
    {1010, DlgKind::Static, "", {10, 30, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {1011, DlgKind::Static, "", {10, 60, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {1012, DlgKind::Static, "", {10, 90, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {1013, DlgKind::Static, "", {10, 120, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {1014, DlgKind::Static, "", {10, 150, 90, 20}, ui::SS_BLACKFRAME | ui::NOT_VISIBLE},
    {1015, DlgKind::Bitmap, "134", {103, 38, 10, 11}},
    {1016, DlgKind::Bitmap, "134", {103, 68, 10, 11}, ui::NOT_VISIBLE},
    {1017, DlgKind::Bitmap, "134", {103, 98, 10, 11}, ui::NOT_VISIBLE},
    {1018, DlgKind::Bitmap, "134", {103, 128, 10, 11}, ui::NOT_VISIBLE},
    {1019, DlgKind::Bitmap, "134", {103, 158, 10, 11}, ui::NOT_VISIBLE},
    // Navigation images, placed on their slots by ApplyEdition; each hover image above its own.
    {1072, DlgKind::Bitmap, "170", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1073, DlgKind::Bitmap, "171", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1074, DlgKind::Bitmap, "172", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1075, DlgKind::Bitmap, "169", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1076, DlgKind::Bitmap, "178", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1077, DlgKind::Bitmap, "179", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1078, DlgKind::Bitmap, "180", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1079, DlgKind::Bitmap, "181", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1080, DlgKind::Bitmap, "182", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1081, DlgKind::Bitmap, "175", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1082, DlgKind::Bitmap, "176", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1083, DlgKind::Bitmap, "177", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1103, DlgKind::Bitmap, "186", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1104, DlgKind::Bitmap, "185", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1052, DlgKind::Bitmap, "164", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1053, DlgKind::Bitmap, "163", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1021, DlgKind::Bitmap, "147", {0, 0, 90, 22}, ui::NOT_VISIBLE},
    {1022, DlgKind::Bitmap, "148", {0, 0, 90, 22}, ui::NOT_VISIBLE},
};
const ui::DlgTemplate kTemplate{102, "", 515, 326, kItems};

// Skin pieces and their fixed pixel rectangles, in the order they are placed.
struct SkinPiece {
    int id;
    QRect rect;
};
const SkinPiece kSkin[] = {
    {1000, {0, 0, 773, 59}},   {1020, {0, 57, 170, 288}}, {1121, {0, 310, 170, 220}},
    {1001, {764, 49, 9, 467}}, {1002, {170, 515, 603, 15}}, {1006, {698, 0, 30, 22}},
    {1005, {698, 0, 30, 22}},  {1008, {728, 0, 30, 22}},   {1007, {728, 0, 30, 22}},
};

// Editions: identifier, edition code, slot-1 images (normal, hover).
struct Edition {
    const char* id;
    int code;
    int normal;
    int hover;
};
constexpr Edition kEditions[] = {
    {"ALL", 99, 1072, 1073}, {"TIFF", 5, 1074, 1075}, {"JPEG", 2, 1078, 1079},
    {"GIF", 1, 1076, 1077},  {"WMF", 9, 1080, 1081},  {"EMF", 19, 1082, 1083},
};
constexpr char kBuildEditionId[] = "JPEG";

constexpr int EditionCodeOf(std::string_view id) {
    for (const Edition& e : kEditions)
        if (id == e.id) return e.code;
    return 0;
}
static_assert(EditionCodeOf(kBuildEditionId) == kBuildEdition, "the build's edition identifier and code differ");

const int kSlotImages[4][2] = {{0, 0}, {1103, 1104}, {1052, 1053}, {1021, 1022}};

QWidget* Item(const QWidget* dlg, int id) { return ui::GetDlgItem(dlg, id); }

void ShowItem(const QWidget* dlg, int id, bool show) {
    if (QWidget* w = Item(dlg, id)) w->setVisible(show);
}

bool IsEnterOrEscape(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
}

}  // namespace

CMainDlg::CMainDlg(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

CMainDlg::~CMainDlg() {
    qApp->removeEventFilter(this);
    if (theApp.mainDlg == this) theApp.mainDlg = nullptr;
}

void CMainDlg::Create() {
    if (created_) return;
    created_ = true;
    theApp.mainDlg = this;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint);
    ui::BuildDialog(this, kTemplate);
    setMouseTracking(true);
    // The skin's images and texts take no mouse input (as every window's), so moves and clicks
    // reach the window, which hit-tests its rectangles itself. The page frame holds the pages:
    // it takes the mouse for them, and what happens over a page stays with the page.
    QWidget* frame = Item(this, 1009);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    frame->setAttribute(Qt::WA_NoMousePropagation);
    icon_.addFile(QStringLiteral(":/res/128-16.png"));
    icon_.addFile(QStringLiteral(":/res/128-32.png"));
    icon_.addFile(QStringLiteral(":/res/128-48.png"));
    qApp->installEventFilter(this);
    OnInitDialog();
}

bool CMainDlg::OnInitDialog() {
    setWindowIcon(icon_);
    ApplySkinLayout();
    edition_ = kBuildEditionId;
    theApp.settingsPath = settingsPath_.empty() ? SettingsFilePath() : settingsPath_;

    // The rounded region: a corner ellipse of 15 x 15.
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, width(), height()), 7.5, 7.5);
    setMask(QRegion(round.toFillPolygon().toPolygon()));

    setWindowTitle(QStringLiteral("Vellumcast"));
    InitHitRects();

    auto* title = ui::GetDlgItemAs<QLabel>(this, 1003);
    title->setText(QStringLiteral("Vellumcast"));
    // Arial bold whose cell (ascent + descent) is 16 pixels high.
    titleFont_ = QFont(QStringLiteral("Arial"));
    titleFont_.setBold(true);
    titleFont_.setPixelSize(16);
    titleFont_.setPixelSize(qMax(1, qRound(16.0 * 16.0 / QFontMetricsF(titleFont_).height())));
    title->setFont(titleFont_);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, kTitleColour);
    title->setPalette(palette);
    title->setAutoFillBackground(false);

    QWidget* frame = Item(this, 1009);
    aboutPage_.Create(frame);
    fileListPage_.Create(frame);
    optionsPage_.Create(frame);
    watchFolderPage_.Create(frame);
    const QRect client = frame->rect();
    for (CPage* page : {static_cast<CPage*>(&aboutPage_), static_cast<CPage*>(&fileListPage_),
                        static_cast<CPage*>(&optionsPage_), static_cast<CPage*>(&watchFolderPage_)})
        page->setGeometry(client);

    ApplyEdition();

    if (Settings(theApp.settingsPath).GetInt("autorun", 0) == 1) {
        busy_ = 1;
        currentPage_ = 2;
        HideAllPages();
        ShowItem(this, 1016, true);
        watchFolderPage_.show();  // its first showing starts watching
    }
    return true;
}

void CMainDlg::ApplySkinLayout() {
    const int w = width();
    const int h = height();
    if (w == kWidth) return;
    for (const SkinPiece& piece : kSkin)
        if (QWidget* item = Item(this, piece.id)) item->setGeometry(piece.rect);
    const float sx = ui::ScaleFactor(kWidth, w);
    const float sy = ui::ScaleFactor(kHeight, h);
    for (int id : {1004, 1003, 1010, 1011, 1012, 1013, 1014}) ui::ScaleControl(this, id, sx, sy, 1);
    for (int id : {1015, 1016, 1017, 1018, 1019}) ui::ScaleControl(this, id, sx, sy, 0);
    setGeometry(0, 0, kWidth, kHeight);
    movedByLayout_ = true;
}

void CMainDlg::InitHitRects() {
    const int ids[9] = {1004, 1006, 1008, 1003, 1010, 1011, 1012, 1013, 1014};
    for (int i = 0; i < 9; ++i) hit_[i] = Item(this, ids[i])->geometry();
    // The page frame fills the space between the skin pieces.
    const QRect left = Item(this, 1020)->geometry();
    const QRect banner = Item(this, 1000)->geometry();
    const QRect right = Item(this, 1001)->geometry();
    const QRect bottom = Item(this, 1002)->geometry();
    const int x = left.x() + left.width();
    const int y = banner.y() + banner.height();
    Item(this, 1009)->setGeometry(x, y, right.x() - x, bottom.y() - y);
}

void CMainDlg::ApplyEdition() {
    const QSize size = Item(this, 1021)->size();
    const QPoint slot1 = hit_[HIT_SLOT1].topLeft();
    for (const Edition& e : kEditions) {
        if (edition_ != e.id) continue;
        theApp.editionCode = e.code;
        Item(this, e.normal)->setGeometry(QRect(slot1, size));
        Item(this, e.hover)->setGeometry(QRect(slot1, size));
        ShowItem(this, e.normal, true);
    }
    fileListPage_.show();
    for (int slot = 2; slot <= 4; ++slot) {
        const QPoint at = hit_[HIT_SLOT1 + slot - 1].topLeft();
        Item(this, kSlotImages[slot - 1][0])->setGeometry(QRect(at, size));
        Item(this, kSlotImages[slot - 1][1])->setGeometry(QRect(at, size));
    }
    for (int slot = 2; slot <= 4; ++slot) ShowItem(this, kSlotImages[slot - 1][0], true);
}

void CMainDlg::HideAllPages() {
    for (int id = 1015; id <= 1019; ++id) ShowItem(this, id, false);
    aboutPage_.hide();
    fileListPage_.hide();
    watchFolderPage_.hide();
    optionsPage_.hide();
}

CPage& CMainDlg::Page(int page) {
    switch (page) {
        case 1: return fileListPage_;
        case 2: return watchFolderPage_;
        case 3: return optionsPage_;
        default: return aboutPage_;
    }
}

void CMainDlg::ShowPage(int page) {
    if (currentPage_ == page) return;
    currentPage_ = page;
    HideAllPages();
    ShowItem(this, 1015 + page - 1, true);
    Page(page).show();
}

int CMainDlg::OnConvertBusy(int wParam) {
    busy_ = wParam;
    if (exitPending_ && !IsBusy()) {
        exitPending_ = false;
        // After the run's own message has returned.
        QTimer::singleShot(0, this, &CMainDlg::RequestExit);
    }
    return 1;
}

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

void CMainDlg::reject() {
    if (IsBusy()) {
        Refuse();
        return;
    }
    QDialog::reject();
}

void CMainDlg::done(int result) {
    QDialog::done(result);
    DestroyPages();
}

// The pages' windows end with the main window; they save their settings.
void CMainDlg::DestroyPages() {
    if (pagesDestroyed_) return;
    pagesDestroyed_ = true;
    aboutPage_.OnDestroy();
    fileListPage_.OnDestroy();
    optionsPage_.OnDestroy();
    watchFolderPage_.OnDestroy();
}

int CMainDlg::DoModal() {
    Create();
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
    painter.fillRect(Item(this, 1009)->geometry(), Qt::white);
}

void CMainDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
    const QPoint pt = event->position().toPoint();
    ShowItem(this, 1005, hit_[HIT_MINIMISE].contains(pt));
    ShowItem(this, 1007, hit_[HIT_CLOSE].contains(pt));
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
    if (event->button() == Qt::LeftButton && hit_[HIT_TITLE].contains(event->position().toPoint())) {
        // The window manager moves the window; where it cannot, the window follows the mouse.
        QWindow* window = windowHandle();
        if (!window || !window->startSystemMove()) {
            dragging_ = true;
            dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void CMainDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    const QPoint pt = event->position().toPoint();
    if (hit_[HIT_MINIMISE].contains(pt)) {
        ShowItem(this, 1005, false);
        showMinimized();  // also while busy
        return;
    }
    if (hit_[HIT_CLOSE].contains(pt)) {
        if (IsBusy()) {
            Refuse();
            return;
        }
        accept();
        return;
    }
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
