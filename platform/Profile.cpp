#include "Profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "CodePage.h"

namespace profile {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string folded(std::string_view s) {
  std::string out(trim(s));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What one line of an ini file says.
struct Entry {
  enum Kind { Other, Section, Key } kind = Other;
  std::string name;   // folded section or key name
  std::string value;  // trimmed value of a key line
};

Entry parseLine(std::string_view raw) {
  const std::string text = codepage::lineToUtf8(raw);
  const std::string_view line = trim(text);
  if (line.size() >= 2 && line.front() == '[') {
    const auto close = line.find(']');
    if (close != std::string_view::npos) return {Entry::Section, folded(line.substr(1, close - 1)), {}};
    return {};
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {Entry::Key, folded(line.substr(0, eq)), std::string(trim(line.substr(eq + 1)))};
}

// One line of the file's bytes: [begin, contentEnd) is its text, [contentEnd, end) its line end.
struct Line {
  size_t begin, contentEnd, end;
};

std::vector<Line> splitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back({start, bytes.size(), bytes.size()});
      break;
    }
    const size_t contentEnd = nl > start && bytes[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back({start, contentEnd, nl + 1});
    start = nl + 1;
  }
  return lines;
}

std::string_view withoutBom(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  return bytes;
}

// A value that is there already leaves the file alone: its bytes, its owner
// and its place on a disk that may have no room left.
int save(const std::string& file, const std::string& bytes, const std::string& before) {
  return bytes == before ? 0 : writeFileAtomically(file, bytes);
}

// 0, or why the file could not be read (ENOENT: it is not there).
int readBytes(const std::string& file, std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  bytes.clear();
  char block[4096];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) bytes.append(block, static_cast<size_t>(n));
    else if (n == 0) break;
    else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  return err;
}

}  // namespace

Document Document::read(const std::string& file) {
  std::string bytes;
  if (readBytes(file, bytes) != 0) return {};
  return parse(bytes);
}

Document Document::parse(std::string_view bytes) {
  Document doc;
  bytes = withoutBom(bytes);
  // Keys before any section, and every later copy of a section, are never read.
  std::unordered_map<std::string, std::string>* current = nullptr;
  for (const Line& l : splitLines(bytes)) {
    Entry e = parseLine(bytes.substr(l.begin, l.contentEnd - l.begin));
    if (e.kind == Entry::Section) {
      auto [it, fresh] = doc.sections_.try_emplace(e.name);
      current = fresh ? &it->second : nullptr;
    } else if (e.kind == Entry::Key && current) {
      current->try_emplace(std::move(e.name), std::move(e.value));
    }
  }
  return doc;
}

int Document::getString(const std::string& section, const std::string& key, const std::string& def,
                        std::string& out, int bufSize) const {
  const size_t limit = bufSize > 0 ? static_cast<size_t>(bufSize - 1) : 0;
  std::string_view value = trim(def);
  if (auto s = sections_.find(folded(section)); s != sections_.end())
    if (auto k = s->second.find(folded(key)); k != s->second.end()) value = k->second;
  out = codepage::cutToGbkBytes(value, limit);
  return static_cast<int>(out.size());
}

int getString(const std::string& section, const std::string& key, const std::string& def,
              std::string& out, int bufSize, const std::string& file) {
  return Document::read(file).getString(section, key, def, out, bufSize);
}

namespace {

// writeString's work: 0 or the error.
int writeValue(const std::string& section, const std::string& key, const std::string& value,
               const std::string& file) {
  std::string before;
  // A file that is there but cannot be read is kept, not replaced by this one line.
  if (const int err = readBytes(file, before); err != 0 && err != ENOENT) return err;
  std::string bytes = before;
  const std::string nl = bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string newLine = key + "=" + value;
  const std::string wantSection = folded(section), wantKey = folded(key);
  const size_t bom = bytes.size() - withoutBom(bytes).size();
  const std::vector<Line> lines = splitLines(bytes);

  std::optional<size_t> last;  // last non-blank line of the first matching section, its header included
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t from = std::max(lines[i].begin, bom);
    const std::string_view raw(bytes.data() + from, lines[i].contentEnd - from);
    const Entry e = parseLine(raw);
    if (e.kind == Entry::Section) {
      if (last) break;  // only the first matching section counts
      if (e.name == wantSection) last = i;
      continue;
    }
    if (!last) continue;
    if (e.kind == Entry::Key && e.name == wantKey) {
      bytes.replace(from, lines[i].contentEnd - from, newLine);
      return save(file, bytes, before);
    }
    if (!trim(raw).empty()) last = i;
  }
  if (last) {
    const Line& l = lines[*last];
    bytes.insert(l.end, l.end > l.contentEnd ? newLine + nl : nl + newLine);
  } else {
    if (!bytes.empty() && bytes.back() != '\n') bytes += nl;
    bytes += "[" + section + "]" + nl + newLine + nl;
  }
  return save(file, bytes, before);
}

}  // namespace

bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file, int* why) {
  const int err = writeValue(section, key, value, file);
  if (why) *why = err;
  return err == 0;
}

}  // namespace profile
