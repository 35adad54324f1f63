/*
 * Builds the operator's login request, writes it into DL.TXT of the exchange folder, and reads the
 * gateway's verdict back from that same file, which the gateway overwrites with its answer.
 */
#include "driver/admin/login_request.h"

#include <unistd.h>

#include "exchange/exchange_files.h"
#include "exchange/file_names.h"

namespace driver {

std::string LoginRequestLine(const std::string& operator_code, const std::string& password) {
  std::string line = operator_code;
  // A code shorter than five characters is padded: "ab" with password "pw" gives "ab   pw". A
  // longer code is kept whole, so the password then starts later.
  if (line.size() < 5) line.append(5 - line.size(), ' ');
  return line + password;
}

bool WriteLoginRequest(const std::string& site_folder, const std::string& operator_code,
                       const std::string& password) {
  std::string error;
  if (!exchange::PrepareExchangeFolder(site_folder, &error)) return false;
  const std::string folder = exchange::ExchangeFolder(site_folder);
  // DLA.TXT is removed only after the request is written; a failed write returns early and leaves
  // it in place.
  if (!exchange::WriteExchangeLines(exchange::JoinPath(folder, exchange::kLoginCheckFile),
                                    {LoginRequestLine(operator_code, password)}))
    return false;
  ::unlink(exchange::JoinPath(folder, exchange::kLoginAnswerFile).c_str());
  return true;
}

bool ReadLoginVerdict(const std::string& site_folder) {
  exchange::Lines lines;
  const std::string path =
      exchange::JoinPath(exchange::ExchangeFolder(site_folder), exchange::kLoginCheckFile);
  return exchange::ReadExchangeLines(path, lines) == exchange::FileRead::kOk && !lines.empty() &&
         lines.front() == "1";
}

}  // namespace driver
