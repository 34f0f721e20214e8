// The floating-point mode of the whole run: no exception ever traps, and
// every result is rounded to nearest (ties to even).

#include <cfenv>

#include "runtime/runtime.h"

namespace runtime {

void floating_point_setup() {
  // Start from the system default (which also leaves subnormals as they are),
  // then let every exception only raise its flag, never trap.
  std::fesetenv(FE_DFL_ENV);
  std::fenv_t previous;
  std::feholdexcept(&previous);
  std::fesetround(FE_TONEAREST);
}

}  // namespace runtime
