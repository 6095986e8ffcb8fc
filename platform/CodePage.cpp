#include "CodePage.h"

#include <QString>
#include <QStringDecoder>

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
  if (!utf8.hasError()) return std::string(bytes);
  QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
  if (!gbk.isValid()) return QString::fromLatin1(view(bytes)).toStdString();
  return QString(gbk.decode(view(bytes))).toStdString();
}

}  // namespace codepage
