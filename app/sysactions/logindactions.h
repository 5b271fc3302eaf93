// The after-run actions of the real program: power actions through logind on the system bus
// (non-interactive, so other programs are not asked), the program's own actions through
// hooks that the main window sets.
#pragma once

#include <functional>
#include <string>

#include "pathutil.h"

namespace vc {

class LogindSystemActions : public ISystemActions {
public:
    void ShutdownSystem() override;
    void StandbySystem() override;
    void RestartSystem() override;
    void LogOffUser() override;
    void ExitProgram() override;
    void OpenFolder(const std::string& folder) override;

    std::function<void()> exitProgram;                   // closes the main window
    std::function<void(const std::string&)> openFolder;  // shows the folder in the file manager
};

}  // namespace vc
