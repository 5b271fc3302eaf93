// Helpers of the window tests: a main window on a settings file of the test's own, and clicks
// at points of the window as the mouse makes them.
#pragma once

#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "gui.h"
#include "mainwnd.h"
#include "settings.h"

namespace wintest {

// A fresh Settings.ini path in a scratch folder of its own.
inline std::string FreshSettingsPath(const QString& name) {
    return (vctest::HomeFolder(name) + QStringLiteral("/Settings.ini")).toStdString();
}

inline std::unique_ptr<vc::CMainDlg> OpenMainWindow(const std::string& settingsPath) {
    auto dlg = std::make_unique<vc::CMainDlg>(settingsPath);
    dlg->Create();
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get())) return nullptr;
    return dlg;
}

inline QPoint Centre(const QRect& r) { return r.center(); }

// Press and release of the left button at a point of the window.
inline void Click(QWidget* window, QPoint at) {
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
}

inline bool Shown(const QWidget* window, int id) {
    QWidget* w = vc::ui::GetDlgItem(window, id);
    return w && w->isVisible();
}

}  // namespace wintest
