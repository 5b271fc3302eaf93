// The application object: the few values the whole program shares, and start-up.
#pragma once

#include <string>

#include "pathutil.h"
#include "settings.h"

namespace vc {

class CMainDlg;

class CConverterApp {
public:
    // Start-up: one copy per executable name, the look, the external converter library, the
    // modal main window. Command-line arguments are not looked at. Returns the exit code.
    int InitInstance(int argc, char** argv);

    // Edition code: 0 until the main window sets it once at start-up (2 in this build).
    int editionCode = 0;
    // Settings.ini; set once by the main window before any page reads it.
    std::string settingsPath;
    // The default-settings dialog's record in its item mode.
    JobSettings jobEdit;
    // The main window while it exists: the receiver of the busy message.
    CMainDlg* mainDlg = nullptr;
    // The after-run actions for the runs; the program sets the real ones, tests a recorder.
    ISystemActions* systemActions = nullptr;
};

extern CConverterApp theApp;

// WM_CONVERT_BUSY (WM_USER + 1002) sent to the main window from any thread: 1 a run is active,
// anything else none is. Waits until the main window has taken it; returns its answer (1), or 0
// when there is no main window.
int SendConvertBusy(int wParam);

}  // namespace vc
