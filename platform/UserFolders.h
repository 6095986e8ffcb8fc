// Where the program keeps what it writes. A program folder the user can write
// holds everything, as it always has; from a folder the user cannot write
// (installed for all users, read-only) the program still reads its defaults,
// and the user's own configuration and data folders take the writes.
#pragma once

#include <string>

namespace userfolders {

// True when this user may create and change files in the folder.
bool canWrite(const std::string& folder);

// The user's folders follow the XDG base-directory rules: XDG_CONFIG_HOME and
// XDG_DATA_HOME when they name absolute paths, else ~/.config and
// ~/.local/share. When the program folder cannot be written and the user's
// folder of one kind cannot be used, the program says on standard error, once
// for each reason, what will not be kept (settings, or records) and why, and
// keeps that kind to the program folder, whose writes then fail.

// The settings file `name`: in the program folder when that can be written;
// else in the user's configuration folder, created and seeded with the program
// folder's copy while the user's is missing or empty.
std::string settingsFile(const std::string& programFolder, const std::string& name);

// The folder, with one trailing "/", whose "dat/" and "data/" take the records
// the program writes: the program folder when that can be written (an empty
// one, the working folder, stays as it is); else the user's data folder,
// created with both inside. A "dat/" made there starts with copies of the
// records in the program folder's "dat/" (its examples); it is made once, so
// the examples come at the first start and never again.
std::string recordsFolder(const std::string& programFolder);

}  // namespace userfolders
