#include "ui/filedialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace vc::ui {

namespace {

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

void SizeDateColumn(QTreeView* view) {
    QHeaderView* header = view->header();
    const QFontMetrics text(view->font());
    const QString heading =
        view->model() ? view->model()->headerData(kDateColumn, Qt::Horizontal).toString() : QString();
    // Room for the cell's margins and the header's sort arrow beside the text.
    const int width =
        std::max(text.horizontalAdvance(WidestDate()), header->fontMetrics().horizontalAdvance(heading)) + 24;
    if (header->sectionSize(kDateColumn) < width) header->resizeSection(kDateColumn, width);
}

QString Run(QFileDialog& dialog, QStringList* all = nullptr) {
    UseProgramLook(&dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (all) *all = chosen;
    return chosen.value(0);
}

}  // namespace

void UseProgramLook(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Only the detail view shows dates; the list view shows names alone.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    if (!dynamic_cast<LocalDates*>(view->itemDelegate())) view->setItemDelegate(new LocalDates(view));
    SizeDateColumn(view);
}

QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList chosen;
    Run(dialog, &chosen);
    return chosen;
}

QString GetExistingFolder(QWidget* parent, const QString& title, const QString& folder) {
    QFileDialog dialog(parent, title, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return Run(dialog);
}

QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter) {
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return Run(dialog);
}

}  // namespace vc::ui
