// lib/ knows only the platform calls it makes: the transfer library that reaches the instrument
// through the KvtUsbC device interface. Loaded by file name; these six are all it exports.
#pragma once
#include <cstdint>

extern "C" {
int32_t InitializePx(int32_t ignored);
int32_t closePx(int32_t mode);
int32_t senddatatoPx(uint8_t* buffer, int32_t length, int32_t* count);
int32_t getPxData(uint8_t* buffer, int32_t length, int32_t* count);
int32_t ReadThread(uint8_t* buffer, int32_t length, int32_t* count);
int32_t WriteThread(uint8_t* buffer, int32_t length, int32_t* count);
}

// Results other than byte counts (a transfer never moves more than 64 bytes).
constexpr int32_t ERR_NOT_OPEN = 66;
constexpr int32_t ERR_NO_EVENT = 67;
constexpr int32_t ERR_IO_START = 68;
constexpr int32_t ERR_IO_CANCELLED = 69;
constexpr int32_t ERR_IO_RESULT = 70;

// A transfer that has not completed after this long is abandoned (CancelIo, ERR_IO_CANCELLED),
// so an instrument that never answers cannot freeze the program.
constexpr uint32_t kPxWaitSliceMs = 90;
constexpr uint32_t kPxTransferWaitLimitMs = 5000;
