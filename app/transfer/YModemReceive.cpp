// The YMODEM receiver of the serial dialog: header block, data blocks of 128
// or 1024 bytes with CRC-16, end of transmission; the file is trimmed to the
// size the header announces.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <limits>

#include "Dialogs.h"
#include "NumText.h"
#include "Shared.h"
#include "TargetFiles.h"
#include "TransferError.h"
#include "YModem.h"
#include "recFrm.h"

namespace ymodem {

uint16_t crc16(std::span<const uint8_t> data) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
      t[i] = c;
    }
    return t;
  }();
  uint16_t crc = 0;
  for (uint8_t byte : data) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ byte) & 0xFF]);
  return crc;
}

Header parseHeader(std::span<const uint8_t> data) {
  Header h;
  if (data.empty()) return h;
  // The name is the first byte and what follows it up to a zero byte; the
  // size text runs from there to the next zero byte. Either ends at the
  // block's end when no zero byte comes.
  size_t end = 1;
  while (end < data.size() && data[end] != 0) ++end;
  h.name.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end));
  std::string sizeText;
  for (size_t i = end + 1; i < data.size() && data[i] != 0; ++i) sizeText.push_back(static_cast<char>(data[i]));
  size_t first = sizeText.find_first_not_of(" \t");
  // No number at all means the sender did not say: the blocks are kept whole.
  if (first == std::string::npos || !(std::isdigit(static_cast<unsigned char>(sizeText[first])) ||
                                      sizeText[first] == '+' || sizeText[first] == '-' || sizeText[first] == '.')) {
    h.sizeKnown = false;
    return h;
  }
  const auto size = numtext::toInt32(numtext::leadingNumber(sizeText));
  // A size that no file here can have marks a damaged header.
  if (!size || *size < 0 || *size == std::numeric_limits<int32_t>::max()) {
    h.valid = false;
    return h;
  }
  h.size = *size;
  // A size of 0 is what an empty size text gives too, and what a standard
  // sender announces for data whose size it cannot know (a pipe): it says
  // nothing of the size either, so the blocks are kept whole.
  h.sizeKnown = h.size > 0;
  return h;
}

QString decodeName(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString s = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return s;
  QStringDecoder gbk("GBK");
  if (gbk.isValid()) {
    s = gbk.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!gbk.hasError()) return s;
  }
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string safeBitmapTarget(const QString& name, const std::string& currentTarget) {
  // Only the name's last part is used, in the folder of the current target:
  // the sender chooses a name, never a place.
  const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  const QString base = name.mid(cut + 1);
  if (base.isEmpty() || base == "." || base == "..") return currentTarget;
  const QString folder = QFileInfo(QString::fromStdString(currentTarget)).absolutePath();
  return QDir(folder).filePath(base).toStdString();
}

}  // namespace ymodem

namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, BS = 0x08, CRQ = 'C',
                  SUB = 0x1A;
constexpr int16_t kMaxErrors = 5;
constexpr int16_t kClosingBlockWait = 1000;

int16_t blockSize(int16_t first) { return first == SOH ? 128 : 1024; }

}  // namespace

int32_t recFrm::YModemReceive(void*, int32_t*) {
  Shared& s = shared();
  // The dialog stays while this runs, even when it is unloaded meanwhile.
  struct Running {
    recFrm& f;
    explicit Running(recFrm& f) : f(f) { ++f.receiving_; }
    ~Running() {
      if (--f.receiving_ == 0 && f.unloaded_) f.endUnload();
    }
  } running(*this);

  s.xfer.RecvCancel = false;
  int32_t expected = 1;
  int32_t announced = 0;
  bool sizeKnown = true;
  int64_t total = 0;
  int16_t errors = 0;
  uint8_t sendByte = CRQ;
  // Written beside the target and put in its place only when complete, so a
  // failed receive leaves an earlier file of that name as it was.
  StagedFile target;
  // The file is fixed when the receive starts (a bitmap's header may rename
  // it). Browse or the data table's Save may set RecvFileName while bytes are
  // awaited; that must not redirect the file, and the caller is told the file
  // that was stored.
  std::string targetPath = Text2->text().toStdString();
  s.xfer.RecvFileName = targetPath;
  // The one name an existing file may be replaced under without a question:
  // the dialog's own target, or a bitmap name the user agreed to.
  std::string agreed = targetPath;
  bool bitmap = false;
  struct Report {
    std::string& to;
    const std::string& path;
    ~Report() { to = path; }
  } report{s.xfer.RecvFileName, targetPath};
  // A bitmap shown as the dialog's path but not stored gives the path back: a
  // dialog kept after a failure would write its next record over that name.
  bool stored = false;
  struct ShownBitmap {
    QLineEdit& text;
    const std::string started;
    const std::string& path;
    const bool& stored;
    ~ShownBitmap() {
      if (!stored && path != started && text.text().toStdString() == path)
        text.setText(QString::fromStdString(started));
    }
  } shownBitmap{*Text2, targetPath, targetPath, stored};

  auto send = [this, &sendByte](uint8_t b) {
    sendByte = b;
    WriteByte(std::span<const uint8_t>(&sendByte, 1));
  };
  auto cancelSender = [&send] {
    for (int i = 0; i < 5; ++i) send(CAN);
    for (int i = 0; i < 5; ++i) send(BS);
  };
  // A target that cannot be written ends the transfer at the sender too.
  auto onTarget = [&](auto&& step) {
    try {
      step();
    } catch (const TransferError&) {
      cancelSender();
      target.discard();
      throw;
    }
  };
  auto openTarget = [&] { onTarget([&] { target.open(targetPath); }); };
  auto display = [&] {
    Text3->setText(QString::number(expected));
    Text4->setText(QString::number(errors));
    if (announced / 1024.0 > 3) {
      Text5->setText(QString::number(total / 1024) + " k");
      Text6->setText(QString::number(announced / 1024) + " k");
    } else {
      Text5->setText(QString::number(total) + " b");
      Text6->setText(QString::number(announced) + " b");
    }
  };

  // Reads the rest of a block whose first byte has come into BlockBuffer; its
  // number, or -1 when it is damaged or incomplete. The time-out is followed,
  // not copied: a Cancel during the block shortens its later reads.
  auto readBlock = [this](int16_t size, const int16_t& timeout) -> int16_t {
    const int16_t n = ReadByteWithTimeout(timeout);
    const int16_t nc = n < 0 ? -1 : ReadByteWithTimeout(timeout);
    bool ok = n >= 0 && nc >= 0 && nc == 255 - n;
    ok = ok && SerialInputBlock(BlockBuffer, size, timeout) == size;
    const int16_t hi = ok ? ReadByteWithTimeout(timeout) : -1;
    const int16_t lo = hi >= 0 ? ReadByteWithTimeout(timeout) : -1;
    const std::span<const uint8_t> data(BlockBuffer.data(), static_cast<size_t>(size));
    return ok && lo >= 0 && ((hi << 8) | lo) == ymodem::crc16(data) ? n : -1;
  };
  // The block after a file's end: an empty header ends the batch, a named one
  // offers another file, a damaged one is asked for again. Its bytes follow
  // one another, so a short wait will do. Padding, zeros or SUB, is no name.
  enum class Closing { BatchEnd, FurtherFile, Damaged };
  auto readClosingBlock = [&] {
    const int16_t timeout = std::min<int16_t>(ReadTimeout, kClosingBlockWait);
    const int16_t h = ReadByteWithTimeout(timeout);
    if (h != SOH && h != STX) return Closing::BatchEnd;
    const int16_t n = readBlock(blockSize(h), timeout);
    if (n < 0) return Closing::Damaged;
    return n == 0 && BlockBuffer[0] != 0 && BlockBuffer[0] != SUB ? Closing::FurtherFile : Closing::BatchEnd;
  };

  ReadFlush();
  send(CRQ);

  for (;;) {
    QCoreApplication::processEvents();
    if (s.xfer.RecvCancel) {
      cancelSender();
      target.discard();
      return -1;
    }

    bool counted = true;
    bool accepted = false;
    const int16_t h = ReadByteWithTimeout(ReadTimeout);
    if (h >= 0) {
      sendByte = NAK;
      if (h == EOT) {
        send(ACK);
        // A file that ends short of the size its header gave is not the file.
        if (sizeKnown && target.isOpen() && total < announced) {
          cancelSender();
          target.discard();
          return -1;
        }
        send(CRQ);
        // One file per receive: a further file the sender offers is refused at
        // once, rather than acknowledged and then left waiting. A damaged
        // closing block is answered like any damaged block.
        Closing closing = readClosingBlock();
        for (int16_t damaged = 1; closing == Closing::Damaged && damaged < kMaxErrors; ++damaged) {
          ReadFlush();
          send(NAK);
          closing = readClosingBlock();
        }
        if (closing == Closing::BatchEnd) send(ACK);
        else cancelSender();
        // Only a file with data replaces the target: the end of an empty one
        // is no receive, and the earlier file stays.
        if (total == 0) {
          target.discard();
          return 0;
        }
        if (target.isOpen()) {
          target.commit();
          stored = true;
          if (bitmap && AutomaticFetch) fetchedBitmap_ = targetPath;
        }
        return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
      }
      if (h == SOH || h == STX) {
        const int16_t size = blockSize(h);
        const int16_t n = readBlock(size, ReadTimeout);
        const bool ok = n >= 0;
        const std::span<const uint8_t> data(BlockBuffer.data(), static_cast<size_t>(size));

        if (ok && n == 0 && expected == 1) {
          const ymodem::Header hd = ymodem::parseHeader(data);
          if (hd.valid) {
            announced = hd.size;
            sizeKnown = hd.sizeKnown;
            // Decoded once: the name shown is the name a bitmap is stored under.
            const QString name = ymodem::decodeName(hd.name);
            Text1->setText(name);
            ProgressBar1->setMinimum(0);
            ProgressBar1->setMaximum(announced + 1);
            if (name.endsWith(QLatin1String("bmp"))) {
              const std::string bitmapPath = ymodem::safeBitmapTarget(name, targetPath);
              // A file the sender's name would replace is the user's to give up,
              // unless the automatic fetch stored it itself: a newer bitmap of
              // the name replaces it, as each record replaces the last.
              const bool own = bitmapPath == agreed || (AutomaticFetch && bitmapPath == fetchedBitmap_);
              if (!own && QFileInfo::exists(QString::fromStdString(bitmapPath))) {
                if (AutomaticFetch) {
                  // No question on every tick: the file is kept and the fetch says why.
                  cancelSender();
                  target.discard();
                  throw ExistingFileKept(bitmapPath);
                }
                bool replace = false;
                {
                  const DialogOwner owner(this);
                  replace = confirmReplaceExisting();
                }
                if (!replace) {
                  // Ends as the Cancel button does, at the top of the loop.
                  CancelButton_Click();
                  continue;
                }
                agreed = bitmapPath;
              }
              targetPath = bitmapPath;
              s.xfer.RecvFileName = targetPath;
              bitmap = true;
              // The hidden dialog's path is where the automatic fetch keeps its
              // records: a bitmap must not become the file the next record
              // replaces. A shown dialog shows where the bitmap goes.
              if (!AutomaticFetch) Text2->setText(QString::fromStdString(targetPath));
            }
            // A header sent again starts the file again.
            openTarget();
            accepted = true;
          }
        } else if (ok && expected > 1 && n == (expected - 1) % 256) {
          // The sender missed the last ACK: answer again, keep nothing.
          errors = 0;
          send(ACK);
          continue;
        } else if (ok && n == expected % 256) {
          // A sender that skips the header still has its data kept, whole
          // blocks in the dialog's target, rather than acknowledged and lost.
          if (!target.isOpen()) {
            sizeKnown = false;
            openTarget();
          }
          ++expected;
          total += size;
          int64_t keep = size;
          if (sizeKnown && total >= announced) keep = size - (total - announced);
          else if (sizeKnown) ProgressBar1->setValue(static_cast<int>(total));
          if (keep > 0 && target.isOpen())
            onTarget([&] { target.write(data.first(static_cast<size_t>(keep))); });
          accepted = true;
        }
      } else if (h == CAN && ReadByteWithTimeout(ReadTimeout) == CAN) {
        // Two in a row: the sender has given up. Nothing of its file is kept.
        target.discard();
        return -1;
      } else {
        counted = false;
      }
    }

    if (accepted) {
      errors = 0;
      display();
      send(ACK);
      if (expected == 1) send(CRQ);
      continue;
    }

    // Error step.
    if (counted) ++errors;
    Text4->setText(QString::number(errors));
    QCoreApplication::processEvents();
    // A stopped automatic fetch gives up at its first error instead of waiting
    // on a line that may never carry a block again.
    if (errors >= kMaxErrors || automaticFetchStopped()) {
      cancelSender();
      target.discard();
      return -1;
    }
    ReadFlush();
    send(NAK);
  }
}
