// The largest record the instrument writes: six channels of 10231 samples,
// sines of different periods and sizes, each channel at its own zero level.
#pragma once

#include <QTemporaryDir>
#include <string>

#include "Channels.h"
#include "RecordBuilder.h"

// Writes it as "full.bin" in dir and returns its path.
inline std::string writeFullRecord(const QTemporaryDir& dir) {
  RecordBuilder b("V11");
  const char names[] = {'1', '2', 'A', 'B', 'C', 'D'};
  for (int ch = 0; ch < kChannels; ++ch) {
    BlockSpec s = block(names[ch], sineSamples(kMaxSamples, 5 + ch, 80 + 10 * ch));
    s.timeIdx = 16; s.voltField = 8; s.zero = 60 - 25 * ch; s.voltScale = 10;
    b.add(s);
  }
  const std::string path = dir.path().toStdString() + "/full.bin";
  b.write(path);
  return path;
}
