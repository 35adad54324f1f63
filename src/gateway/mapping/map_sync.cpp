// The steps of the synchronisation pass.
#include "gateway/mapping/map_sync.h"

#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/mapping_lock.h"

namespace gateway {
namespace {

using exchange::G;

// Runs one statement of the pass; one the server refused is logged and counted, and the
// pass goes on. A lost connection ends the pass: its earlier work is gone with the
// transaction. The rows it changed count as added for inserts.
void Run(Database& db, Logger& log, const Sql& sql, MapStepCounts& counts, bool insert) {
  // The count is read only after Execute returns, so a refused insert adds nothing to added; e.g.
  // an insert that finds 4 new categories adds 4, while one the server rejects leaves added as it
  // was and raises failed by 1.
  try {
    db.Execute(sql);
    if (insert) counts.added += static_cast<int>(db.affected_rows());
  } catch (const DatabaseError& error) {
    // Rethrowing carries the error out of the step and past SyncAllMaps before pass.Commit is
    // reached, instead of counting it as one failed statement.
    if (EndsTransaction(error)) throw;
    ++counts.failed;
    log.WriteLog(Logger::kNormal, G("同步映射数据语句失败：") + error.what());
  }
}

// Refreshes group_oldcode and group_oldname of the rows of `group_type` from `source` (id,
// code and name columns, every POS row).
void Refresh(Database& db, Logger& log, const char* source, const char* id, const char* code,
             const char* name, const char* group_type, MapStepCounts& counts) {
  // The source is opened outside Run, so a failed read is not counted as a failed statement but
  // throws DatabaseError out of the whole step.
  Query rows(db);
  rows.Open(source);
  // One update per source row, run with insert false so refreshes never raise added; the id goes
  // in unquoted and the code and name inside quotes, and a row with no mapping row of this group
  // type simply changes nothing.
  for (rows.First(); !rows.Eof(); rows.Next())
    Run(db, log,
        Sql(std::string(" update tbl_handzr_code set group_oldcode='{}' ,group_oldname='{}' where "
                        "group_type='") +
                group_type + "' and group_oldid={#}",
            {rows.Field(code), rows.Field(name), rows.Field(id)}),
        counts, false);
}

}  // namespace

MapStepCounts SyncGoodsTypMap(Database& db, Logger& log) {
  MapStepCounts counts;
  // The not-in subquery skips categories that already have a GT row, so a second pass right after
  // the first inserts 0 rows and reports added 0.
  Run(db, log,
      " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname)  select "
      "'GT',category_id,category_code,category_name from tbl_goods_category  where is_del=0 and "
      "is_active=1 and category_type=1 and category_level=3 and  category_id not in (select "
      "group_oldid from tbl_handzr_code where group_type='GT') ",
      counts, true);
  // Runs after the insert, so rows inserted a moment earlier are refreshed too; the source has no
  // is_del or is_active filter, so rows of deactivated categories also get the current POS code
  // and name.
  Refresh(db, log, " select category_id,category_code,category_name from tbl_goods_category ",
          "category_id", "category_code", "category_name", "GT", counts);
  return counts;
}

MapStepCounts SyncGoodsMap(Database& db, Logger& log) {
  MapStepCounts counts;
  // GD takes goods types 1, 2, 3 and 9 and TC takes 4 and 10, so one item can get a GD row or a TC
  // row but not both; no refresh follows, so a dish renamed in the POS keeps the code and name of
  // its insert.
  Run(db, log,
      " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname)  select "
      "'GD',sku_id,sku_code,goods_name from tbl_goods_item  where goods_type in ('1','2','3','9') "
      "and is_del=0 and is_active=1 and sku_id not in (select group_oldid from tbl_handzr_code "
      "where group_type='GD') ",
      counts, true);
  return counts;
}

MapStepCounts SyncTCMap(Database& db, Logger& log) {
  MapStepCounts counts;
  Run(db, log,
      " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname)  select "
      "'TC',sku_id,sku_code,goods_name from tbl_goods_item  where goods_type in ('4','10') and  "
      "is_del=0 and is_active=1 and sku_id not in (select group_oldid from tbl_handzr_code where "
      "group_type='TC') ",
      counts, true);
  return counts;
}

MapStepCounts SyncTableMap(Database& db, Logger& log) {
  MapStepCounts counts;
  Run(db, log,
      " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname)  select "
      "'TB',table_id,table_code,table_name from tbl_table_info  where is_del=0 and is_active=1 "
      "and table_id not in (select group_oldid from tbl_handzr_code where group_type='TB') ",
      counts, true);
  // Same insert-then-refresh order as the categories, so every table's row, active or not, follows
  // the POS code and name.
  Refresh(db, log, " select table_id,table_code,table_name from tbl_table_info ", "table_id",
          "table_code", "table_name", "TB", counts);
  return counts;
}

MapStepCounts SyncBackRsnMap(Database& db, Logger& log) {
  MapStepCounts counts;
  // Reasons are matched on dictionary_code against group_oldcode, not on an id, while group_oldid
  // takes dictionary_type; BR and GR keep their own group types, so one code can have a row in
  // each.
  Run(db, log,
      " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname)  select "
      "'BR',dictionary_type,dictionary_code,dictionary_name from tbl_group_dictionary  where "
      "dict_type_code='refundReason' and is_del=0 and is_active=1 and dictionary_code not in "
      "(select group_oldcode from tbl_handzr_code where group_type='BR') ",
      counts, true);
  return counts;
}

MapStepCounts SyncGiftRsnMap(Database& db, Logger& log) {
  MapStepCounts counts;
  Run(db, log,
      " insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname)  select "
      "'GR',dictionary_type,dictionary_code,dictionary_name from tbl_group_dictionary  where "
      "dict_type_code='giveReason' and is_del=0 and is_active=1 and dictionary_code not in "
      "(select group_oldcode from tbl_handzr_code where group_type='GR') ",
      counts, true);
  return counts;
}

MapSyncCounts SyncAllMaps(Database& db, Logger& log) {
  // One pass at a time on the database, and all of it or nothing: a reader (the data files,
  // the handhelds' orders) never sees the customer requests switched off half-way, and a
  // pass that dies leaves everything as the last one did.
  MappingLock lock(db);
  // The lock is declared before the transaction, so it is destroyed after it: the transaction ends
  // before another process can take the lock.
  Transaction pass(db);
  MapSyncCounts counts;
  counts.categories = SyncGoodsTypMap(db, log);
  counts.dishes = SyncGoodsMap(db, log);
  counts.set_meals = SyncTCMap(db, log);
  counts.set_meal_contents = SyncTCSon(db, log);
  counts.tables = SyncTableMap(db, log);
  counts.return_reasons = SyncBackRsnMap(db, log);
  counts.gift_reasons = SyncGiftRsnMap(db, log);
  counts.practices = SyncPractice(db, log);
  // Commit is the last step; any DatabaseError thrown by a read or a lost connection before this
  // line leaves it unreached.
  pass.Commit();
  return counts;
}

std::string MapSyncSummary(const MapSyncCounts& counts) {
  // failed adds up only the six mapping-row steps; the set-meal contents and customer requests add
  // only to added.
  int failed = counts.categories.failed + counts.dishes.failed + counts.set_meals.failed +
               counts.tables.failed + counts.return_reasons.failed + counts.gift_reasons.failed;
  int added = counts.categories.added + counts.dishes.added + counts.set_meals.added +
              counts.tables.added + counts.return_reasons.added + counts.gift_reasons.added +
              counts.set_meal_contents.added + counts.practices.added;
  // When nothing was added the summary is the short form, e.g. "新增映射：无；失败语句0"; otherwise every
  // group is listed with its number, zeros included, so 2 new dishes alone still print 0 for each
  // of the others.
  std::string summary = added == 0
                            ? G("新增映射：无")
                            : G("新增映射：菜品类别") + std::to_string(counts.categories.added) +
                                  G(" 菜品") + std::to_string(counts.dishes.added) + G(" 套餐") +
                                  std::to_string(counts.set_meals.added) + G(" 台位") +
                                  std::to_string(counts.tables.added) + G(" 退菜理由") +
                                  std::to_string(counts.return_reasons.added) + G(" 赠菜理由") +
                                  std::to_string(counts.gift_reasons.added) + G("；套餐明细") +
                                  std::to_string(counts.set_meal_contents.added) + G(" 客户要求") +
                                  std::to_string(counts.practices.added);
  return summary + G("；失败语句") + std::to_string(failed);
}

}  // namespace gateway
