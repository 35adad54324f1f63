/*
 * Reports the host's IPv4 address, its lower-cased host name and a network interface's hardware
 * address, each read from the system and each an empty string when the lookup fails, so callers
 * need no error path.
 */
#include "gateway/core/host_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace gateway {

std::string GetLocalIp() {
  char name[256] = {};
  // One byte is held back so the name stays NUL-terminated even when gethostname truncates it.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return {};
  char text[INET_ADDRSTRLEN] = {};
  auto* address = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  std::string result;
  if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) result = text;
  ::freeaddrinfo(found);
  return result;
}

std::string GetDeviceName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string result = name;
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string GetMacAddress(const std::string& sys_class_net) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(sys_class_net, error))
    names.push_back(entry.path().filename());
  // Sorting fixes the order in which interfaces are tried: with eth0 and wlan0 both present, eth0
  // is tried first.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name == "lo") continue;
    std::ifstream in(sys_class_net + "/" + name + "/address");
    std::string address;
    // A usable address is six colon-joined hex pairs, 17 characters; an unreadable file, another
    // length or an all-zero address moves on to the next interface.
    if (!(in >> address) || address.size() != 17 || address == "00:00:00:00:00:00") continue;
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return address;
  }
  return {};
}

}  // namespace gateway
