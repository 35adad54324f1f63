#pragma once
// report.md of a service day: the figures in Markdown, the same text servicereport prints.

#include "run_files.h"

#include <QString>

namespace servicereport {

QString ReportMarkdown(const RunFiles& files);

}  // namespace servicereport
