// Writes the example records that ship in the "dat" folder beside the program.
#include <cstdio>
#include <string>

#include "RecordBuilder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  // Sine and square at 1 ms/div on a 12-division instrument: 4 periods of 1 kHz... per screen.
  {
    BlockSpec ch1 = block('1', sineSamples(1200, 6, 90));
    ch1.timeIdx = 16; ch1.zero = 40; ch1.voltField = 8; ch1.probeField = 0;
    ch1.interval = 10; ch1.frequency = 500; ch1.period = 2000; ch1.voltScale = 20;
    BlockSpec ch2 = block('2', squareSamples(1200, 3, 60));
    ch2.timeIdx = 16; ch2.zero = -45; ch2.voltField = 5; ch2.probeField = 1;
    ch2.interval = 10; ch2.frequency = 250; ch2.period = 4000; ch2.voltScale = 2;
    ok &= RecordBuilder("V11").add(ch1).add(ch2).write(dir + "/SineSquare.bin");
  }
  // An older instrument's record: no probe field.
  {
    BlockSpec a = block('1', sineSamples(600, 2, 70, 0.5));
    a.timeIdx = 12; a.zero = 0; a.voltField = 7; a.interval = 1; a.frequency = 2000; a.period = 500;
    a.voltScale = 10;
    ok &= RecordBuilder("bin").add(a).write(dir + "/OldModel.bin");
  }
  // A slow time base scan capture: newest data end at the write position.
  {
    BlockSpec s = block('A', sineSamples(1000, 2.5, 80));
    s.timeIdx = 23; s.scanPos = 400; s.zero = 10; s.voltField = 7; s.probeField = 1;
    s.interval = 3000; s.frequency = 0.333f; s.period = 3000000; s.voltScale = 8;
    ok &= RecordBuilder("W01").add(s).write(dir + "/SlowScan.bin");
  }
  return ok ? 0 : 1;
}
