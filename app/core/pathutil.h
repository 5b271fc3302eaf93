// Path services shared by the windows and the runs, and the after-run actions.
#pragma once

#include <string>

namespace vc {

// After-run action codes (key "after").
enum AfterAction {
    AFTER_NONE = 0,
    AFTER_SHUTDOWN = 1,
    AFTER_STANDBY = 2,
    AFTER_RESTART = 3,
    AFTER_LOGOFF = 4,
    AFTER_EXIT = 5,
    AFTER_OPENFOLDER = 6,
};

// What the computer and the program can be asked to do after a run. The real form speaks to
// logind and the main window; tests record.
class ISystemActions {
public:
    virtual ~ISystemActions() = default;
    virtual void ShutdownSystem() = 0;  // forced power-off
    virtual void StandbySystem() = 0;   // suspend
    virtual void RestartSystem() = 0;
    virtual void LogOffUser() = 0;
    virtual void ExitProgram() = 0;
    virtual void OpenFolder(const std::string& folder) = 0;
};

// Stateless: any instance serves any caller and any thread.
class CPathUtil {
public:
    // The program's folder joined with fileName; with "" the folder itself, ending in '/'.
    std::string GetAppFilePath(const std::string& fileName) const;
    // Creates every folder named by the part of path before each '/'; failures are ignored.
    void CreateFolderChain(const std::string& path) const;
    // A regular file that opens for reading (a relative path against the working folder).
    bool FileExists(const std::string& path) const;
    // A folder that the process may enter.
    bool FolderExists(const std::string& path) const;
    // "<home>/Quenmark" + suffix: with "/Vellumcast/" the default target folder. Creates nothing.
    std::string GetDefaultOutputRoot(const std::string& suffix) const;
    // Performs the action; codes outside the table, and 6 with an empty folder, do nothing.
    void RunAfterAction(int action, const std::string& folder, ISystemActions& system) const;
};

}  // namespace vc
