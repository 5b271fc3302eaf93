#include "ui/filedialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace vc::ui {

namespace {

constexpr int kDateColumn = 3;

// Qt's file model with its modification dates written in QLocale().
class LocalDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// The widest date of the locale: two-digit months, days and hours.
QString WidestDate() {
    return QLocale().toString(QDateTime(QDate(2088, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
}

void SizeDateColumn(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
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
    if (!dynamic_cast<LocalDates*>(dialog->proxyModel())) dialog->setProxyModel(new LocalDates(dialog));
    SizeDateColumn(dialog);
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
