/*
 * Converts text between the instrument's GBK bytes and the UTF-8 the program uses. lineToUtf8
 * returns ASCII and valid UTF-8 unchanged and decodes anything else as GBK, or as Latin-1 when no
 * GBK codec is available. cutToGbkBytes walks the text one character at a time, adding up each
 * one's GBK length until the byte budget is reached.
 */
#include "CodePage.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace codepage {
namespace {

QByteArrayView view(std::string_view s) { return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())); }

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string lineToUtf8(std::string_view bytes) {
  if (isAscii(bytes)) return std::string(bytes);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString asUtf8 = utf8.decode(view(bytes));
  // A decode without error means the bytes already are UTF-8, so they are returned as given.
  if (!utf8.hasError()) return std::string(bytes);
  QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
  if (!gbk.isValid()) return QString::fromLatin1(view(bytes)).toStdString();
  return QString(gbk.decode(view(bytes))).toStdString();
}

std::string cutToGbkBytes(std::string_view utf8, size_t maxBytes) {
  // GBK never takes more bytes than UTF-8 for the same character.
  if (utf8.size() <= maxBytes) return std::string(utf8);
  const QString text = QString::fromUtf8(view(utf8));
  QStringEncoder gbk("GBK", QStringEncoder::Flag::Stateless);
  size_t used = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    // A surrogate pair is measured and kept as one character, so a cut never splits it.
    const qsizetype len = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
    const QStringView ch = QStringView(text).mid(end, len);
    size_t bytes = 1;
    if (ch[0].unicode() >= 0x80) {
      if (gbk.isValid()) bytes = std::max<size_t>(1, static_cast<size_t>(QByteArray(gbk.encode(ch)).size()));
      else bytes = static_cast<size_t>(ch.toUtf8().size());
    }
    // With maxBytes 5, "a中文" (7 UTF-8 bytes) costs 1 + 2 + 2 GBK bytes and is kept whole.
    if (used + bytes > maxBytes) break;
    used += bytes;
    end += len;
  }
  return text.left(end).toStdString();
}

}  // namespace codepage
