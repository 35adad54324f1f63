/*
 * Connects to the benchmarks' MariaDB server, takes the port from KELMAR_DB_PORT when that is set,
 * and creates any missing gateway tables before returning the connection.
 */
#include "support/bench_database.h"

#include <cstdio>
#include <cstdlib>

#include "gateway/core/schema.h"

namespace bench_support {

gateway::Database* ConnectBenchDatabase() {
  auto* connection = new gateway::Database;
  gateway::DbSettings settings;
  settings.password = "fjordex";
  // An empty KELMAR_DB_PORT keeps the default port from DbSettings.
  if (const char* port = std::getenv("KELMAR_DB_PORT"); port && *port)
    settings.port = std::atoi(port);
  if (!connection->Connect(settings)) {
    std::fprintf(stderr, "the private MariaDB server does not answer: %s\n",
                 connection->last_error().c_str());
    std::exit(1);
  }
  gateway::EnsureSchema(*connection);
  return connection;
}

}  // namespace bench_support
