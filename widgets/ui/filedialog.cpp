#include "ui/filedialog.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "ui/messagebox.h"

namespace vc::ui {

namespace {

constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

// Draws the file model's modification dates in QLocale(). A delegate, not a proxy model: the
// dialog matches the names typed into its name box against its file model's own indexes.
class LocalDates : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != kDateColumn) return;
        if (const auto* files = qobject_cast<const QFileSystemModel*>(index.model()))
            option->text = QLocale().toString(files->lastModified(index), QLocale::ShortFormat);
    }
};

// The widest date of the locale: two-digit months, days and hours.
QString WidestDate() {
    return QLocale().toString(QDateTime(QDate(2088, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
}

// The widest size of each unit as the file model writes them, in QLocale::system(): "1023
// bytes", "1023.99 KiB" and so on up to PiB, with the locale's separators.
QStringList WidestSizes() {
    QStringList sizes;
    for (qint64 unit = 1; unit <= (qint64(1) << 50); unit *= 1024)
        sizes << QLocale::system().formattedDataSize(unit == 1 ? 1023 : unit * 1024 - unit / 100);
    return sizes;
}

// Widens a column to the widest of the texts in the view's font, and to its heading.
void FitColumn(QTreeView* view, int column, const QStringList& texts) {
    QHeaderView* header = view->header();
    const QFontMetrics text(view->font());
    int width =
        view->model()
            ? header->fontMetrics().horizontalAdvance(view->model()->headerData(column, Qt::Horizontal).toString())
            : 0;
    for (const QString& t : texts) width = std::max(width, text.horizontalAdvance(t));
    // Room for the cell's margins and the header's sort arrow beside the text.
    width += 24;
    if (header->sectionSize(column) < width) header->resizeSection(column, width);
}

// The names of a text typed with its quotes paired. Qt reads only the quoted names of a text that
// holds a quote and drops the text between them; that text is a name too: each stretch of it,
// without the blanks around it, is one name, as a text without quotes is one name, blanks and all.
QStringList TypedNames(const QString& text) {
    if (!text.contains(QLatin1Char('"'))) return {text};
    const QStringList parts = text.split(QLatin1Char('"'));
    QStringList names;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool quoted = i % 2 != 0;
        const QString name = quoted ? parts[i] : parts[i].trimmed();
        if (quoted || !name.isEmpty()) names << name;
    }
    return names;
}

bool QuotesPaired(const QString& text) { return text.count(QLatin1Char('"')) % 2 == 0; }

// The typed names, every one quoted, as Qt reads a list whole.
QString QuoteEveryName(const QString& text) {
    if (!text.contains(QLatin1Char('"'))) return text;
    QStringList quoted;
    for (const QString& name : TypedNames(text)) quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}

// The dialog's own messages, as the toolkit's translation words them.
QString FileNotFound(const QString& name) {
    return QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.").arg(name);
}
QString FolderNotFound(const QString& name) {
    return QFileDialog::tr("%1\nDirectory not found.\nPlease verify the correct directory name was given.").arg(name);
}

// The dialog takes the folder selected in its view, else the name in its name box, else the
// folder it shows. It empties the box itself when a double-click or the look-in box enters a
// folder, but not when the arrows or the keys move it: a name left there would then name a folder
// of the one shown, or none. So the box is emptied, as the dialog does it, whenever another
// folder is shown, and when the selection goes while the box holds no name the user typed.
void KeepNameCurrent(QFileDialog* dialog) {
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* files = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!box || !files || !view) return;
    // Twice, as the dialog does: the completion of the empty name selects the folder shown, and the
    // dialog writes its name into a box that has not the keyboard; the second time leaves it out.
    const auto empty = [box] {
        box->setText(QString());
        box->clear();
    };
    QObject::connect(files, &QFileSystemModel::rootPathChanged, dialog, empty);
    QItemSelectionModel* selection = view->selectionModel();
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, dialog, [box, selection, empty] {
        if (!selection->hasSelection() && !box->isModified()) empty();
    });
}

QString Run(QFileDialog& dialog, QStringList* all = nullptr) {
    UseProgramLook(&dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (all) *all = chosen;
    return chosen.value(0);
}

}  // namespace

// Qt's completion selects in the view those of the names typed into the name box that it finds,
// and the dialog reads a selection before the names: a typed list naming a missing file would be
// taken without that name, and without a word. So the names are read here, and the dialog is
// handed them all, quoted, with no selection. A selection the user makes in the view is written
// into the box by the dialog (the view has the keyboard then, not the box), so the box always
// holds the user's last choice; one that goes (a click on the view's blank part) leaves the names.
FileDialog::FileDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
    : QFileDialog(parent, title, folder, filter) {
    setOption(DontUseNativeDialog);  // the widgets, before they are looked up
    box_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    view_ = findChild<QListView*>(QStringLiteral("listView"));
}

bool FileDialog::BoxIsSelection() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.size() == 1 && box_->text() == rows.first().data().toString();
}

void FileDialog::accept() {
    // A box that names the one entry selected is left to the dialog: a name with a quote in it
    // can be selected, though not typed.
    const bool read = box_ && view_ && !box_->text().isEmpty() && !BoxIsSelection();
    if (read && fileMode() == ExistingFiles && !TypedFilesTaken()) return;
    if (read && fileMode() == Directory && !TypedFolderTaken()) return;
    QFileDialog::accept();
}

bool FileDialog::TypedFilesTaken() {
    const QString text = box_->text();
    if (!QuotesPaired(text)) {
        AppMessageBox::Show(this, FileNotFound(text), windowTitle(), QMessageBox::Warning, QMessageBox::Ok);
        return false;
    }
    view_->selectionModel()->clear();
    const QString names = QuoteEveryName(text);
    if (names != text) {
        // Unheard by the completion: it would select the names it finds, and the dialog would write
        // those alone back into a box that has not the keyboard ("打开" clicked).
        const QSignalBlocker quiet(box_);
        box_->setText(names);
    }
    return true;
}

// The completion keeps the view's selection to the folder typed, if the view shows it; the
// dialog reads the box when it does not. Qt's dialog would take one of several names, and
// stay silent on a file.
bool FileDialog::TypedFolderTaken() {
    const QString text = box_->text();
    const QFileInfo named(directory().absoluteFilePath(text));
    if (!QuotesPaired(text) || TypedNames(text).size() > 1 || (named.exists() && !named.isDir())) {
        AppMessageBox::Show(this, FolderNotFound(text), windowTitle(), QMessageBox::Warning, QMessageBox::Ok);
        return false;
    }
    return true;
}

void UseProgramLook(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Only the detail view shows sizes and dates; the list view shows names alone.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    if (!dynamic_cast<LocalDates*>(view->itemDelegate())) view->setItemDelegate(new LocalDates(view));
    FitColumn(view, kSizeColumn, WidestSizes());
    FitColumn(view, kDateColumn, {WidestDate()});
}

void UseFolderChoice(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);  // the widgets, before they are looked up
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    KeepNameCurrent(dialog);
}

QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    FileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList chosen;
    Run(dialog, &chosen);
    return chosen;
}

QString GetExistingFolder(QWidget* parent, const QString& title, const QString& folder) {
    FileDialog dialog(parent, title, folder);
    UseFolderChoice(&dialog);
    return Run(dialog);
}

QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter) {
    FileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return Run(dialog);
}

}  // namespace vc::ui
