// A settings file "vnm.ini" that takes no change, in either way a user meets
// one: on a disk with no room left, or made read-only while this thread has
// given up root's power past a file's mode. Where the way cannot be had here,
// whyNot() says why, for the test's skip.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>

#include <QFile>

#include "FileAccessOverride.h"
#include "SmallDisk.h"

enum class Refusal { FullDisk, ReadOnly };

inline std::string refusalName(Refusal r) { return r == Refusal::FullDisk ? "FullDisk" : "ReadOnly"; }
inline std::ostream& operator<<(std::ostream& os, Refusal r) { return os << refusalName(r); }

class RefusedSettings {
 public:
  // Writes "vnm.ini" with `bytes` into the existing `folder`, then refuses it.
  // A full disk is mounted over the folder, which hides what it held.
  RefusedSettings(Refusal how, const std::string& folder, const std::string& bytes)
      : folder_(folder.empty() || folder.back() == '/' ? folder : folder + "/") {
    if (how == Refusal::FullDisk) {
      disk_.emplace(folder);
      if (!disk_->mounted()) {
        why_ = disk_->whyNot();
        return;
      }
    }
    if (!put(bytes)) {
      why_ = "vnm.ini cannot be written";
    } else if (how == Refusal::FullDisk) {
      if (!disk_->fill()) why_ = "the small disk cannot be filled";
    } else if (::chmod(file().c_str(), 0444) != 0) {
      why_ = "vnm.ini cannot be made read-only";
    } else if (!user_.emplace().Dropped()) {
      why_ = "root's file access cannot be given up here";
    }
  }
  RefusedSettings(const RefusedSettings&) = delete;
  RefusedSettings& operator=(const RefusedSettings&) = delete;

  bool ready() const { return why_.empty(); }
  const std::string& whyNot() const { return why_; }
  std::string file() const { return folder_ + "vnm.ini"; }
  std::string bytes() const {
    QFile f(QString::fromStdString(file()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
  }
  // The file takes changes again.
  void lift() {
    if (disk_) disk_->empty();
    if (user_) {
      user_.reset();
      ::chmod(file().c_str(), 0644);
    }
  }

 private:
  bool put(const std::string& bytes) const {
    QFile f(QString::fromStdString(file()));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
  }

  std::string folder_;
  std::string why_;
  std::optional<SmallDisk> disk_;
  std::optional<WithoutFileAccessOverride> user_;
};
