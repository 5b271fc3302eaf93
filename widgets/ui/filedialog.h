// The program's file and folder dialogs: Qt's own dialog (never the desktop's, so every one
// looks and answers alike), its dates in the program's locale (QLocale(), zh_CN; Qt's file
// model writes them in the system's), its size and date columns wide enough for their texts.
// A list of names typed for existing files, quoted or not, is taken whole or, naming a missing
// file, refused with the dialog's own message.
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace vc::ui {

// The program's look on a dialog not yet shown: non-native, dates in QLocale(), the size and
// date columns sized to the longest size and date.
void UseProgramLook(QFileDialog* dialog);

// Makes a dialog not yet shown a folder dialog as every folder dialog of the program is:
// folders only; "选择" takes the folder selected in the view, else the folder shown, and a
// folder name or path typed into the name box, then Return, chooses that folder.
void UseFolderChoice(QFileDialog* dialog);

// Modal dialogs as QFileDialog's static ones; an empty result when cancelled.
// Existing files of `folder` ("" the working folder); filter as "PDF文件 (*.pdf);;所有文件 (*.*)".
QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
// An existing folder, chosen as UseFolderChoice says.
QString GetExistingFolder(QWidget* parent, const QString& title, const QString& folder);
// A file name to save under; an existing name is taken without asking.
QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter);

}  // namespace vc::ui
