#include "Profile.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace profile {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// "[name]" -> name, else empty view with ok=false.
bool sectionName(std::string_view line, std::string_view& name) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  auto close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = trim(line.substr(1, close - 1));
  return true;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Cuts to at most n bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

}  // namespace

std::string readTextFile(const std::string& file, bool* ok) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) {
    if (ok) *ok = false;
    return {};
  }
  QByteArray bytes = f.readAll();
  if (ok) *ok = true;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) {
    QStringDecoder gbk("GBK");
    if (gbk.isValid()) text = gbk.decode(bytes);
  }
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text.toStdString();
}

int getString(const std::string& section, const std::string& key, const std::string& def,
              std::string& out, int bufSize, const std::string& file) {
  size_t limit = bufSize > 0 ? static_cast<size_t>(bufSize - 1) : 0;
  std::string text = readTextFile(file);
  std::string_view wantSection = trim(section), wantKey = trim(key);
  bool inSection = false, seenSection = false;
  for (std::string_view line : splitLines(text)) {
    std::string_view name;
    if (sectionName(line, name)) {
      if (seenSection && inSection) break;  // only the first matching section counts
      inSection = sameText(name, wantSection);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!sameText(trim(line.substr(0, eq)), wantKey)) continue;
    out = cutUtf8(trim(line.substr(eq + 1)), limit);
    return static_cast<int>(out.size());
  }
  out = cutUtf8(trim(def), limit);
  return static_cast<int>(out.size());
}

bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file) {
  bool existed = false;
  std::string text = readTextFile(file, &existed);
  const std::string nl = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (auto l : splitLines(text)) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.emplace_back(l);
  }
  const std::string newLine = key + "=" + value;
  std::string_view wantSection = trim(section), wantKey = trim(key);

  int sectionAt = -1, lastInSection = -1;
  bool done = false;
  for (int i = 0; i < static_cast<int>(lines.size()) && !done; ++i) {
    std::string_view name;
    if (sectionName(lines[i], name)) {
      if (sectionAt >= 0) break;
      if (sameText(name, wantSection)) { sectionAt = i; lastInSection = i; }
      continue;
    }
    if (sectionAt < 0) continue;
    if (!trim(lines[i]).empty()) lastInSection = i;
    auto eq = lines[i].find('=');
    if (eq != std::string::npos && sameText(trim(std::string_view(lines[i]).substr(0, eq)), wantKey)) {
      lines[i] = newLine;
      done = true;
    }
  }
  if (!done) {
    if (sectionAt >= 0) {
      lines.insert(lines.begin() + lastInSection + 1, newLine);
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(newLine);
    }
  }
  std::string outText;
  for (auto& l : lines) outText += l + nl;

  QSaveFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(outText.data(), static_cast<qint64>(outText.size()));
  return out.commit();
}

}  // namespace profile
