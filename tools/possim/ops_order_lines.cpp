// Work on booked order lines: return a quantity of a dish, set a line's quantity, urge and
// serve lines.
#include "operations.h"
#include "pos_state.h"
#include "quantity.h"

namespace possim {
namespace {

// These are the columns filled by RefundGoods' INSERT ... SELECT, and they must match that SELECT
// list in order. detail_id is left out, so the copied line gets a new id.
constexpr const char* kDetailColumns =
    "order_no, bill_no, data_id, relation_data_id, sku_id, sku_code, goods_code, goods_name, "
    "sale_unit, goods_qty,"
    " sales_price, goods_type, category_id, practice_text, is_refund_goods, refund_reason, "
    "ld_status, make_status,"
    " urge_count, create_time";

// Returns a whole line, and with a set meal its items.
void ReturnLine(Db& db, const Row& line, const std::string& reason) {
  db.Exec({"UPDATE tbl_order_detail SET is_refund_goods = 1, refund_reason = ? WHERE detail_id = ?",
           {reason, line["detail_id"]}});
  // Only a set meal (goods type 4) with a data_id has items to return along with it.
  if (line["goods_type"] != "4" || line["data_id"].empty()) return;
  // Items are goods-type-5 lines whose relation_data_id equals the set meal's data_id. Empty ids
  // are excluded first, and the CAST compares them as numbers, so "07" matches "7".
  db.Exec(
      {"UPDATE tbl_order_detail SET is_refund_goods = 1, refund_reason = ? WHERE order_no = ? AND "
       "goods_type = 5"
       " AND relation_data_id <> '' AND CAST(relation_data_id AS UNSIGNED) = CAST(? AS UNSIGNED)",
       {reason, line["order_no"], line["data_id"]}});
}

// The lines of an urge or serve request: every id must be a line of the order that is
// neither returned nor already served.
Rows ReadBatch(Db& db, const Fields& body, const char* nothing_text, const char* served_text) {
  // Members are read in this order, so a missing orderNo is refused before the identity check
  // runs.
  const std::string& order_no = body.String("orderNo");
  CheckIdentity(db, body, true);
  const Json& ids = body.Array("detailIds");
  body.String("clientType");
  body.String("actionBy");
  const std::string& table_id = body.String("tableId");
  OpenOrder order = RequireOpenOrder(db, order_no);
  // The table must currently hold this order.
  if (db.Query({"SELECT 1 AS found FROM tbl_table_info WHERE table_id = ? AND order_key = ?",
                {table_id, order_no}})
          .empty())
    throw Refusal("桌台与订单不符：tableId " + table_id);
  // The emptiness check comes after the order and table checks, so those refusals take precedence.
  if (ids.empty()) throw Refusal(nothing_text);
  Rows lines;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i].is_string())
      throw Refusal("参数类型错误：detailIds[" + std::to_string(i) + "]应为字符串");
    const std::string& id = ids[i].get_ref<const std::string&>();
    // An id that is not all digits skips the query and is refused as not found.
    Rows found =
        IsDigits(id)
            ? db.Query({"SELECT detail_id, goods_name, is_refund_goods, ld_status, make_status"
                        " FROM tbl_order_detail WHERE detail_id = ? AND order_no = ?",
                        {id, order.order_no}})
            : Rows{};
    // Ids are checked in order, and the first bad one refuses the whole request before any line is
    // changed.
    if (found.empty()) throw Refusal("订单明细不存在：" + id);
    if (found[0]["is_refund_goods"] == "1") throw Refusal("菜品已退：" + found[0]["goods_name"]);
    // ld_status is 1 until BatchServe sets it to 0, so a served line is refused with served_text
    // as prefix.
    if (found[0]["ld_status"] != "1") throw Refusal(served_text + found[0]["goods_name"]);
    // A repeated id passes each time it appears, so it is listed and later updated once for each
    // appearance.
    lines.push_back(found[0]);
  }
  return lines;
}

}  // namespace

Answer RefundGoods(Db& db, const Fields& body) {
  const std::string& bill_no = body.String("billNo");
  const std::string& sku_id = body.String("skuId");
  CheckIdentity(db, body, true);
  // Members are read before the bill is looked up, so refusals about members come first.
  std::string number = body.Number("refundNum");
  const std::string& reason = body.String("refundReason");
  body.String("clientType");
  body.Number("refundGoodsType");
  body.String("refundBy");
  OpenOrder order = RequireOpenBill(db, bill_no);
  long long remaining = ParseMilli(number, "退菜数量");
  if (!IsDigits(sku_id)) throw Refusal("菜品不存在：" + sku_id);
  // Candidates are this SKU's lines that are not returned and are not set-meal items, oldest
  // detail_id first.
  Rows lines =
      db.Query({"SELECT detail_id, order_no, data_id, goods_type, goods_qty, goods_name FROM "
                "tbl_order_detail"
                " WHERE order_no = ? AND sku_id = ? AND is_refund_goods <> 1 AND goods_type <> 5"
                " ORDER BY detail_id",
                {order.order_no, sku_id}});
  if (lines.empty()) throw Refusal("账单中没有可退的该菜品：" + sku_id);
  long long ordered = 0;
  for (const Row& line : lines) ordered += ParseMilli(line["goods_qty"], "数量");
  // The total is checked before anything changes, so asking for more than was ordered refuses
  // without a partial return.
  if (remaining > ordered) throw Refusal("退菜数量超过已点数量" + MilliText(ordered));
  // Whole lines are used up in detail_id order. For example, lines of 2 and 3 with 4 to return:
  // the first line is returned whole (2 left), then the second is split into a returned line of 2
  // and a kept line of 1.
  for (const Row& line : lines) {
    if (remaining == 0) break;
    long long quantity = ParseMilli(line["goods_qty"], "数量");
    if (remaining >= quantity) {
      ReturnLine(db, line, reason);
      remaining -= quantity;
      continue;
    }
    // A set meal cannot be split. The refusal also drops any whole lines already returned in this
    // loop, since the operation changes nothing when it refuses.
    if (line["goods_type"] == "4") throw Refusal("套餐只能整份退：" + line["goods_name"]);
    // Part of a line: the returned part becomes a line of its own.
    db.Exec({std::string("INSERT INTO tbl_order_detail (") + kDetailColumns +
                 ") SELECT order_no, bill_no, data_id,"
                 " relation_data_id, sku_id, sku_code, goods_code, goods_name, sale_unit, ?, "
                 "sales_price, goods_type,"
                 " category_id, practice_text, 1, ?, ld_status, make_status, urge_count, NOW()"
                 " FROM tbl_order_detail WHERE detail_id = ?",
             {MilliText(remaining), reason, line["detail_id"]}});
    // The original line keeps the remainder, and the copy inserted above carries the returned part
    // with is_refund_goods 1.
    db.Exec({"UPDATE tbl_order_detail SET goods_qty = ? WHERE detail_id = ?",
             {MilliText(quantity - remaining), line["detail_id"]}});
    remaining = 0;
  }
  // The total is recomputed once, after every line has changed.
  UpdateOrderTotal(db, order.order_no);
  return Answer{"退菜成功"};
}

Answer ModifyGoodsQty(Db& db, const Fields& body) {
  const std::string& bill_no = body.String("billNo");
  const std::string& detail_id = body.String("detailId");
  CheckIdentity(db, body, true);
  std::string number = body.Number("goodsQty");
  body.String("clientType");
  OpenOrder order = RequireOpenBill(db, bill_no);
  long long quantity = ParseMilli(number, "数量");
  // A detailId that is not all digits skips the query and is refused as not found.
  Rows lines = IsDigits(detail_id)
                   ? db.Query({"SELECT is_refund_goods, goods_name FROM tbl_order_detail"
                               " WHERE detail_id = ? AND order_no = ?",
                               {detail_id, order.order_no}})
                   : Rows{};
  if (lines.empty()) throw Refusal("订单明细不存在：" + detail_id);
  if (lines[0]["is_refund_goods"] == "1")
    throw Refusal("菜品已退，不能修改数量：" + lines[0]["goods_name"]);
  // The new quantity replaces the old one and is not compared with it. Only returned lines are
  // refused.
  db.Exec({"UPDATE tbl_order_detail SET goods_qty = ? WHERE detail_id = ?",
           {MilliText(quantity), detail_id}});
  UpdateOrderTotal(db, order.order_no);
  return Answer{"修改数量成功"};
}

Answer BatchUrge(Db& db, const Fields& body) {
  Rows lines = ReadBatch(db, body, "没有需要催菜的菜品", "菜品已上桌：");
  // Urging counts, and a held dish (make_status 5) goes to the kitchen now.
  for (const Row& line : lines)
    db.Exec(
        {"UPDATE tbl_order_detail SET urge_count = urge_count + 1,"
         " make_status = IF(make_status = 5, 0, make_status) WHERE detail_id = ?",
         {line["detail_id"]}});
  Answer answer{"催菜成功"};
  // The count is the number of ids, duplicates included.
  answer.data["count"] = lines.size();
  return answer;
}

Answer BatchServe(Db& db, const Fields& body) {
  Rows lines = ReadBatch(db, body, "没有需要划菜的菜品", "菜品已划菜：");
  for (const Row& line : lines)
    db.Exec({"UPDATE tbl_order_detail SET ld_status = 0 WHERE detail_id = ?", {line["detail_id"]}});
  Answer answer{"划菜成功"};
  answer.data["count"] = lines.size();
  return answer;
}

}  // namespace possim
