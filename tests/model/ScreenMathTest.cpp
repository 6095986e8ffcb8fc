/*
 * Checks that screen::shiftPositions, which moves int32 positions in place by a float step,
 * matches rounding each sum as a double, halves to even. Steps near halves, random steps, and the
 * stop on leaving 32 bits or on NaN are each tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ScreenMath.h"

namespace {

// Each position moved by d and rounded as one double: the rule the shift must keep.
std::vector<int32_t> reference(std::vector<int32_t> x, float d) {
  // nearbyint rounds in the current mode, by default to nearest with ties to even: 0.5 gives 0 and
  // 1.5 gives 2.
  for (auto& v : x) v = static_cast<int32_t>(std::nearbyint(static_cast<double>(v) + d));
  return x;
}

}  // namespace

TEST(ShiftPositions, MatchesRoundingEachSumHalvesToEven) {
  const std::vector<int32_t> x = {-1048575, -601, -3, -2, -1, 0, 1, 2, 3, 299, 600, 1048575};
  // 0.49999997 and 0.50000006 are the floats beside 0.5, and 1e-30 must move nothing.
  const float ds[] = {0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, 0.49999997f, 0.50000006f, -0.49999997f,
                      1e-30f, -1e-30f, 10.0f, -7.25f, 0.75f, 1048575.5f, -1048575.5f, 3e6f};
  for (float d : ds) {
    std::vector<int32_t> got = x;
    ASSERT_TRUE(screen::shiftPositions(got.data(), static_cast<int>(got.size()), d)) << d;
    EXPECT_EQ(got, reference(x, d)) << "d = " << d;
  }
}

TEST(ShiftPositions, RandomStepsAgreeWithTheDoubleRule) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> pos(-5000, 5000);
  std::uniform_real_distribution<float> step(-40.0f, 40.0f);
  std::vector<int32_t> x(1000);
  for (auto& v : x) v = pos(rng);
  for (int k = 0; k < 200; ++k) {
    // Quarter steps make halves common.
    const float d = k % 2 ? std::round(step(rng) * 4) / 4 : step(rng);
    const std::vector<int32_t> want = reference(x, d);
    ASSERT_TRUE(screen::shiftPositions(x.data(), static_cast<int>(x.size()), d));
    // x carries its shift into the next round, and want is always computed from the current x.
    ASSERT_EQ(x, want) << "d = " << d;
  }
}

TEST(ShiftPositions, LeavingThirtyTwoBitsStopsAtThatPosition) {
  std::vector<int32_t> x = {0, 2147483000, 5};
  EXPECT_FALSE(screen::shiftPositions(x.data(), 3, 1000.0f));
  // 2147483000 + 1000 passes 2147483647, so the call returns false with the first position already
  // moved and the rest unchanged.
  EXPECT_EQ(x, (std::vector<int32_t>{1000, 2147483000, 5})) << "moved up to the one that does not fit";
  std::vector<int32_t> far = {-2000000000, 2000000000};
  EXPECT_TRUE(screen::shiftPositions(far.data(), 2, 2.5f));
  // Halves go to even: -1999999997.5 gives -1999999998 and 2000000002.5 gives 2000000002.
  EXPECT_EQ(far, (std::vector<int32_t>{-1999999998, 2000000002}));
  std::vector<int32_t> nan = {1, 2};
  EXPECT_FALSE(screen::shiftPositions(nan.data(), 2, std::nanf("")));
  EXPECT_EQ(nan, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(screen::shiftPositions(nullptr, 0, 3.0f));
}
