// The data table's fill and its text export for a full six-channel record,
// each against writing the same bytes into a file with a plain loop.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DataText.h"
#include "FlexGrid.h"
#include "Ratio.h"
#include "Shared.h"
#include "frmData.h"

namespace {

void fullRecord() {
  resetShared();
  RecordArrays& r = shared().rec;
  const float scales[kChannels] = {0.4f, 20.0f, 2.5f, 8.0f, 0.1f, 1.0f};
  for (int ch = 0; ch < kChannels; ++ch) {
    r.ChanOn[ch] = 1;
    r.ReadCount[ch] = kMaxSamples;
    r.ProbeExp[ch] = static_cast<int16_t>(ch % 3);
    r.VoltScale[ch] = scales[ch];
    for (int k = 0; k < kMaxSamples; ++k)
      r.Samples[ch][k] = static_cast<int16_t>(std::lround(90 * std::sin(k * (ch + 3) * 0.0021)));
  }
}

// The table's text, line by line, as the export writes it.
std::vector<std::string> tableLines(const datatext::GridCells& g) {
  std::vector<std::string> lines;
  for (int r = 0; r < g.rows(); ++r) {
    std::string line;
    for (int c = 0; c < datatext::kCols; ++c) datatext::appendField(line, g.at(r, c));
    lines.push_back(line + "\r\n");
  }
  return lines;
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
  FILE* f = std::fopen(path.c_str(), "wb");
  for (const std::string& l : lines) std::fwrite(l.data(), 1, l.size(), f);
  std::fclose(f);
}

// The fill of a full record against writing the same lines with a plain loop;
// shown: with the window on screen, as when the user watches the table grow.
void fillAgainstPlainWrite(benchmark::State& state, bool shown) {
  fullRecord();
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/plain.txt";
  std::vector<std::string> lines;
  {
    frmData f(nullptr);
    f.Timer1_Timer();
    lines = tableLines(f.MSFlexGrid1->cells());
  }
  runWithRatio(
      state,
      [shown] {
        frmData f(nullptr);
        if (shown) f.show();
        f.Timer1_Timer();
        benchmark::DoNotOptimize(f.MSFlexGrid1->Rows());
      },
      [&] { writeLines(path, lines); });
}

void BM_FillFullTable(benchmark::State& state) { fillAgainstPlainWrite(state, false); }
BENCHMARK(BM_FillFullTable)->Unit(benchmark::kMillisecond);

void BM_FillFullTableShown(benchmark::State& state) { fillAgainstPlainWrite(state, true); }
BENCHMARK(BM_FillFullTableShown)->Unit(benchmark::kMillisecond);

void BM_TextExportFullTable(benchmark::State& state) {
  fullRecord();
  QTemporaryDir dir;
  const std::string plain = dir.path().toStdString() + "/plain.txt";
  const std::string exported = dir.path().toStdString() + "/export.txt";
  frmData f(nullptr);
  f.Timer1_Timer();
  const std::vector<std::string> lines = tableLines(f.MSFlexGrid1->cells());
  runWithRatio(
      state, [&] { benchmark::DoNotOptimize(f.SaveAsText(exported)); }, [&] { writeLines(plain, lines); });
}
BENCHMARK(BM_TextExportFullTable)->Unit(benchmark::kMillisecond);

}  // namespace
