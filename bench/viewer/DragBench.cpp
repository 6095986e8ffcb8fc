// A trace-drag step and a marker-drag step on one full channel, each against
// one full redraw of the same screen.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "FrmCom.h"
#include "Ratio.h"
#include "RecordBuilder.h"
#include "Settings.h"

namespace {

// A window showing one channel of 10231 samples, the whole trace on screen.
struct FullChannel {
  QTemporaryDir dir;
  std::unique_ptr<FrmCom> w;

  FullChannel() {
    resetShared();
    setProgramFolderOverride(dir.path().toStdString());
    BlockSpec b = block('1', sineSamples(kMaxSamples, 8, 80));
    b.timeIdx = 16; b.voltField = 8; b.voltScale = 10;
    const std::string path = dir.path().toStdString() + "/full.bin";
    RecordBuilder().add(b).write(path);
    w = std::make_unique<FrmCom>();
    w->Form_Load();
    w->SimpleWav(path);
  }
  ~FullChannel() { setProgramFolderOverride(""); }

  // A point on the drawn trace near the screen's centre.
  std::pair<float, float> onTrace() const {
    const auto& d = shared().disp;
    int k = kMaxSamples / 2;
    return {static_cast<float>(d.TraceX[0][k]), static_cast<float>(d.TraceY[0][k])};
  }
};

void BM_TraceDragStep(benchmark::State& state) {
  FullChannel f;
  FrmCom& w = *f.w;
  const auto [x, y] = f.onTrace();
  const std::function<void()> redraw = [&] { w.PicReDrawT(); };
  w.Picture2_MouseDown(1, 0, x, y);
  if (w.DragWave != 1) {
    state.SkipWithError("the press did not grab the trace");
    return;
  }
  // Back and forth by one unit, so the trace stays on screen.
  bool right = true;
  const std::function<void()> step = [&] {
    w.Picture2_MouseMove(1, 0, right ? x + 1 : x, y);
    right = !right;
  };
  runWithRatio(state, step, redraw, "x_full_redraw");
  w.Picture2_MouseUp(1, 0, x, y);
}
BENCHMARK(BM_TraceDragStep)->Unit(benchmark::kMicrosecond);

void BM_MarkerDragStep(benchmark::State& state) {
  FullChannel f;
  FrmCom& w = *f.w;
  const std::function<void()> redraw = [&] { w.PicReDrawT(); };
  w.image1_MouseDown(0, 1, 0, 10, 100);
  // Up and down by one pixel (15 twips): the zero level moves a unit each step.
  bool down = true;
  const std::function<void()> step = [&] {
    w.image1_MouseMove(0, 1, 0, 10, down ? 115 : 85);
    down = !down;
  };
  runWithRatio(state, step, redraw, "x_full_redraw");
  w.image1_MouseUp(0, 1, 0, 10, 100);
}
BENCHMARK(BM_MarkerDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
