// The program's file and folder dialogs: Qt's own dialog (never the desktop's, so every one
// looks and answers alike), its dates in the program's locale (QLocale(), zh_CN; Qt's file
// model writes them in the system's), its size and date columns wide enough for their texts.
// A list of names typed for existing files, quoted or not, is taken whole or, naming a missing
// file, refused with the dialog's own message; a folder dialog takes one folder typed.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QFileSystemModel;
class QLineEdit;
class QListView;
class QWidget;

namespace vc::ui {

// The dialog every file and folder dialog of the program is. Its name box is read one way
// however the dialog is accepted (Return, its button, a double-click), when the user typed into it
// after the dialog last wrote a selection there; otherwise the selection in the view is the choice,
// taken as Qt takes it (a folder among files is entered, a file's name is taken whole, quotes and
// all). A name the dialog wrote goes when its selection goes or another folder is shown; typed
// names stay, but a folder dialog's box empties whenever another folder is shown, as Qt's does.
// - Existing files: each quoted name, and each stretch of the text outside the quotes, is a name;
//   the dialog takes them all, or names a missing one ("文件未找到") and takes none.
// - A folder: the text names one folder; one naming several, or a file, is refused with
//   "目录未找到" naming the text.
// A text with a quote left without its pair is refused, naming it. A refused text stays in the box
// (a list with its names quoted) and the dialog stays open. (No Q_OBJECT: it stays a QFileDialog
// to whoever asks its class.)
class FileDialog : public QFileDialog {
public:
    explicit FileDialog(QWidget* parent, const QString& title = QString(), const QString& folder = QString(),
                        const QString& filter = QString());

    void accept() override;

private:
    // Keeps the box to names typed or written for the selection.
    void SelectionChanged();
    void EmptyBox();
    // Takes the folder shown out of the selection, where Qt's completion puts it for an empty name;
    // whether it was there.
    bool ForgetFolderShown();
    // Whether the dialog may go on to read the box; it said why not.
    bool TypedFilesTaken();
    bool TypedFolderTaken();

    QLineEdit* box_ = nullptr;
    QListView* view_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    // The user typed into the box after the dialog last wrote a selection there (textEdited is
    // typing only; the dialog writes with setText).
    bool typed_ = false;
};

// The program's look on a dialog not yet shown: non-native, dates in QLocale(), the size and
// date columns sized to the longest size and date.
void UseProgramLook(QFileDialog* dialog);

// Makes a dialog not yet shown a folder dialog as every folder dialog of the program is:
// folders only; "选择" takes the folder selected in the view, else the folder shown, and a
// folder name or path typed into the name box, then Return, chooses that folder.
void UseFolderChoice(FileDialog* dialog);

// Modal dialogs as QFileDialog's static ones; an empty result when cancelled.
// Existing files of `folder` ("" the working folder); filter as "PDF文件 (*.pdf);;所有文件 (*.*)".
QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
// An existing folder, chosen as UseFolderChoice says.
QString GetExistingFolder(QWidget* parent, const QString& title, const QString& folder);
// A file name to save under; an existing name is taken without asking.
QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter);

}  // namespace vc::ui
