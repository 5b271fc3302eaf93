/*
 * Builds a page from its template at most once and tracks whether it was built. setVisible is the
 * single hook for showing and hiding: it calls OnShowWindow only on a real change, and only for a
 * page that has been built. The remaining helpers serve derived pages: white painting and
 * palettes, browsing into and opening a folder, opening the program's settings file, and finding
 * the default log folder.
 */
#include "page.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QPainter>
#include <QUrl>

#include "converterapp.h"
#include "fsutil.h"
#include "ui/filedialog.h"
#include "ui/look.h"

namespace vc {

CPage::CPage(const ui::DlgTemplate& tmpl) : tmpl_(tmpl) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Calls QWidget's own setVisible and skips the override, so no OnShowWindow runs for a page
    // that is not yet built.
    QWidget::setVisible(false);
}

void CPage::Create(QWidget* frame) {
    // Calls after the first return at once, so the template is built and OnInitDialog runs only
    // once.
    if (created_) return;
    created_ = true;
    // A frame of a template lets the mouse through; one that holds a page takes it for the page.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setParent(frame);
    QWidget::setVisible(false);
    ui::BuildDialog(this, tmpl_,
                    [this](const ui::DlgItem& row, QWidget* parent) { return CreateControl(row, parent); });
    OnInitDialog();
}

QWidget* CPage::CreateControl(const ui::DlgItem&, QWidget*) { return nullptr; }

void CPage::setVisible(bool visible) {
    // Before a show isHidden is true, and before a hide it is false; so hiding a page that is
    // already hidden gives false == true, which is false, and no change.
    const bool changes = visible == isHidden();
    QWidget::setVisible(visible);
    // A page shown before Create gets no OnShowWindow.
    if (changes && created_) OnShowWindow(visible);
}

void CPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void CPage::SetWhiteBackground(std::initializer_list<int> ids) {
    for (int id : ids) {
        QWidget* w = ui::GetDlgItem(this, id);
        // An id the template has no control for is skipped.
        if (!w) continue;
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, Qt::white);
        w->setPalette(palette);
    }
}

void CPage::BrowseFolderInto(int editId, const QString& title, const QString& start) {
    QString folder = ui::GetExistingFolder(this, title, start);
    if (folder.isEmpty()) return;
    if (!folder.endsWith('/')) folder += '/';
    ui::GetDlgItemAs<QLineEdit>(this, editId)->setText(folder);
}

void CPage::OpenFolderIn(int editId) {
    const QString folder = ui::GetDlgItemAs<QLineEdit>(this, editId)->text();
    if (vc::fs::FolderExists(folder.toStdString())) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

Settings CPage::OpenSettings() { return Settings(theApp.settingsPath); }

std::string CPage::DefaultLogFolderOf(const std::string& settingsPath) {
    if (settingsPath.empty()) return DefaultLogFolder();
    // Keeps everything up to and including the last '/'; a path without '/' gives rfind npos, npos
    // + 1 is 0, and so an empty string.
    return settingsPath.substr(0, settingsPath.rfind('/') + 1);
}

// The base only stores a reference to tmplData_; it is read later by Create, after this member has
// been built.
CBlankPage::CBlankPage(int templateId) : CPage(tmplData_), tmplData_{templateId, "", 396, 276, {}} {}

}  // namespace vc
