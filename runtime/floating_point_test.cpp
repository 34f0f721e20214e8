// The run's floating-point mode: round to nearest and no trap, whatever mode
// the process was started in.

#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <string>

#include "runtime/runtime.h"
#include "runtime/test_support.h"

namespace {

TEST(FloatingPointSetup, SelectsRoundToNearestAndMasksEveryTrap) {
  const runtime_test::ChildOutcome outcome = runtime_test::run_in_child([] {
    std::fesetround(FE_UPWARD);
#if defined(__GLIBC__) && defined(FE_DIVBYZERO) && defined(FE_INVALID) && defined(FE_OVERFLOW)
    // Traps on: without the set-up the divisions below end the child with SIGFPE.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
#endif
    runtime::floating_point_setup();
    volatile float one = 1.0f;
    volatile float tiny = 0x1p-30f;
    volatile float zero = 0.0f;
    volatile float huge = 0x1p127f;
    const float results[4] = {one + tiny, one / zero, zero / zero, huge * huge};
    std::string text;
    for (float r : results) text += std::to_string(std::bit_cast<uint32_t>(r)) + "\n";
    text += fegetround() == FE_TONEAREST ? "nearest\n" : "other\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    ::_exit(0);
  });
  ASSERT_TRUE(outcome.exited) << "killed by signal " << outcome.status;
  EXPECT_EQ(outcome.status, 0);
  // 1 + 2^-30 rounds to 1 only to nearest; 1/0 is +Inf; 0/0 is a NaN; overflow is +Inf.
  std::string lines[5];
  size_t start = 0;
  for (std::string& line : lines) {
    const size_t end = outcome.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << outcome.out;
    line = outcome.out.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(lines[0], std::to_string(0x3F800000u));
  EXPECT_EQ(lines[1], std::to_string(0x7F800000u));
  EXPECT_EQ(std::stoul(lines[2]) & 0x7FC00000u, 0x7FC00000u);  // a quiet NaN, sign as the processor gives
  EXPECT_EQ(lines[3], std::to_string(0x7F800000u));
  EXPECT_EQ(lines[4], "nearest");
}

}  // namespace
