// The driver's millisecond clock: monotonic, so setting the wall clock never ends a wait
// early or makes it last for ever, and 64-bit wide, so it does not wrap while we run.
#pragma once

namespace driver {

// Milliseconds since an arbitrary fixed point, with sub-millisecond fractions.
double NowMs();

}  // namespace driver
