#pragma once
// waits.png of a service day: every answered request's wait over the run, one colour per
// station, on a logarithmic axis, with the fault periods shaded and the single fault events
// marked.

#include "run_files.h"

#include <QImage>

namespace servicereport {

QImage WaitsPlot(const RunFiles& files);

}  // namespace servicereport
