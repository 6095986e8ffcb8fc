// Private-profile (ini) files as the settings and language routines expect them.
// platform/ knows nothing of the windows.
#pragma once

#include <string>

namespace profile {

// Reads one value. Section and key match without regard to case; blanks around
// keys and values are ignored; the first matching section and key win. A missing
// key gives the default. At most bufSize - 1 bytes are returned, never a split
// character. Returns the number of bytes copied into `out` (0 for an empty value
// or an empty default). Files are UTF-8; one that is not valid UTF-8 is read as GBK.
int getString(const std::string& section, const std::string& key, const std::string& def,
              std::string& out, int bufSize, const std::string& file);

// Writes one value: changes the key's line in place, or adds the key after the
// last line of its section, or adds the section at the end; the first write
// creates the file. Every other byte of the file, line ends and bytes in any
// encoding included, stays as it was. Returns false when the file cannot be
// written.
bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file);

}  // namespace profile
