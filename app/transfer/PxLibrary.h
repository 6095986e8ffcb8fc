// The transfer library libpxdll.so, bound by file name from the program's
// folder at the first call of any of its functions. A library that cannot be
// loaded, or that lacks one of the four functions, makes every call throw a
// TransferError with fromBinding() set; nothing is bound until a call succeeds
// in binding all four.
#pragma once

#include <cstdint>
#include <string>

namespace pxdll {

constexpr const char* kLibraryFile = "libpxdll.so";

// Result codes that are not byte counts.
constexpr int32_t ERR_NOT_OPEN = 66;
constexpr int32_t ERR_IO_CANCELLED = 69;

int32_t InitializePx(int32_t arg);
int32_t closePx(int32_t mode);
int32_t ReadThread(uint8_t* buffer, int32_t length);
int32_t WriteThread(uint8_t* buffer, int32_t length);

// Why the instrument could not be opened, in the driver's words, when it knows;
// otherwise (or with a library that does not say) empty. Binds like the others.
std::string setupProblem();

// Where the library is looked for.
std::string libraryPath();

// Tests: forget the binding so that the next call binds again.
void forgetBinding();

}  // namespace pxdll
