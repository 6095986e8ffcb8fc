// Decodes a waveform record file ("SPB" signature) into the shared record and
// display arrays. The windows react to the steps through RecordReaderEvents.
#pragma once

#include <string>

#include "Channels.h"

enum class RecordTag { None = 0, Bin = 1, V01 = 2, W01 = 3, V11 = 4, W11 = 5, V10 = 6 };

// Model index of a tag (1..6), 0 for none; divisions across the screen.
inline int divisionsFor(int modelIndex) { return (modelIndex == 2 || modelIndex == 3) ? 10 : 12; }

class RecordReaderEvents {
 public:
  virtual ~RecordReaderEvents() = default;
  // The tag was accepted and the time-base entries 2, 5, ..., 26 rewritten.
  virtual void timeSeriesChanged() {}
  // Channel i was reset for a new record (arrays still hold the previous scales).
  virtual void channelReset(int ch) {}
  // A block was decoded into channel ch; `named` is false for an unknown
  // channel character. A block the end of the file cuts before its samples
  // is not decoded at all.
  virtual void blockDecoded(int ch, bool named) {}
};

enum class ReadOutcome { NotOpened, NoSignature, UnknownTag, Decoded };

// Reads the file at path. Never throws; bytes beyond the end of the file read
// as 0 and end the block loop.
ReadOutcome readRecordFile(const std::string& path, RecordArrays& rec, DisplayArrays& disp,
                           ScaleTables& scales, RecordReaderEvents& events);
