// The gateway's own four tables in db_localserver, created at start-up when missing.
#pragma once

#include <string>
#include <vector>

namespace gateway {

class Database;

// The gateway's tables, in the order they are checked and created.
const std::vector<std::string>& GatewayTableNames();

// The CREATE TABLE statement (GBK) of one of the gateway's tables; empty for other names.
std::string CreateTableStatement(const std::string& table_name);

// Creates each of the four tables that TableExists does not find, in order, with ExecSql;
// a failing CREATE TABLE is ignored. Existing tables are never altered. A failing
// TableExists raises DatabaseError.
void EnsureSchema(Database& db);

}  // namespace gateway
