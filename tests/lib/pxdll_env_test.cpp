// The simulated instrument chosen and fed by the environment alone, as a user tries the program
// without hardware: OSCARTA_USB_SIM names the payload file.
#include "pxdll.h"
#include "usb_system.h"
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// Filled by main before RUN_ALL_TESTS, so the test compares against exactly the bytes written to
// the file the environment names.
std::string g_payloadPath;
std::vector<uint8_t> g_payload;

TEST(PxdllEnvironment, PullsTheFileNamedByTheEnvironment) {
  void* lib = dlopen(PXDLL_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "InitializePx"));
  auto close = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "closePx"));
  auto rd = reinterpret_cast<int32_t (*)(uint8_t*, int32_t, int32_t*)>(dlsym(lib, "ReadThread"));
  auto wr = reinterpret_cast<int32_t (*)(uint8_t*, int32_t, int32_t*)>(dlsym(lib, "WriteThread"));
  int32_t count = 0;
  ASSERT_EQ(init(1), 1);
  uint8_t cmd[12] = {'S', 'T', 'A', 'R', 'T'};
  ASSERT_EQ(wr(cmd, 5, &count), 5);
  ASSERT_EQ(rd(cmd, 12, &count), 12);
  // The first three header bytes give the length low byte first: 1002 bytes (2 + 1000) arrive as
  // 0xEA, 0x03, 0x00, that is 234 + 256 * 3.
  EXPECT_EQ(cmd[0] + 256 * cmd[1] + 65536 * cmd[2], static_cast<int>(g_payload.size()));
  EXPECT_EQ(cmd[8], 1) << "a file starting with BM is announced as a bitmap";
  std::vector<uint8_t> got(g_payload.size());
  // Reads go in 64-byte pieces: 1002 bytes are 15 full pieces (960 bytes), then a last read of the
  // remaining 42.
  for (size_t i = 0; i < got.size() / 64; ++i) ASSERT_EQ(rd(got.data() + 64 * i, 64, &count), 64);
  rd(got.data() + 64 * (got.size() / 64), static_cast<int32_t>(got.size() % 64), &count);
  EXPECT_EQ(got, g_payload);
  EXPECT_EQ(close(1), 1);
  EXPECT_EQ(kvtusbc::UsbSystem::Instance().BusNote(), "simulated");
}

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps the payload files of concurrent runs apart.
  g_payloadPath = testing::TempDir() + "oscarta_sim_payload_" + std::to_string(getpid()) + ".bmp";
  g_payload = {'B', 'M'};
  // Bytes wrap past 255 through the uint8_t cast.
  for (int i = 0; i < 1000; ++i) g_payload.push_back(static_cast<uint8_t>(i));
  std::ofstream(g_payloadPath, std::ios::binary).write(reinterpret_cast<const char*>(g_payload.data()),
                                                       static_cast<std::streamsize>(g_payload.size()));
  // Set before any test loads the library with dlopen.
  setenv(kvtusbc::kSimEnv, g_payloadPath.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::remove(g_payloadPath.c_str());
  return rc;
}
