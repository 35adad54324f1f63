// Dropping a client connection from inside a request handler, for the "drop" fault: the
// client sees the connection close without any answer.
#pragma once

#include <string>

namespace possim {

// Shuts down this process's TCP socket whose local port is `local_port` and whose peer is
// `remote_addr`:`remote_port`. Returns false when no such socket was found.
bool DropConnection(int local_port, const std::string& remote_addr, int remote_port);

// Shuts down every connection of this process accepted on `local_port` (a stopping server
// ends its kept-alive connections instead of waiting out their idle time).
void DropConnections(int local_port);

}  // namespace possim
