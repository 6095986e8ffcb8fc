// Record decoding against reading the file's bytes; a full redraw against one
// polyline of the same points.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "FrmCom.h"
#include "RecordBuilder.h"
#include "RecordReader.h"
#include "Ratio.h"
#include "Settings.h"

namespace {

std::string fullRecord(const QTemporaryDir& dir) {
  RecordBuilder b("V11");
  const char names[] = {'1', '2', 'A', 'B', 'C', 'D'};
  for (int ch = 0; ch < kChannels; ++ch) {
    BlockSpec s = block(names[ch], sineSamples(kMaxSamples, 5 + ch, 80 + 10 * ch));
    s.timeIdx = 16; s.voltField = 8; s.zero = 60 - 25 * ch; s.voltScale = 10;
    b.add(s);
  }
  std::string path = dir.path().toStdString() + "/full.bin";
  b.write(path);
  return path;
}

void BM_DecodeFullRecord(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = fullRecord(dir);
  resetShared();
  shared().scales.build();
  RecordReaderEvents none;
  runWithRatio(
      state,
      [&] {
        Shared& s = shared();
        benchmark::DoNotOptimize(readRecordFile(path, s.rec, s.disp, s.scales, none));
      },
      [&] {
        std::ifstream f(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
      });
}
BENCHMARK(BM_DecodeFullRecord);

void BM_FullRedrawSixChannels(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = fullRecord(dir);
  resetShared();
  setProgramFolderOverride(dir.path().toStdString());
  FrmCom w;
  w.Form_Load();
  w.SimpleWav(path);
  const auto& d = shared().disp;
  std::vector<QPolygon> traces(kChannels);
  for (int ch = 0; ch < kChannels; ++ch)
    for (int k = 0; k < kMaxSamples; ++k) traces[ch] << QPoint(d.TraceX[ch][k], d.TraceY[ch][k]);
  QImage img(601, 401, QImage::Format_RGB32);
  runWithRatio(
      state, [&] { w.PicReDrawT(); },
      [&] {
        QPainter p(&img);
        for (const auto& t : traces) p.drawPolyline(t);
      });
  setProgramFolderOverride("");
}
BENCHMARK(BM_FullRedrawSixChannels)->Unit(benchmark::kMillisecond);

}  // namespace
