/*
 * Thin wrappers that pass path questions to the fs helpers, plus a dispatcher that maps an
 * after-run action code to one ISystemActions call.
 */
#include "pathutil.h"

#include "fsutil.h"
#include "userdirs.h"

namespace vc {

std::string CPathUtil::GetAppFilePath(const std::string& fileName) const { return vc::fs::AppFolder() + fileName; }

void CPathUtil::CreateFolderChain(const std::string& path) const { vc::fs::CreateFolderChain(path); }

bool CPathUtil::FileExists(const std::string& path) const { return vc::fs::FileExists(path); }

bool CPathUtil::FolderExists(const std::string& path) const { return vc::fs::FolderExists(path); }

std::string CPathUtil::GetDefaultOutputRoot(const std::string& suffix) const {
    // The suffix is appended as given, with no separator added, so it must start with its own '/'.
    return vc::fs::HomeFolder() + "/Quenmark" + suffix;
}

void CPathUtil::RunAfterAction(int action, const std::string& folder, ISystemActions& system) const {
    switch (action) {
        case AFTER_SHUTDOWN: system.ShutdownSystem(); break;
        case AFTER_STANDBY: system.StandbySystem(); break;
        case AFTER_RESTART: system.RestartSystem(); break;
        case AFTER_LOGOFF: system.LogOffUser(); break;
        case AFTER_EXIT: system.ExitProgram(); break;
        case AFTER_OPENFOLDER:
            // With an empty folder there is nothing to open, so the action is dropped.
            if (!folder.empty()) system.OpenFolder(folder);
            break;
        default: break;
    }
}

}  // namespace vc
