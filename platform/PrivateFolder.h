// A folder for the program's scratch files that no other user can enter, so
// nobody else can plant, link or read what the program leaves there.
#pragma once

#include <string>

// "$XDG_RUNTIME_DIR/oscarta" when the runtime folder is this user's alone,
// else "oscarta-<uid>" in the temporary folder ($TMPDIR, else /tmp). Created
// with mode 0700 when missing; one already there is used only when it is a
// real folder (not a link) of this user that no one else may enter. Empty when
// no such folder can be had.
std::string privateScratchFolder();
