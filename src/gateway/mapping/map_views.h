// The mapping views: per group, the POS items that are active and undeleted with their
// mapping codes, as the console's mapping page and the command line show them. Each opens
// its statement afresh and throws DatabaseError when it fails.
#pragma once

#include <string_view>

#include "gateway/mapping/view_rows.h"

namespace gateway {

class Database;

ViewRows OpenGoods(Database& db);     // GD, by sku_id
ViewRows OpenGoodsTC(Database& db);   // TC, by sku_id
ViewRows OpenGoodsTyp(Database& db);  // GT, by category_code
ViewRows OpenTable(Database& db);     // TB, by sort_index
ViewRows OpenBackRsn(Database& db);   // BR, by dictionary_code
ViewRows OpenGiftRsn(Database& db);   // GR, by dictionary_code
ViewRows OpenRE(Database& db);        // RE: every practice row, active or not
// The contents of one set meal with the dishes' GD codes, by group number.
ViewRows OpenGoodsSon(Database& db, std::string_view set_meal_sku_id);

// The view of a group type (GD, TC, GT, TB, BR, GR, RE). Throws DatabaseError for an
// unknown type.
ViewRows OpenMapView(Database& db, std::string_view group_type);

}  // namespace gateway
