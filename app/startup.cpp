// Start-up of the program; only the executable links it (the real after-run actions).
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "conv.h"
#include "converterapp.h"
#include "fsutil.h"
#include "logindactions.h"
#include "mainwnd.h"
#include "singleinstance.h"
#include "ui/look.h"
#include "ui/uibridge.h"

namespace vc {

int CConverterApp::InitInstance(int argc, char** argv) {
    (void)argc;
    // A second copy under the same name ends here, silently; any other failure of the lock
    // lets start-up go on.
    if (platform::AcquireInstanceLock(platform::ApplicationName()) == platform::InstanceLock::Held) return 0;

    // Qt sees no argument but the program's own name: none of its options acts.
    ui::PrepareApplication();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    ui::InstallLook(app);

    ConvLoadExternal();
    LogindSystemActions actions;
    systemActions = &actions;
    {
        CMainDlg dlg;
        actions.exitProgram = [&dlg] { QMetaObject::invokeMethod(&dlg, &CMainDlg::RequestExit, Qt::QueuedConnection); };
        // Only an existing folder is opened, and always as a folder: a file is never run.
        actions.openFolder = [](const std::string& folder) {
            if (!fs::FolderExists(folder)) return;
            const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder));
            ui::UiCall([url] { QDesktopServices::openUrl(url); });
        };
        dlg.DoModal();
        ConvUnloadExternal();
    }
    systemActions = nullptr;
    return 0;
}

}  // namespace vc
