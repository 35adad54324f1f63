// The reconciliation of a run's ledger against the POS's own tables: what each waiter
// read against what the POS holds.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db.h"

namespace servicesim {

struct Reconciliation {
  bool holds = true;
  nlohmann::json counts = nlohmann::json::object();
  nlohmann::json violations = nlohmann::json::array();  // {"kind","id","detail"}
  nlohmann::json unknown = nlohmann::json::array();     // {"id","truth"}
  nlohmann::json ToJson() const;
  std::string Text() const;  // UTF-8, for a person
};

// Reads ledger.jsonl; false with the reason when the file cannot be read or a line is no
// JSON object (a last line cut off by a killed run is skipped).
bool ReadLedger(const std::string& path, std::vector<nlohmann::json>* entries, std::string* error);

// Checks the ledger against the POS tables (read only); throws possim::DbError when the
// database cannot be read.
Reconciliation Reconcile(const std::vector<nlohmann::json>& ledger, possim::Db& db);

}  // namespace servicesim
