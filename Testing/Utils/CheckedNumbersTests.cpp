/*
 * Pins down which values the checked number readers take from text and which input they refuse.
 * One table lists texts with the value expected from each of three readers; the other lists calls
 * that must throw `std::invalid_argument`, with the exact message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "Utils/CheckedNumbers.h"

using namespace zorvane;

namespace {

// Returns the message of the `std::invalid_argument` that `f` throws, or an empty string when it
// throws nothing, so a missing refusal shows up as a mismatch with the expected message. Other
// exception types pass through and fail the test.
template <typename F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// Text that loaded before loads to the same value: only what the type cannot hold, what
// is not finite and what lies outside the given range is refused.
TEST(CheckedNumbers, ReadsLikeTheCLibraryInsideTheRange) {
  struct Case {
    const char* text;
    // Reading stops at the first character that cannot belong to an integer, so "1.9" and "1e3"
    // both give 1.
    int integer;     // checkedInt
    double real;     // checkedReal
    // The text is read as a real and then cut toward zero: "1e3" gives 1000, and "-64.9" gives -64
    // where rounding down would give -65.
    int truncated;   // checkedTruncatedInt
  } cases[] = {
      {"42", 42, 42.0, 42},
      {"  -7 trailing", -7, -7.0, -7},
      {"1.9", 1, 1.9, 1},
      {"1e3", 1, 1000.0, 1000},
      {"-64.9", -64, -64.9, -64},
      {"word", 0, 0.0, 0},
      {"", 0, 0.0, 0},
      {"2147483647", 2147483647, 2147483647.0, 2147483647},
      {"-2147483648", std::numeric_limits<int>::min(), -2147483648.0, std::numeric_limits<int>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkedInt("k", c.text), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(checkedReal("k", c.text), c.real) << c.text;
    EXPECT_EQ(checkedTruncatedInt("k", c.text), c.truncated) << c.text;
  }
  // This value is beyond a 32-bit int, so it would not survive a detour through `int`.
  EXPECT_EQ(checkedLong("k", "9000000000"), 9000000000LL);
  EXPECT_EQ(checkedTruncation("k", 64.9), 64);
}

TEST(CheckedNumbers, RefusesWhatTheTypeOrTheRangeCannotHoldNamingKeyAndValue) {
  struct Case {
    const char* label;
    // A bound left out falls back to the type's limit: a minimum of 0 alone is reported as "0 to
    // 2147483647".
    std::function<void()> read;
    // A value read from text is quoted as written, without outer spaces, so "-1e20" stays "-1e20";
    // a value passed as a double is formatted anew, so 1e20 becomes "1e+20".
    const char* message;
  } cases[] = {
      {"int overflow", [] { checkedInt("verbosity", "99999999999"); },
       "Parameter \"verbosity\" is 99999999999, outside the range -2147483648 to 2147483647"},
      {"below the key's range", [] { checkedInt("optimization_iterations_completed", " -2147483648 ", 0); },
       "Parameter \"optimization_iterations_completed\" is -2147483648, outside the range 0 to 2147483647"},
      {"long overflow", [] { checkedLong("m", "-99999999999999999999"); },
       "Parameter \"m\" is -99999999999999999999, outside the range -9223372036854775808 to 9223372036854775807"},
      {"truncation beyond int", [] { checkedTruncatedInt("use_shape_statistics_after", "-1e20"); },
       "Parameter \"use_shape_statistics_after\" is -1e20, outside the range -2147483648 to 2147483647"},
      {"truncation of a value read", [] { checkedTruncation("num_planes_per_input", 1e20); },
       "Parameter \"num_planes_per_input\" is 1e+20, outside the range -2147483648 to 2147483647"},
      {"nan", [] { checkedReal("starting_regularization", "nan"); },
       "Parameter \"starting_regularization\" is nan, which is not a finite number"},
      {"inf", [] { checkedReal("narrow_band", "-inf"); }, "Parameter \"narrow_band\" is -inf, which is not a finite number"},
      {"real overflow", [] { checkedReal("narrow_band", "1e400"); },
       "Parameter \"narrow_band\" is 1e400, which is not a finite number"},
      {"nan truncated", [] { checkedTruncatedInt("use_shape_statistics_after", "nan"); },
       "Parameter \"use_shape_statistics_after\" is nan, which is not a finite number"},
      {"real below its range", [] { checkedReal("w", "-0.5", 0.0, 1.0); }, "Parameter \"w\" is -0.5, outside the range 0 to 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.read), c.message) << c.label;
  }
  // An underflow is the tiny value atof gives, not a refusal.
  EXPECT_GE(checkedReal("k", "1e-400"), 0.0);
}
