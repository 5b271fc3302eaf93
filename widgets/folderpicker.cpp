#include "folderpicker.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>

#include "ui/filedialog.h"
#include "ui/look.h"

namespace vc {

namespace {

// Number of characters (code points) of a text.
int Chars(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// The first `max` characters, never half a surrogate pair.
QString CutChars(const QString& text, int max) {
    if (Chars(text) <= max) return text;
    const QList<uint> ucs = text.toUcs4().mid(0, max);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), ucs.size());
}

void HideChild(QFileDialog* dialog, const char* name) {
    if (auto* w = dialog->findChild<QWidget*>(QLatin1String(name))) w->hide();
}

}  // namespace

const QStringList& CFolderPicker::FilterEntries() {
    static const QStringList entries = [] {
        QStringList list{QStringLiteral("所有支持")};
        list << QStringLiteral(
                    "BMP GIF JPG PNG ICO TIF TGA PCX WBMP WMF EMF JP2 JPC PGX PNM RAS JBG MNG SKA RAW PSD ART AVS CALS "
                    "CUR CUT DCM DCX DIB DPX FAX FITS JNG MAT MONO OTB P7 PALM PDB PAM PBM PGM PPM PCD PICON PICT PIX "
                    "PTIF PWP RLA RLE SCT SFW SGI SUN TIM VICAR VIFF WPG XBM XCF XPM XWD")
                    .split(QLatin1Char(' '));
        return list;
    }();
    return entries;
}

CFolderPicker::CFolderPicker(QWidget* owner, int mode, const QString& title, const QString& initialFolder,
                             bool includeSubfolders, int filterIndex, unsigned flags)
    : includeSubfolders_(includeSubfolders), filterIndex_(filterIndex), mode_(mode == 2 ? 2 : 1) {
    SetOwner(owner);
    SetTitle(title);
    SetInitialFolder(initialFolder);
    SetFlags(flags);
}

CFolderPicker::~CFolderPicker() = default;

void CFolderPicker::SetOwner(QWidget* owner) {
    if (!dialog_) owner_ = owner;
}

void CFolderPicker::SetFlags(unsigned flags) {
    if (!dialog_) flags_ = flags ? flags : kDefaultFlags;
}

void CFolderPicker::SetTitle(const QString& title) {
    if (!dialog_) title_ = CutChars(title, kMaxChars);
}

void CFolderPicker::SetInitialFolder(const QString& folder) {
    if (!dialog_) initialFolder_ = CutChars(folder, kMaxChars);
}

void CFolderPicker::SetSelection(const QString& path) {
    if (!dialog_ || path.isEmpty()) return;
    dialog_->selectFile(path);
    // selectFile leaves the name box as it is while the box has the keyboard: the view's
    // selection, which the dialog takes before the box, is the path's then.
    auto* files = dialog_->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    auto* view = dialog_->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const QModelIndex index = files ? files->index(path) : QModelIndex();
    if (view && index.isValid())
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The view shows it once its folder is read; the selection has changed already.
    OnSelChanged(path);
}

void CFolderPicker::OnSelChanged(const QString& path) {
    if (dialog_ && !path.isEmpty() && Chars(path) <= kMaxChars) folderPath_ = path;
}

bool CFolderPicker::Browse() {
    ui::FileDialog dlg(owner_);
    ui::UseProgramLook(&dlg);
    ui::UseFolderChoice(&dlg);
    if (!title_.isEmpty()) dlg.setWindowTitle(title_);
    // The file-type row is not part of this dialog. The name box stays: the keyboard starts in it,
    // and a folder name or path typed there is the one chosen, as in the other folder dialogs.
    for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) HideChild(&dlg, name);
    if (flags_ & kNoNewFolderButton) HideChild(&dlg, "newFolderButton");

    // The added controls: one row under everything else, so they stay at the bottom.
    auto* added = new QWidget(&dlg);
    added->setObjectName(QStringLiteral("addedControls"));
    auto* row = new QHBoxLayout(added);
    row->setContentsMargins(0, 0, 0, 0);
    auto* check = new QCheckBox(QStringLiteral(" 包含子文件夹"), added);
    check->setObjectName(QStringLiteral("includeSubfolders"));
    check->setFont(ui::DialogFont());
    check->setChecked(includeSubfolders_);
    row->addWidget(check);
    row->addStretch(1);
    QComboBox* filter = nullptr;
    if (mode_ == 1) {
        filter = new QComboBox(added);
        filter->setObjectName(QStringLiteral("formatFilter"));
        filter->setFont(ui::DialogFont());
        filter->addItems(FilterEntries());
        filter->setCurrentIndex(filterIndex_);
        row->addWidget(filter);
    }
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) {
        grid->addWidget(added, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (dlg.layout()) {
        dlg.layout()->addWidget(added);
    }

    dialog_ = &dlg;
    QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [this](const QString& path) { OnSelChanged(path); });
    QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg, [this](const QString& path) { OnSelChanged(path); });
    if (!initialFolder_.isEmpty() && QFileInfo(initialFolder_).isDir()) {
        SetSelection(QDir(initialFolder_).absolutePath());
    } else {
        dlg.setDirectory(QDir::homePath());
    }
    // The initial folder's name, replaced by the first key typed.
    if (auto* box = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) box->selectAll();

    const int result = dlg.exec();
    includeSubfolders_ = check->isChecked();
    if (filter) filterIndex_ = filter->currentIndex();
    dialog_ = nullptr;
    if (result != QDialog::Accepted) return false;
    const QString path = dlg.selectedFiles().value(0);
    if (path.isEmpty() || Chars(path) > kMaxChars || !QFileInfo(path).isDir()) return false;
    folderPath_ = path;
    return true;
}

}  // namespace vc
