#include "ui/filedialog.h"

#include <QAbstractItemView>
#include <QDir>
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

#include <algorithm>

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
// taken without that name, and without a word. So typed names are read here, and the dialog is
// handed them all, quoted, with no selection. A selection the user makes in the view is written
// into the box by the dialog (the view has the keyboard then, not the box), and is the choice;
// one that goes (a click on the view's blank part) leaves typed names as they are.
FileDialog::FileDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
    : QFileDialog(parent, title, folder, filter) {
    setOption(DontUseNativeDialog);  // the widgets, before they are looked up
    box_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    view_ = findChild<QListView*>(QStringLiteral("listView"));
    files_ = findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    if (!box_ || !view_ || !files_) return;
    connect(box_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    // After the dialog's own handlers, which write the selection into the box.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
    // A name left in the box would name an entry of the folder shown, one the user never chose.
    // (A name to save under is kept, as Qt keeps it.)
    connect(files_, &QFileSystemModel::rootPathChanged, this, [this] {
        if (acceptMode() == AcceptOpen && (fileMode() == Directory || !typed_)) EmptyBox();
    });
}

void FileDialog::SelectionChanged() {
    // A selection made while the box has the keyboard is the completion's, of the names typed.
    if (acceptMode() != AcceptOpen || box_->hasFocus()) return;
    // The completion of the names the dialog wrote selects the folder shown for an empty name (it
    // reads "a.pdf" "it"s.pdf" as a.pdf, it and ""); heard again without it.
    if (fileMode() != Directory && ForgetFolderShown()) return;
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (!rows.isEmpty()) typed_ = false;
    if (typed_) return;
    // The dialog writes the files selected, a folder dialog the folder; not a folder among files.
    const bool written = std::any_of(rows.begin(), rows.end(), [this](const QModelIndex& row) {
        return fileMode() == Directory || !files_->isDir(row);
    });
    if (!written) EmptyBox();
}

void FileDialog::EmptyBox() {
    typed_ = false;
    if (box_->text().isEmpty()) return;
    // Twice, as the dialog does: the completion of the empty name selects the folder shown, and a
    // folder dialog writes its name into a box that has not the keyboard; the second time leaves
    // it out.
    box_->setText(QString());
    box_->clear();
}

// The folder shown is no entry of the view, but the dialog takes it with the entries selected,
// before them: a file dialog would enter it again, and take none of the files.
bool FileDialog::ForgetFolderShown() {
    QItemSelectionModel* selection = view_->selectionModel();
    const QModelIndex shown = files_->index(files_->rootPath());
    if (!selection->isSelected(shown)) return false;
    selection->select(shown, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void FileDialog::accept() {
    // Read only as typed: names the dialog wrote for a selection, a name with a quote among them,
    // are the selection's.
    const bool read = box_ && view_ && files_ && typed_ && !box_->text().isEmpty();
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

// Qt's dialog would take one of several names, and stay silent on a file. The completion can
// leave a folder selected that a path typed passed through (its parent, say), and the dialog
// takes a selection before the text: the folder typed is made the selection, as the file model
// finds it, or the dialog is handed the text alone (a "~" in it, a folder missing).
bool FileDialog::TypedFolderTaken() {
    const QString text = box_->text();
    const QFileInfo named(directory().absoluteFilePath(text));
    if (!QuotesPaired(text) || TypedNames(text).size() > 1 || (named.exists() && !named.isDir())) {
        AppMessageBox::Show(this, FolderNotFound(text), windowTitle(), QMessageBox::Warning, QMessageBox::Ok);
        return false;
    }
    QItemSelectionModel* selection = view_->selectionModel();
    const QModelIndex typed = named.isDir() ? files_->index(QDir::cleanPath(named.absoluteFilePath())) : QModelIndex();
    if (typed.isValid()) {
        // Unheard by the dialog, which would write the folder's name over the text (".." too).
        const QSignalBlocker quiet(selection);
        selection->select(typed, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selection->clear();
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

void UseFolderChoice(FileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);  // the widgets, before they are looked up
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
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
