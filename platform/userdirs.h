// The user's folders: the XDG base directories, each without a final '/', and the folder for
// temporary files.
#pragma once

#include <string>

namespace vc::fs {

// $HOME, else the account's home from the password database; "" when neither is known.
std::string HomeFolder();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string ConfigHome();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string DataHome();
// $TMPDIR when set, else /tmp; ending in '/'.
std::string TempFolder();

}  // namespace vc::fs
