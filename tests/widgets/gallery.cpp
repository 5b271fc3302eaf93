// vcgallery --out DIR: draws every widget in its states into PNG files, for a person to look at.
// Offscreen unless QT_QPA_PLATFORM says otherwise; HOME and the XDG folders it may write to are a
// temporary folder of its own.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "folderpicker.h"
#include "linklabel.h"
#include "progresslistctrl.h"
#include "themedimagebutton.h"
#include "ui/dialogtemplate.h"
#include "ui/look.h"
#include "visualstylelib.h"

using namespace vc;

namespace {

// Output folder for every picture; main sets it before the first Save, and Save appends "/" and
// the file name to it.
QString g_out;
// Number of pictures that could not be written; main returns 1 when it is not zero.
int g_failures = 0;

// Grabs the widget as it paints now and writes it under g_out, with the format taken from the file
// name. A failed write is reported and counted but does not stop the run, so the remaining
// pictures are still made. Each written path goes to stdout.
void Save(QWidget* w, const char* name) {
    const QString path = g_out + QLatin1Char('/') + QLatin1String(name);
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "vcgallery: cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// A white page, as the program's pages are.
QWidget* Page(int w, int h) {
    // The page has no parent, so the caller owns it and deletes it, which also deletes every
    // widget built on it. The background is filled with the palette's Window colour, which is set
    // to white here.
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    page->resize(w, h);
    return page;
}

// The icon of the Convert button: a green disc with a white arrow; the others: a small blue one.
QImage Icon(int size, QColor colour) {
    // The image starts transparent, so only the disc and the arrow are opaque.
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(140));
    // The ellipse is inset by half a pixel and is one pixel smaller than the image, so the
    // one-pixel outline stays inside it. For size 16 it spans 0.5 to 15.5.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    const double s = size;
    // The triangle points right. For size 32 its corners are (12.16, 8), (24, 16) and (12.16, 24).
    const QPointF arrow[] = {{s * 0.38, s * 0.25}, {s * 0.75, s * 0.5}, {s * 0.38, s * 0.75}};
    p.drawPolygon(arrow, 3);
    return img;
}

// Puts a widget into its hover state without a real pointer. A button-less move at the widget's
// centre is sent straight to it; sendEvent delivers it before returning.
void MoveOnto(QWidget* w) {
    const QPoint centre = w->rect().center();
    QMouseEvent move(QEvent::MouseMove, centre, w->mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Builds a five-column list with column 4 as the bar column and draws one row per entry of states.
void ProgressList() {
    QWidget* page = Page(600, 260);
    auto* list = new CProgressListCtrl(page);
    list->setGeometry(10, 10, 580, 240);
    list->setColumnCount(5);
    list->setHeaderLabels({"文件", "页数", "范围", "输出", "状态"});
    const int widths[] = {150, 50, 90, 160, 110};
    for (int c = 0; c < 5; ++c) list->header()->resizeSection(c, widths[c]);
    list->SetProgressColumn(4);
    // These texts cover the cases ProgressCellFor treats differently, going by its test. "0",
    // "37", "100" and "00%" give a bar ("0" gives none), while "101", text, "-" and the empty
    // string give none.
    const char* states[] = {"0", "37", "100", "完成", "-", "00%", "101", "", "失败"};
    int row = 0;
    for (const char* s : states) {
        auto* item = new QTreeWidgetItem(list);
        // Rows are numbered from 1, and the page count runs 3, 4, … so that rows can be told apart
        // in the picture.
        item->setText(0, QStringLiteral("报告%1.pdf").arg(row + 1));
        item->setText(1, QString::number(3 + row));
        item->setText(2, QStringLiteral("全部"));
        item->setText(3, QStringLiteral("~/Quenmark/Vellumcast/"));
        item->setText(4, QString::fromUtf8(s));
        ++row;
    }
    // Two rows are selected, one with a bar and one without, to show how the bar column looks
    // under a selection.
    list->topLevelItem(1)->setSelected(true);  // "37", selected
    list->topLevelItem(3)->setSelected(true);  // "完成", selected
    page->show();
    Save(page, "progresslist.png");
    delete page;
}

// One column per state in names. Row 1 holds a large Convert button with its icon above the text,
// and row 2 a small button with a small icon. themed decides whether lib is handed to the buttons,
// so one call draws the themed picture and another the flat one.
void Buttons(bool themed, CVisualStyleLib* lib, const char* file) {
    QWidget* page = Page(620, 250);
    const char* names[] = {"normal", "hover", "pressed", "disabled", "default", "checked"};
    auto* grid = new QGridLayout(page);
    std::vector<CThemedImageButton*> big, small;
    for (int i = 0; i < 6; ++i) {
        auto* caption = new QLabel(QString::fromLatin1(names[i]), page);
        caption->setAlignment(Qt::AlignCenter);
        grid->addWidget(caption, 0, i);
        auto* convert = new CThemedImageButton(page);
        convert->setText(QStringLiteral("转换"));
        convert->setFixedSize(90, 64);
        auto* add = new CThemedImageButton(page);
        add->setText(QStringLiteral("添加"));
        add->setFixedSize(90, 26);
        // Only the "checked" column becomes check-box buttons. Their style is set before
        // PreSubclassWindow is called on them.
        if (i == 5) {
            for (auto* b : {convert, add}) {
                ui::SetWindowStyle(b, ui::BS_AUTOCHECKBOX);
                b->PreSubclassWindow();
            }
        }
        for (auto* b : {convert, add}) b->SetThemeLib(themed ? lib : nullptr);
        convert->SetIcons(Icon(32, QColor(60, 170, 70)), 0);
        convert->SetImageAlign(CImageButton::kAlignAbove, true);
        add->SetIcons(Icon(16, QColor(40, 110, 220)), 0);
        grid->addWidget(convert, 1, i, Qt::AlignHCenter);
        grid->addWidget(add, 2, i, Qt::AlignHCenter);
        // big and small keep the buttons in column order, so index i matches names[i] when the
        // states are applied below.
        big.push_back(convert);
        small.push_back(add);
    }
    // The grey copy as the out icon, as a button may have it.
    auto* note = new QLabel(QStringLiteral("out icon = grey copy:"), page);
    grid->addWidget(note, 3, 0, 1, 2, Qt::AlignRight);
    auto* grey = new CThemedImageButton(page);
    grey->setText(QStringLiteral("移除"));
    grey->setFixedSize(90, 26);
    grey->SetThemeLib(themed ? lib : nullptr);
    // The red icon is given with kGrayCopy here and with kDimCopy on the next button, so both
    // derived out icons appear side by side.
    grey->SetIcons(Icon(16, QColor(220, 60, 40)), CImageButton::kGrayCopy);
    grid->addWidget(grey, 3, 2, Qt::AlignHCenter);
    auto* dim = new CThemedImageButton(page);
    dim->setText(QStringLiteral("上移"));
    dim->setFixedSize(90, 26);
    dim->SetThemeLib(themed ? lib : nullptr);
    dim->SetIcons(Icon(16, QColor(220, 60, 40)), CImageButton::kDimCopy);
    grid->addWidget(new QLabel(QStringLiteral("dim copy:"), page), 3, 3, Qt::AlignRight);
    grid->addWidget(dim, 3, 4, Qt::AlignHCenter);

    // The states are applied only after the page is shown and exposed, and the picture is taken
    // right after them.
    page->show();
    (void)QTest::qWaitForWindowExposed(page);
    page->setFocus();
    // For each row: index 0 stays normal, 1 gets the hover move, 2 is held down, 3 is disabled, 4
    // becomes the default button and 5 is checked.
    for (auto* set : {&big, &small}) {
        MoveOnto((*set)[1]);
        (*set)[2]->setDown(true);
        (*set)[3]->setEnabled(false);
        (*set)[4]->SetButtonStyle(ui::BS_DEFPUSHBUTTON);
        (*set)[5]->SetChecked(1, true);
    }
    Save(page, file);
    delete page;
}

// Four links, one per entry of names, spaced 32 pixels apart at y = 12, 44, 76 and 108, so all fit
// in the 150-pixel page.
void Links() {
    QWidget* page = Page(420, 150);
    const char* names[] = {"link", "visited", "hover", "always underlined"};
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(QString::fromLatin1(names[i]), page);
        caption->setGeometry(10, 12 + 32 * i, 120, 20);
        auto* link = new CLinkLabel(page);
        link->setGeometry(140, 12 + 32 * i, 260, 20);
        link->setText(QStringLiteral("http://www.example.invalid/主页"));
        link->PreSubclassWindow();
        if (i == 1) link->MarkVisited(true);
        // The fourth link gets underline mode 1, which its caption names "always underlined".
        if (i == 3) link->SetUnderlineMode(1);
    }
    page->show();
    (void)QTest::qWaitForWindowExposed(page);
    // findChildren returns the links in creation order, so index 2 is the one in the "hover" row.
    MoveOnto(page->findChildren<CLinkLabel*>().at(2));
    Save(page, "links.png");
    delete page;
}

// Opens the folder picker on a temporary folder with four subfolders, starting in one of them. The
// folder and its contents are removed when dir goes out of scope on return.
void Picker(int mode, const char* file) {
    QTemporaryDir dir;
    for (const char* sub : {"报告", "扫描件", "发票 2023", "archive"}) QDir(dir.path()).mkpath(QString::fromUtf8(sub));
    CFolderPicker picker(nullptr, mode, QStringLiteral("请选择文件夹"), dir.path() + QStringLiteral("/报告"), true, 3,
                         0);
    // The lambda runs only once an event loop turns, which here happens inside Browse. It grabs
    // the dialog and then rejects it, which lets Browse return. If there is no dialog, nothing is
    // saved and nothing is counted as failed.
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = picker.GetDialog();
        if (!dlg) return;
        dlg->resize(640, 420);
        (void)QTest::qWaitForWindowExposed(dlg);
        // qWait keeps events flowing for 400 ms, so the folder view can fill in before the grab.
        QTest::qWait(400);  // the folder view fills in
        Save(dlg, file);
        dlg->reject();
    });
    picker.Browse();
}

// Each item gives an id, a kind, a text, a rectangle and optional style flags. The combo box's
// entries are separated by "\n". The check box 1108 sits on the top edge of the untitled group box
// 1065, at y 60. The radio button 1055 carries WS_GROUP and is followed by 1056.
const ui::DlgItem kSample[] = {
    {1023, ui::DlgKind::GroupBox, "转换后", {10, 5, 375, 45}},
    {1066, ui::DlgKind::Static, "转换后：", {20, 24, 58, 8}},
    {1049,
     ui::DlgKind::ComboBox,
     "什么都不做\n关机\n待命\n重启\n注销\n退出程序\n打开输出",
     {90, 22, 155, 98},
     ui::CBS_DROPDOWNLIST},
    {1065, ui::DlgKind::GroupBox, "", {10, 60, 375, 45}},
    {1108, ui::DlgKind::CheckBox, "记录日志", {15, 60, 50, 10}},
    {1109, ui::DlgKind::Edit, "~/Quenmark/Vellumcast/", {20, 80, 330, 12}, ui::ES_READONLY},
    {1110, ui::DlgKind::PushButton, "...", {355, 80, 24, 12}},
    {1055, ui::DlgKind::RadioButton, "保存在源文件夹", {20, 115, 124, 10}, ui::WS_GROUP},
    {1056, ui::DlgKind::RadioButton, "保存在目标文件夹", {20, 127, 134, 10}},
    {1114, ui::DlgKind::Edit, "1", {200, 115, 60, 12}, ui::ES_NUMBER},
    {1115,
     ui::DlgKind::Spin,
     "",
     {255, 115, 11, 14},
     ui::UDS_AUTOBUDDY | ui::UDS_SETBUDDYINT | ui::UDS_ALIGNRIGHT | ui::UDS_ARROWKEYS},
    {1084, ui::DlgKind::Slider, "", {200, 135, 100, 12}, ui::TBS_NOTICKS},
    {1028, ui::DlgKind::PushButton, "帮助", {20, 160, 40, 14}},
};
const ui::DlgTemplate kSampleTemplate{161, "", 396, 185, kSample};

// BuildDialog fills the 10×10 page from the template. Afterwards the combo box shows its first
// entry, the log check box is checked and the first radio button is chosen, so the picture shows
// set states. GetDlgItemAs results are used without a null check, so these ids must exist in
// kSample.
void Template() {
    QWidget* page = Page(10, 10);
    ui::BuildDialog(page, kSampleTemplate);
    ui::GetDlgItemAs<QComboBox>(page, 1049)->setCurrentIndex(0);
    ui::GetDlgItemAs<QCheckBox>(page, 1108)->setChecked(true);
    ui::GetDlgItemAs<QAbstractButton>(page, 1055)->setChecked(true);
    page->show();
    Save(page, "template.png");
    delete page;
}

}  // namespace

int main(int argc, char** argv) {
    QString out;
    // The loop stops at argc - 1, so a trailing "--out" with no value is ignored. If "--out" is
    // given twice, the last one wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--out")) out = QString::fromLocal8Bit(argv[i + 1]);
    }
    // Exit code 2 is for wrong usage, and 1 for failures during the run.
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: vcgallery --out DIR\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // home lives until main returns, so every page and dialog writes its settings into it rather
    // than into the user's own folders.
    QTemporaryDir home;  // 0700; the file dialog keeps its state under XDG_CONFIG_HOME
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        ::setenv(var, qPrintable(home.path()), 1);
    }
    ui::PrepareApplication();
    // Qt sees only the program name, so "--out DIR" is never parsed as a Qt option.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ui::InstallLook(app);
    g_out = out;
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "vcgallery: cannot create %s\n", qPrintable(out));
        return 1;
    }
    // One style library serves both Buttons calls and outlives every page built with it.
    CVisualStyleLib lib;
    ProgressList();
    Buttons(true, &lib, "buttons_themed.png");
    Buttons(false, &lib, "buttons_flat.png");
    Links();
    Picker(2, "folderpicker.png");
    Picker(1, "folderpicker_filter.png");
    Template();
    // Any failed Save makes the exit code 1, even though every other picture was still written.
    return g_failures ? 1 : 0;
}
