#include "animation/exact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zibel {
namespace {

TEST(ToInt32, RoundsHalvesToEvenAndFailsOutOfRange) {
  struct Case {
    double in;
    std::optional<std::int32_t> out;
  } cases[] = {
      {2.5, 2},           {3.5, 4},           {-2.5, -2},         {-3.5, -4},
      {7672.5, 7672},     {5752.5, 5752},     {0.49999999999999994, 0},
      {2147483647.0, 2147483647},             {2147483647.4, 2147483647},
      {2147483647.5, std::nullopt},           {-2147483648.5, -2147483648},
      {-2147483648.6, std::nullopt},          {1e12, std::nullopt},
      {std::nan(""), std::nullopt},           {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToInt32(c.in), c.out) << "ToInt32(" << c.in << ")";
  }
}

TEST(ToInt16, RangeIsSixteenBits) {
  EXPECT_EQ(ToInt16(32767.4), std::optional<std::int16_t>(32767));
  EXPECT_EQ(ToInt16(32767.5), std::nullopt);
  EXPECT_EQ(ToInt16(2.5), std::optional<std::int16_t>(2));
}

TEST(CheckedArithmetic, OverflowAndDivisionByZeroFail) {
  EXPECT_EQ(AddInt32(2147483647, 1), std::nullopt);
  EXPECT_EQ(AddInt32(2147483646, 1), std::optional<std::int32_t>(2147483647));
  EXPECT_EQ(SubInt32(-2147483647 - 1, 1), std::nullopt);
  EXPECT_EQ(Divide(6, 0), std::nullopt);
  EXPECT_EQ(Divide(1e308, 1e-308), std::nullopt);
  EXPECT_EQ(Divide(6, 0.05), std::optional<double>(6 / 0.05));
}

}  // namespace
}  // namespace zibel
