// The folder-browse dialog with the program's added controls: a non-native directory dialog with
// the check box " 包含子文件夹" and, in mode 1, the format filter drop-down, kept at the bottom of
// the dialog by its layout. It takes the folder selected in its view, else one typed into its name
// box (where the keyboard starts), else the folder it shows, as every folder dialog of the program
// does (ui::UseFolderChoice). A picker serves one choice and lives on the caller's stack.
//
//     CFolderPicker picker(this, 2, "请选择文件夹", openDir, subdir, 0, 0);
//     if (picker.Browse()) { openDir = picker.GetFolderPath(); subdir = picker.GetIncludeSubfolders(); }
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace vc {

class CFolderPicker {
public:
    // Browse flags; 0 stands for kDefaultFlags. Only kNoNewFolderButton changes the dialog.
    static constexpr unsigned kReturnOnlyFsDirs = 0x0001;
    static constexpr unsigned kDontGoBelowDomain = 0x0002;
    static constexpr unsigned kEditBox = 0x0010;
    static constexpr unsigned kValidate = 0x0020;
    static constexpr unsigned kNewDialogStyle = 0x0040;
    static constexpr unsigned kNoNewFolderButton = 0x0200;
    static constexpr unsigned kDefaultFlags = 0x0273;
    // Texts longer than this many characters are cut; a chosen path longer than it fails.
    static constexpr int kMaxChars = 1023;

    // Mode 2: the check box only; any other value: mode 1, the check box and the format filter.
    CFolderPicker(QWidget* owner, int mode, const QString& title, const QString& initialFolder, bool includeSubfolders,
                  int filterIndex, unsigned flags);
    virtual ~CFolderPicker();
    CFolderPicker(const CFolderPicker&) = delete;
    CFolderPicker& operator=(const CFolderPicker&) = delete;

    // Ignored while the dialog is open.
    void SetOwner(QWidget* owner);
    void SetFlags(unsigned flags);
    void SetTitle(const QString& title);           // the dialog's title; "" the default one
    void SetInitialFolder(const QString& folder);  // selected when the dialog opens; "" none

    // Runs the dialog modally; true when an existing folder was chosen. The check box's state
    // and the filter's selection are read as the dialog closes, however it closes.
    bool Browse();
    // The chosen folder (after a true Browse); while the dialog is open, and after a Cancel, the
    // last selection.
    QString GetFolderPath() const { return folderPath_; }
    bool GetIncludeSubfolders() const { return includeSubfolders_; }
    // -1 when nothing is selected.
    int GetFilterIndex() const { return filterIndex_; }
    int GetMode() const { return mode_; }

    // While the dialog is open: selects that folder (a selection change).
    void SetSelection(const QString& path);
    // Called on every selection change while the dialog is open; this one keeps the path.
    virtual void OnSelChanged(const QString& path);

    // The open dialog, else nullptr.
    QFileDialog* GetDialog() const { return dialog_; }

    // The filter's entries: "所有支持" and the 63 format tags.
    static const QStringList& FilterEntries();

private:
    QWidget* owner_ = nullptr;
    QString title_;
    QString initialFolder_;
    QString folderPath_;
    bool includeSubfolders_ = false;
    int filterIndex_ = 0;
    unsigned flags_ = kDefaultFlags;
    int mode_ = 2;
    QFileDialog* dialog_ = nullptr;
};

}  // namespace vc
