// The benchmarks' connection to the private MariaDB server (scripts/mariadb-start;
// 127.0.0.1, port KELMAR_DB_PORT or 3308, root with the default password).
#pragma once

#include "gateway/core/database.h"

namespace bench_support {

// A new connection with the gateway's tables created when missing. Ends the program with
// a message when the server does not answer. Never freed: it lives as long as the program.
gateway::Database* ConnectBenchDatabase();

}  // namespace bench_support
