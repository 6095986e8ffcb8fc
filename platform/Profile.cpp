#include "Profile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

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

bool save(const std::string& file, const std::string& bytes) {
  QSaveFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return out.commit();
}

bool readBytes(const std::string& file, std::string& bytes) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray all = f.readAll();
  bytes.assign(all.constData(), static_cast<size_t>(all.size()));
  return true;
}

// Cuts to at most n bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

// The file's text: UTF-8, or GBK when it is not valid UTF-8.
std::string readTextFile(const std::string& file) {
  std::string bytes;
  if (!readBytes(file, bytes)) return {};
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) {
    QStringDecoder gbk("GBK");
    if (gbk.isValid()) text = gbk.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text.toStdString();
}

}  // namespace

int getString(const std::string& section, const std::string& key, const std::string& def,
              std::string& out, int bufSize, const std::string& file) {
  size_t limit = bufSize > 0 ? static_cast<size_t>(bufSize - 1) : 0;
  const std::string text = readTextFile(file);
  const std::string wantSection = folded(section), wantKey = folded(key);
  bool inSection = false, seenSection = false;
  for (const Line& l : splitLines(text)) {
    const Entry e = parseLine(std::string_view(text).substr(l.begin, l.contentEnd - l.begin));
    if (e.kind == Entry::Section) {
      if (seenSection && inSection) break;  // only the first matching section counts
      inSection = e.name == wantSection;
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection || e.kind != Entry::Key || e.name != wantKey) continue;
    out = cutUtf8(e.value, limit);
    return static_cast<int>(out.size());
  }
  out = cutUtf8(trim(def), limit);
  return static_cast<int>(out.size());
}

bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file) {
  std::string bytes;
  readBytes(file, bytes);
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
      return save(file, bytes);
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
  return save(file, bytes);
}

}  // namespace profile
