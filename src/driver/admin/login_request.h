// The operator login of the driver's window, without the window: the request line the
// gateway reads from DL.TXT, and the verdict it writes back into the same file.
#pragma once

#include <string>

namespace driver {

// How long the login dialog waits for the verdict. The gateway checks the operator with one
// call to the POS server, which it gives 5 s; a request under way on the gateway's single
// thread may hold the check back by up to two such calls. Beyond that the gateway is taken
// as silent.
inline constexpr int kLoginWaitMs = 16000;

// The request line: the operator padded with spaces to 5 characters, then the password.
std::string LoginRequestLine(const std::string& operator_code, const std::string& password);

// Writes DL.TXT with the request line (creating the exchange folder when missing) and
// removes DLA.TXT. False when the file cannot be written.
bool WriteLoginRequest(const std::string& site_folder, const std::string& operator_code,
                       const std::string& password);

// The gateway's verdict in DL.TXT: true only when its first line is "1". A missing,
// unreadable or empty file, or any other first line, is a refusal.
bool ReadLoginVerdict(const std::string& site_folder);

}  // namespace driver
