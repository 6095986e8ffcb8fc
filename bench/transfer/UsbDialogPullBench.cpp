// A whole pull of a 20 000-byte record through the USB receive dialog's Start
// (progress controls, a message point per block, the file stored) against the
// same pull made with the library's exports alone.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "FrmUSB.h"
#include "PxExports.h"
#include "PxLibrary.h"
#include "Ratio.h"
#include "RecordBuilder.h"
#include "Settings.h"
#include "Shared.h"
#include "usb_system.h"

namespace {

// Answers every message box with Yes, so the dialog may replace its own file.
class QuietDialogs final : public DialogBackend {
 public:
  int failures = 0;  // anything but the question about replacing the file
  int messageBox(const std::string& prompt, int flags, const std::string&) override {
    if ((flags & vb::YesNo) != vb::YesNo) ++failures;
    return vb::Yes;
  }
  std::optional<std::string> fileDialog(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<int32_t> chooseColor(int32_t, int) override { return std::nullopt; }
  std::optional<std::string> inputBox(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

std::vector<uint8_t> record20000() {
  // 10 + 2 × (51 + 2 × 4970) = 19992 bytes, the rest made up in a third block.
  RecordBuilder b("V11");
  b.add(block('1', sineSamples(4970, 3, 900))).add(block('2', sineSamples(4970, 5, 700)));
  std::vector<uint8_t> bytes = b.bytes();
  bytes.resize(20000, 0);
  return bytes;
}

void BM_DialogPullRatio(benchmark::State& state) {
  PxExports px;
  if (const std::string why = px.load(PXDLL_PATH); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("data");
  QFile::link(QStringLiteral(PXDLL_PATH), dir.path() + "/" + pxdll::kLibraryFile);
  setProgramFolderOverride(dir.path().toStdString());
  resetShared();
  shared().AppDir = programFolder();
  QuietDialogs quiet;
  setDialogBackend(&quiet);

  auto& sys = kvtusbc::UsbSystem::Instance();
  host::SimOptions o;
  o.payload = record20000();
  auto dev = sys.Sim()->Plug(o);
  sys.Host().Settle();

  std::vector<uint8_t> data(20000);
  bool ok = true;

  auto libraryPull = [&] {
    int32_t count = 0;
    uint8_t cmd[12] = {'S', 'T', 'A', 'R', 'T'};
    if (px.init(0) != 1 || px.write(cmd, 5, &count) != 5 || px.read(cmd, 12, &count) != 12) ok = false;
    for (int i = 0; i < 20000 / 64; ++i) px.read(data.data() + 64 * i, 64, &count);
    px.read(data.data() + 64 * (20000 / 64), 20000 % 64, &count);
    px.close(0);
  };
  auto dialogPull = [&] {
    FrmUSB d;
    d.Form_Load();
    d.Command4_Click();
    if (shared().xfer.RecvResult != 1) ok = false;
  };
  runWithRatio(state, dialogPull, libraryPull, "x_library_pull");
  if (!ok || quiet.failures > 0) state.SkipWithError("a pull failed");

  setDialogBackend(nullptr);
  dev->Unplug();
  sys.Host().Settle();
  setProgramFolderOverride("");
}
BENCHMARK(BM_DialogPullRatio)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv(kvtusbc::kSimEnv, "", 1);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
