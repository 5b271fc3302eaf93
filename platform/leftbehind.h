// What killed processes leave behind: hidden temporary files beside pages, and work folders.
#pragma once

#include <string>
#include <string_view>

namespace vc::fs {

// Removes the hidden temporary files that writers killed while writing left in a folder (opened
// under the link rule, OpenFolderPath): the private folders of exactly the name the writers give
// them (".vc%08x.part", lower-case hex) with the file in them, and such files of earlier
// versions; folders and files of the running (effective) user (such a file of an earlier
// version without another name), that no writer holds locked and that were not changed in the
// last minute (kStaleSeconds), in the folder's ChangeTurn (folderturn.h). Everything else stays.
void RemoveStaleTemporaries(const std::string& folder);

// A folder of its own for one piece of work: the prefix and six letters and digits in parent,
// mode 0700. It is marked as the program's when made: a file ".vcwork" in it, opened for
// writing and locked (LockFile) while this object holds the folder; a lock on a file opened for
// writing also works where a lock on a folder does not (NFS). The folder is removed with
// everything in it when this ends, through the open folder: links in it go, never what they
// name; one that cannot go keeps its mark, for a later sweep. Those that killed processes left in parent go first:
// folders (not links) of that name and of the running user, unchanged for a minute, that carry a mark (a regular file
// of this user, not a link) that no WorkFolder holds locked, removed through the open folder without following a link.
// Everything else stays.
class WorkFolder {
public:
    WorkFolder(const std::string& parent, std::string_view prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }  // without a final '/'; "" when none was made

private:
    std::string path_;
    std::string name_;  // in parent
    int parent_ = -1;
    int folder_ = -1;
    int mark_ = -1;  // the mark, held locked
};

}  // namespace vc::fs
