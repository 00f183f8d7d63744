/*
 * Parses an environment variable once into a wait factor between 1 and 1000.
 */
#include "tests/support/time_scale.h"

#include <cstdlib>

namespace zor_test {

double TimeScale() {
  static const double scale = [] {
    const char* text = std::getenv("ZOR_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Out-of-range values and NaN give 1.0, while trailing text is ignored: "2x" gives 2.
    return (end != text && v >= 1.0 && v <= 1000.0) ? v : 1.0;
  }();
  return scale;
}

}  // namespace zor_test
