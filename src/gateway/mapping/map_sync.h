// The synchronisation pass: brings the mapping table, the set-meal contents and the customer
// requests up to date with the POS tables of the local database. New dishes, set meals,
// categories, tables and reasons get a mapping row without a code; nothing is ever deleted,
// so items the POS deactivates keep their rows and codes.
#pragma once

#include <string>
#include <vector>

#include "gateway/mapping/set_meal_expansion.h"

namespace gateway {

class Database;
class Logger;

// What the console shows when a pass has finished (UTF-8; write it with exchange::G).
inline constexpr const char* kMapSyncDone = "同步映射数据完成";

// What one mapping-row step did: the rows it inserted, and its statements the server
// refused (each logged and passed over; the pass goes on).
struct MapStepCounts {
  int added = 0;
  int failed = 0;
};

// GT: inserts the active, undeleted level-3 dish categories that have no row, then
// refreshes the POS code and name of every category's row, whatever the category's state.
// Throws DatabaseError when the categories cannot be read.
MapStepCounts SyncGoodsTypMap(Database& db, Logger& log);
// GD: inserts the active, undeleted dishes (goods types 1, 2, 3, 9) that have no row.
MapStepCounts SyncGoodsMap(Database& db, Logger& log);
// TC: inserts the active, undeleted set meals (goods types 4, 10) that have no row.
MapStepCounts SyncTCMap(Database& db, Logger& log);
// TB: inserts the active, undeleted tables that have no row, then refreshes the POS code
// and name of every table's row. Throws DatabaseError when the tables cannot be read.
MapStepCounts SyncTableMap(Database& db, Logger& log);
// BR and GR: insert the active, undeleted return (gift) reasons whose dictionary code has
// no row yet; a row stays as it was inserted.
MapStepCounts SyncBackRsnMap(Database& db, Logger& log);
MapStepCounts SyncGiftRsnMap(Database& db, Logger& log);

struct MapSyncCounts {
  MapStepCounts categories, dishes, set_meals, tables, return_reasons, gift_reasons;
  ExpansionCounts set_meal_contents, practices;
};

// The whole pass in the order GT, GD, TC, set-meal contents, TB, BR, GR, customer requests,
// under the MappingLock (a second pass of another process waits for the first) and in one
// transaction. Statements the server refuses are passed over. A read that fails
// (categories, tables, the set-meal groups, the practices) or a lost connection stops the
// pass with DatabaseError; nothing of it is then kept.
MapSyncCounts SyncAllMaps(Database& db, Logger& log);

// One line on what a pass added (GBK): the new mapping rows per group, the new set-meal
// contents and customer requests ("新增映射：无" when nothing was new), and the statements
// refused.
std::string MapSyncSummary(const MapSyncCounts& counts);

}  // namespace gateway
