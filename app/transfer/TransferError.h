// An error of the transfer code with the number and description the user
// sees in the "错误代码:" message.
#pragma once

#include <stdexcept>
#include <string>

class TransferError : public std::runtime_error {
 public:
  // fromBinding: the transfer library itself could not be bound; no further
  // call into it may be made.
  TransferError(int number, const std::string& description, bool fromBinding = false)
      : std::runtime_error(description), number_(number), fromBinding_(fromBinding) {}
  int number() const { return number_; }
  bool fromBinding() const { return fromBinding_; }

 private:
  int number_;
  bool fromBinding_;
};

namespace vberr {
enum : int {
  InvalidCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  DllLoad = 48,
  BadFileName = 52,
  FileNotFound = 53,
  DeviceIO = 57,
  DiskFull = 61,
  PathFileAccess = 75,
  PathNotFound = 76,
  DllEntryPoint = 453,
};
}  // namespace vberr

// The error message of the transfer paths: "错误代码:", the number, four
// blanks and the description.
std::string transferErrorText(const TransferError& e);
