// Golden files: byte formats (request files, reply screens) compared with files kept in
// the source tree. Set KELMAR_REGENERATE_GOLDEN=1 to rewrite them from the current output;
// say in the commit why they changed.
#pragma once

#include <string>

namespace testing_support {

// Compares `actual` with <source>/tests/<relative>; with regeneration on, writes it.
void ExpectGolden(const std::string& relative, const std::string& actual);

}  // namespace testing_support
