#pragma once

#include <limits>
#include <string>

namespace zorvane {

//! Numbers of parameter files, read with a range check before any conversion.
//!
//! The text is read as the C library's atoi, atol and atof read it: leading white space
//! is skipped, text after the number is ignored, and a text without a number gives 0.
//! Every value that loaded before therefore loads alike. What changes: a value that the
//! target type cannot hold, a value that is not finite, or one outside [lowest,
//! highest] is refused with std::invalid_argument, whose text names the key and the
//! value as written:
//!   Parameter "<key>" is <text>, outside the range <lowest> to <highest>
//!   Parameter "<key>" is <text>, which is not a finite number

//! An integer as atoi reads it ("1.9" and "1e3" both give 1).
int checkedInt(const std::string& key, const std::string& text, int lowest = std::numeric_limits<int>::min(),
               int highest = std::numeric_limits<int>::max());

//! A 64-bit integer as atol reads it.
long long checkedLong(const std::string& key, const std::string& text,
                      long long lowest = std::numeric_limits<long long>::min(),
                      long long highest = std::numeric_limits<long long>::max());

//! A real as atof reads it ("nan" and "inf" are refused, "1e400" too).
double checkedReal(const std::string& key, const std::string& text, double lowest = -std::numeric_limits<double>::max(),
                   double highest = std::numeric_limits<double>::max());

//! A real as atof reads it, truncated toward zero to an int ("64.9" gives 64, "1e3"
//! gives 1000); the range applies to the truncated value.
int checkedTruncatedInt(const std::string& key, const std::string& text, int lowest = std::numeric_limits<int>::min(),
                        int highest = std::numeric_limits<int>::max());

//! A real already read, truncated toward zero to an int under the same check.
int checkedTruncation(const std::string& key, double value, int lowest = std::numeric_limits<int>::min(),
                      int highest = std::numeric_limits<int>::max());

}  // namespace zorvane
