/*
 * Defines the single application object and forwards the busy notice onto the main window.
 */
#include "converterapp.h"

#include "mainwnd.h"
#include "ui/uibridge.h"

namespace vc {

CConverterApp theApp;

int SendConvertBusy(int wParam) {
    CMainDlg* dlg = theApp.mainDlg;
    if (!dlg) return 0;
    return ui::UiCall(dlg, [dlg, wParam] { return dlg->OnConvertBusy(wParam); });
}

}  // namespace vc
