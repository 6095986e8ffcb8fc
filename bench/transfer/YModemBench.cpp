// YMODEM receive over a pseudo-terminal, as a ratio to copying the same bytes
// through a pseudo-terminal with plain reads and writes.
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdlib>

#include "Ratio.h"
#include "SerialPort.h"
#include "Shared.h"
#include "YModemSender.h"
#include "recFrm.h"

namespace {

std::string payload(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345) >> 16);
  return s;
}

// The same bytes through a second pseudo-terminal, written on one thread and
// read on this one.
void rawCopy(sim::Pty& pty, int slaveFd, const std::string& data) {
  std::thread writer([&] {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(pty.master(), data.data() + done, data.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      pollfd p{pty.master(), POLLOUT, 0};
      ::poll(&p, 1, 1000);
    }
  });
  std::vector<char> buf(4096);
  size_t got = 0;
  while (got < data.size()) {
    pollfd p{slaveFd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::read(slaveFd, buf.data(), buf.size());
    if (n > 0) got += static_cast<size_t>(n);
  }
  writer.join();
}

void BM_YModemReceive(benchmark::State& state) {
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  QTemporaryDir dir;
  sim::Pty line, raw;
  ::setenv(serial::kPortsEnv, line.path().c_str(), 1);
  resetShared();
  shared().AppDir = dir.path().toStdString() + "/";
  shared().IniPath = shared().AppDir + "vnm.ini";
  recFrm& f = loadRecFrm();
  try {
    if (!line.ok() || !raw.ok()) throw std::runtime_error("no pseudo-terminal");
    f.OpenCom();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    unloadRecFrm();
    return;
  }
  f.ReadTimeout = 3000;
  f.Text2->setText(dir.path() + "/r.bin");
  const int rawSlave = ::open(raw.path().c_str(), O_RDWR | O_NOCTTY);
  if (rawSlave < 0) {
    state.SkipWithError("the baseline's pseudo-terminal cannot be opened");
    unloadRecFrm();
    ::unsetenv(serial::kPortsEnv);
    return;
  }

  sim::FileToSend file;
  file.data = data;
  auto receive = [&] {
    std::thread sender([&] {
      sim::Line l(line.master());
      sim::sendFile(l, file);
    });
    benchmark::DoNotOptimize(f.YModemReceive());
    sender.join();
  };
  runWithRatio(state, receive, [&] { rawCopy(raw, rawSlave, data); }, "x_raw_pty_copy");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ::close(rawSlave);
  unloadRecFrm();
  ::unsetenv(serial::kPortsEnv);
}
// Every receive starts by waiting for 100 ms of silence on the line, so small
// files are dominated by that wait.
BENCHMARK(BM_YModemReceive)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
