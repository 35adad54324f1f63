// What the gateway tells the POS server about the machine it runs on. None of these
// fails towards the caller: an unknown value is an empty text.
#pragma once

#include <string>

namespace gateway {

// First IPv4 address the host name resolves to, as "a.b.c.d".
std::string GetLocalIp();

// The host name in lower case.
std::string GetDeviceName();

// Hardware address of the first non-loopback network interface (in name order) as
// "00:1A:2B:3C:4D:5E"; `sys_class_net` is where the interfaces are listed.
std::string GetMacAddress(const std::string& sys_class_net = "/sys/class/net");

}  // namespace gateway
