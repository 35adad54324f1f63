// cjcdCreate: books the detail entries onto the table's open order. Each entry becomes a
// line of tbl_order_detail (a set meal a goods-type-4 line, its items goods type 5 at
// price 0, the set meal carrying the price), and its JSON as received is kept in
// possim_order_entry under the line's detail_id.
#include "operations.h"
#include "order_entries.h"
#include "pos_state.h"

namespace possim {
namespace {

// The goods row must exist and not be deleted; a set-meal entry must name a set meal.
void CheckGoods(Db& db, const OrderEntry& entry) {
  Rows goods = IsDigits(entry.sku_id)
                   ? db.Query({"SELECT goods_type, is_del FROM tbl_goods_item WHERE sku_id = ?",
                               {entry.sku_id}})
                   : Rows{};
  if (goods.empty() || goods[0]["is_del"] == "1")
    throw Refusal("菜品不存在：" + entry.goods_name + "（" + entry.sku_id + "）");
  bool set_meal = goods[0]["goods_type"] == "4" || goods[0]["goods_type"] == "10";
  if (entry.set_meal && !set_meal) throw Refusal("套餐不存在：" + entry.goods_name);
  if (!entry.set_meal && set_meal) throw Refusal("套餐不能作为单品下单：" + entry.goods_name);
}

}  // namespace

Answer CjcdCreate(Db& db, const Fields& body) {
  CheckIdentity(db, body, true);
  body.String("clientType");
  const std::string& action_by = body.String("actionBy");
  const std::string& order_no = body.String("orderNo");
  body.String("userName");
  const std::string& bill_no = body.String("billNo");
  body.Number("currentTime");
  body.Number("revision");
  const std::string& table_code = body.String("tableCode");
  const Json& list = body.Array("detailList");
  body.Array("promotionList");
  body.Number("executeSource");
  const std::string& operate_type = body.String("operateType");
  body.Number("isFromPos");
  if (operate_type != "create") throw Refusal("不支持的操作类型：" + operate_type);

  OpenOrder order = RequireOpenOrder(db, order_no);
  if (bill_no != order.bill_no) throw Refusal("账单号与订单不符：" + bill_no);
  TableRow table = RequireTable(db, table_code);
  if (table.order_key != order.order_no) throw Refusal("桌台与订单不符：" + table_code);
  std::vector<OrderEntry> entries = ReadOrderEntries(list);
  if (entries.empty()) throw Refusal("下单菜品不能为空");

  Json detail_ids = Json::array();
  for (const OrderEntry& entry : entries) {
    CheckGoods(db, entry);
    // Set-meal items are paid with their set meal.
    std::string price = entry.goods_type == "5" ? "0" : entry.price;
    db.Exec(
        {"INSERT INTO tbl_order_detail (order_no, bill_no, data_id, relation_data_id, sku_id, "
         "sku_code,"
         " goods_code, goods_name, sale_unit, goods_qty, sales_price, goods_type, category_id, "
         "practice_text,"
         " is_refund_goods, ld_status, make_status, create_time)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1, ?, NOW())",
         {order.order_no, order.bill_no, entry.data_id, entry.relation_data_id, entry.sku_id,
          entry.sku_code, entry.goods_code, entry.goods_name, entry.sale_unit, entry.quantity,
          price, entry.goods_type, IsDigits(entry.category_id) ? entry.category_id : "0",
          entry.practice_text, entry.make_status}});
    std::string detail_id = std::to_string(db.LastInsertId());
    db.Exec(
        {"INSERT INTO possim_order_entry (detail_id, order_no, action_by, entry_json) VALUES (?, "
         "?, ?, ?)",
         {detail_id, order.order_no, action_by, entry.json}});
    detail_ids.push_back(detail_id);
  }
  UpdateOrderTotal(db, order.order_no);
  Rows total = db.Query(
      {"SELECT order_total_amount FROM tbl_order_master WHERE order_no = ?", {order.order_no}});

  Answer answer{"下单成功"};
  answer.data["orderNo"] = order.order_no;
  answer.data["billNo"] = order.bill_no;
  answer.data["detailIds"] = std::move(detail_ids);
  answer.data["orderTotalAmount"] = total[0]["order_total_amount"];
  return answer;
}

}  // namespace possim
