// The release both programs belong to: the gateway sends it to the POS server in every
// request header and shows it in its status bar; both print it for --version.
#pragma once

namespace exchange {

inline constexpr const char* kVersion = "V1.0.20250415";

}  // namespace exchange
