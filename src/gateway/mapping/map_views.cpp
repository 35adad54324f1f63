// The statements and grid columns of the mapping views.
#include "gateway/mapping/map_views.h"

#include <string>

#include "gateway/core/database.h"
#include "gateway/mapping/group_types.h"

namespace gateway {
namespace {

// Each view opens its own Query and hands the grid columns to ReadViewRows by move, so the column
// list passed in is not kept by the caller.
ViewRows Open(Database& db, const Sql& sql, std::vector<GridColumn> grid) {
  Query query(db);
  query.Open(sql);
  return ReadViewRows(query, std::move(grid));
}

// Ends with "in " on purpose: each caller appends its goods-type list, its join to tbl_handzr_code
// and its order, so the GD and TC views differ only in that tail.
constexpr const char* kGoodsSelect =
    " select a.sku_id,a.sku_code,a.cat_id,a.cat_code,a.cat_name, "
    "a.goods_id,a.goods_code,a.goods_name,a.goods_type,a.mnemonic_code,a.sale_unit,a.sale_unit_"
    "id,a.sales_price,b.handzr_code  from tbl_goods_item a,tbl_handzr_code b  where a.is_del=0 "
    "and a.is_active=1 and a.goods_type in ";

}  // namespace

// The join is an inner one, so a dish with no GD row yet (before a synchronisation pass) does not
// appear, nor does an inactive or deleted one.
ViewRows OpenGoods(Database& db) {
  return Open(db,
              std::string(kGoodsSelect) +
                  "('1','2','3','9')   and a.sku_id=b.group_oldid and b.group_type='GD'  order by "
                  "a.sku_id ",
              {{"goods_code", "菜品编码"},
               {"sku_code", "菜品SKU编码"},
               {"handzr_code", "映射菜品编码"},
               {"goods_name", "菜品名称"},
               {"cat_name", "菜品类别"},
               {"sale_unit", "单位"},
               {"sales_price", "销售单价"}});
}

ViewRows OpenGoodsTC(Database& db) {
  return Open(db,
              std::string(kGoodsSelect) +
                  "('4','10')   and a.sku_id=b.group_oldid and b.group_type='TC'  order by "
                  "a.sku_id ",
              {{"goods_code", "套餐编码"},
               {"sku_code", "套餐SKU编码"},
               {"handzr_code", "映射套餐编码"},
               {"goods_name", "套餐名称"},
               {"cat_name", "套餐类别"},
               {"sale_unit", "单位"},
               {"sales_price", "销售单价"}});
}

// The sku id is put inside quotes, and the sub dishes are joined on their GD rows, so a sub dish
// without a GD row is left out of the set meal's contents.
ViewRows OpenGoodsSon(Database& db, std::string_view set_meal_sku_id) {
  return Open(
      db,
      Sql(" select a.sku_id,a.sub_goods_code,a.sub_goods_sale_unit,a.son_price, "
          "a.combination_id,a.sub_sku_id,a.sub_goods_name,a.combination_sort_index,a.combination_"
          "name, a.com_type,convert_ratio,b.handzr_code  from tbl_goods_son_handzr "
          "a,tbl_handzr_code b  where a.sub_sku_id=b.group_oldid and b.group_type='GD'  and "
          "a.sku_id='{}' order by a.combination_sort_index ",
          {set_meal_sku_id}),
      {{"com_type", "分组类型"},
       {"combination_sort_index", "分组号"},
       {"combination_name", "分组名称"},
       {"sub_goods_code", "菜品编码"},
       {"handzr_code", "映射菜品编码"},
       {"sub_goods_name", "菜品名称"},
       {"convert_ratio", "数量"},
       {"sub_goods_sale_unit", "单位"},
       {"son_price", "单价"}});
}

// Uses the same filters as the GT insert of the synchronisation pass (category type 1, level 3,
// active, undeleted), so it shows the categories that step adds.
ViewRows OpenGoodsTyp(Database& db) {
  return Open(db,
              " select a.category_id,a.category_code,a.category_name,b.handzr_code  from "
              "tbl_goods_category a,tbl_handzr_code b  where a.is_del=0 and a.is_active=1 and "
              "a.category_type=1  and a.category_id=b.group_oldid and b.group_type='GT'  and "
              "a.category_level=3  order by a.category_code ",
              {{"category_code", "菜品类别编码"},
               {"handzr_code", "映射类别编码"},
               {"category_name", "菜品类别名称"}});
}

// Ordered by sort_index, a column not selected, rather than by the table code.
ViewRows OpenTable(Database& db) {
  return Open(
      db,
      " select a.table_id,a.table_code,a.table_name,b.handzr_code  from tbl_table_info "
      "a,tbl_handzr_code b  where a.table_id=b.group_oldid and b.group_type='TB'  and "
      "a.is_del=0 and a.is_active=1 order by a.sort_index ",
      {{"table_code", "台位编码"}, {"handzr_code", "映射台位编码"}, {"table_name", "台位名称"}});
}

// Reads every column and row with no filter, so inactive practices are listed too and is_active is
// shown as its own column.
ViewRows OpenRE(Database& db) {
  return Open(db, " select * from tbl_goods_practice_handzr ",
              {{"practice_name", "口味做法分组"},
               {"practice_item_name", "口味做法名称"},
               {"handzr_code", "映射口味做法编码"},
               {"is_active", "启用"}});
}

// Joined on dictionary_code against group_oldcode, the same key the BR insert checks, so each
// active refund reason with a row appears once per matching row.
ViewRows OpenBackRsn(Database& db) {
  return Open(db,
              " select a.dictionary_type,a.dictionary_code,a.dictionary_name,a.dict_type_code,b."
              "handzr_code  from tbl_group_dictionary a,tbl_handzr_code b  where  "
              "a.dict_type_code='refundReason' and  a.is_del=0 and a.is_active=1  and "
              "a.dictionary_code=b.group_oldcode and b.group_type='BR'  order by "
              "a.dictionary_code ",
              {{"dictionary_code", "退菜原因编码"},
               {"handzr_code", "映射退菜原因编码"},
               {"dictionary_name", "退菜原因"}});
}

ViewRows OpenGiftRsn(Database& db) {
  return Open(db,
              " select a.dictionary_type,a.dictionary_code,a.dictionary_name,a.dict_type_code,b."
              "handzr_code  from tbl_group_dictionary a,tbl_handzr_code b  where "
              "a.dict_type_code='giveReason' and  a.is_del=0 and a.is_active=1  and "
              "a.dictionary_code=b.group_oldcode and b.group_type='GR'  order by "
              "a.dictionary_code ",
              {{"dictionary_code", "赠菜原因编码"},
               {"handzr_code", "映射赠菜原因编码"},
               {"dictionary_name", "赠菜原因"}});
}

// The group types are compared in turn; an unknown one throws DatabaseError without touching the
// database, so callers handle one error type for both cases.
ViewRows OpenMapView(Database& db, std::string_view group_type) {
  if (group_type == kGroupDishes) return OpenGoods(db);
  if (group_type == kGroupSetMeals) return OpenGoodsTC(db);
  if (group_type == kGroupCategories) return OpenGoodsTyp(db);
  if (group_type == kGroupTables) return OpenTable(db);
  if (group_type == kGroupReturnReasons) return OpenBackRsn(db);
  if (group_type == kGroupGiftReasons) return OpenGiftRsn(db);
  if (group_type == kGroupRequests) return OpenRE(db);
  throw DatabaseError("unknown mapping group: " + std::string(group_type));
}

}  // namespace gateway
