// Record decoding against reading the file's bytes the plainest way, one
// fread into a buffer made beforehand; a full redraw against one polyline of
// the same points.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "FrmCom.h"
#include "RecordBuilder.h"
#include "RecordReader.h"
#include "FullRecord.h"
#include "Ratio.h"
#include "Settings.h"

namespace {

// Decodes the six-channel record from writeFullRecord and reports its time as a ratio to one fread
// of the same file.
void BM_DecodeFullRecord(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = writeFullRecord(dir);
  resetShared();
  shared().scales.build();
  RecordReaderEvents none;
  // Sized from the file before timing, so the baseline pays only for open, read and close, not
  // allocation.
  std::vector<char> bytes(std::filesystem::file_size(path));
  runWithRatio(
      state,
      [&] {
        // Each decode writes into the same shared rec and disp, so repeated calls overwrite one
        // record.
        Shared& s = shared();
        benchmark::DoNotOptimize(readRecordFile(path, s.rec, s.disp, s.scales, none));
      },
      [&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
      });
}
BENCHMARK(BM_DecodeFullRecord);

// The window's full redraw of six channels, as a ratio to drawing the same points as six polylines
// on a 601 by 401 image.
void BM_FullRedrawSixChannels(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = writeFullRecord(dir);
  resetShared();
  setProgramFolderOverride(dir.path().toStdString());
  FrmCom w;
  w.Form_Load();
  w.SimpleWav(path);
  const auto& d = shared().disp;
  // The polylines take the screen points that SimpleWav left in disp.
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
  // Clears the program folder override, which points into dir, before dir is removed on return.
  setProgramFolderOverride("");
}
BENCHMARK(BM_FullRedrawSixChannels)->Unit(benchmark::kMillisecond);

}  // namespace
