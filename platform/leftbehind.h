// What killed processes leave behind: hidden temporary files beside pages, and work folders.
#pragma once

#include <string>
#include <string_view>

namespace vc::fs {

// Removes the hidden temporary files that writers killed while writing left in a folder:
// regular files of exactly the name the writers give them (".vc%08x.part", lower-case hex),
// of the running (effective) user and without another name, that no writer holds locked and
// that were not changed in the last minute. Everything else stays.
void RemoveStaleTemporaries(const std::string& folder);

// A folder of its own for one piece of work: the prefix and mkdtemp's six letters and digits in
// parent, mode 0700, locked (flock) while this object holds it and removed with everything in
// it when this ends. Those that killed processes left in parent go first
// (RemoveStaleWorkFolders).
class WorkFolder {
public:
    WorkFolder(const std::string& parent, std::string_view prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }  // without a final '/'; "" when none was made

private:
    std::string path_;
    int lock_ = -1;
};

// Removes, with everything in them, the work folders of that prefix (WorkFolder) that killed
// processes left in parent: folders (not links) of the running user, unchanged for a minute,
// that no WorkFolder holds locked. Everything else stays.
void RemoveStaleWorkFolders(const std::string& parent, std::string_view prefix);

}  // namespace vc::fs
