// Private-profile (ini) files as the settings and language routines expect them.
// platform/ knows nothing of the windows.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace profile {

// One file read once for many lookups. Each line is decoded on its own: valid
// UTF-8 as UTF-8, anything else as GBK, so one stray byte spoils only its line.
class Document {
 public:
  Document() = default;  // no file: every lookup gives the default
  static Document read(const std::string& file);
  static Document parse(std::string_view bytes);

  // Reads one value. Section and key match without regard to case; blanks
  // around keys and values are ignored; the first matching section and key
  // win. A missing key gives the default. The value is cut to at most
  // bufSize - 1 bytes as the GBK code page counts them, never a split
  // character. Returns the number of UTF-8 bytes copied into `out` (0 for an
  // empty value or an empty default).
  int getString(const std::string& section, const std::string& key, const std::string& def, std::string& out,
                int bufSize) const;

 private:
  // Lower-cased section name -> lower-cased key -> value (UTF-8).
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections_;
};

// Document::read(file).getString(...), for a single lookup.
int getString(const std::string& section, const std::string& key, const std::string& def,
              std::string& out, int bufSize, const std::string& file);

// Writes one value: changes the key's line in place, or adds the key after the
// last line of its section, or adds the section at the end; the first write
// creates the file. Every other byte of the file, line ends and bytes in any
// encoding included, stays as it was; a value that is there already leaves
// the file untouched. Returns false when the file cannot be written, and the
// file is then as it was; `why` then takes the error (an errno value).
bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file, int* why = nullptr);

}  // namespace profile
