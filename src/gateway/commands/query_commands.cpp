/*
 * Builds each query reply by running statements on the local database and sending one line per row
 * through Answer, which also logs it. The bill query reads the table's open order. The booking
 * queries first fetch the POS server's business day and shift through CurrentBusinessDay, which
 * throws CommandError when no date comes back. Each handler keeps the header, replies, then closes
 * the log with LogEnd and returns true. A failed statement throws before its handler can send the
 * empty-result text.
 */
#include "gateway/commands/query_commands.h"

#include <string>

#include "exchange/gbk.h"
#include "gateway/commands/command_request.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/fixed_fields.h"
#include "gateway/mapping/lookups.h"
#include "gateway/posapi/device_operations.h"

namespace gateway {

using exchange::G;

// Each statement runs on a query of its own through Query::Open, which raises DatabaseError
// when the statement fails: the waiter then reads "处理未完成！" instead of a "nothing found"
// text that is not true.

namespace {

// Every reply line of a query is logged as it is appended.
void Answer(CommandRequest& request, const std::string& line) {
  request.Reply(line);
  request.Log(line);
}

// Asks the POS server for its business day and shift, which the booking statements take.
// Without them the statement would look up bookings of an empty day and report none.
const BusinessDay& CurrentBusinessDay(CommandRequest& request) {
  // The returned reference points into the POS context's day, which QueryDateAndShift refreshes on
  // every call.
  PosContext& pos = request.context().pos();
  QueryDateAndShift(pos);
  if (pos.day.business_date.empty()) throw CommandError(G("获取营业日期及班次失败"));
  return pos.day;
}

// The booking lines shared by YDHZ and THYD.
void AnswerBookings(CommandRequest& request, Query& query, const std::string& none) {
  // The text for an empty result is sent once; the loop then adds no line.
  if (query.IsEmpty()) Answer(request, none);
  for (; !query.Eof(); query.Next())
    Answer(request, G("台:") + query.Field("table_brand") + "  " + query.Field("order_user_name") +
                        query.Field("order_user_title") + "  " + query.Field("dest_time"));
}

// The shared tail of the free-table statements selects tables with status 0 that are active and
// not deleted. Callers put a select list in front and grouping or ordering behind.
constexpr const char* kFreeTables =
    " from tbl_table_info where table_status=0 and is_active=1 and is_del=0 ";

}  // namespace

bool RunBillQuery(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 7);
  request.KeepHeader();
  request.Log(G("台位查询: 机号:") + request.hand_no() + G("台号:") + table);
  request.HandOperator();  // looked up as for every table command; the bill does not use it
  OpenTable open = GetOpenTable(context.db, context.config, table);

  Query total_query(context.db);
  total_query.Open(Sql(" select order_total_amount  from tbl_order_master where order_no='{}'",
                       {open.order_key}));
  // An order without a master row reports a total of "0".
  std::string total = total_query.IsEmpty() ? "0" : total_query.Field("order_total_amount");

  // Groups the goods by code, name and unit, leaving out refunded lines and goods_type 5. A group
  // whose summed quantity is not above zero is dropped.
  Sql lines_sql(
      " select a.goods_code,a.goods_name,a.sale_unit,sum(a.goods_qty) as goods_qty "
      " from tbl_order_detail a  where a.is_refund_goods<>1 and a.order_no='{}'"
      " and a.goods_type<>5  group by a.goods_code,a.goods_name,a.sale_unit "
      " having sum(a.goods_qty)>0  order by a.goods_code ",
      {open.order_key});
  Query lines(context.db);
  lines.Open(lines_sql);
  // The count line comes first and counts grouped rows, that is distinct dishes. Example: two
  // lines of one dish with quantities 1 and 2 count as one dish and show 3.
  Answer(request, G("共计:") + std::to_string(lines.RowCount()) + G("个菜 ") + total + G("元"));
  // The statement text is written at the detail log level after it has run.
  context.log.WriteLog(Logger::kDetail, context.db.Text(lines_sql));
  if (lines.IsEmpty()) Answer(request, G("没有点菜菜品！台号：") + table);
  for (; !lines.Eof(); lines.Next())
    Answer(request, PadField(lines.Field("goods_name"), 14, 'L') + "  " + lines.Field("goods_qty") +
                        lines.Field("sale_unit"));
  request.LogEnd();
  return true;
}

bool RunTableFreeQuery(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 4);
  request.Log(G("按台号查空闲") + table);
  request.KeepHeader();
  // Whether the table is free is left wholly to IsTableFree; the reply only chooses between two
  // texts.
  bool free = IsTableFree(context.db, context.config, table);
  Answer(request, G("台位:") + table + (free ? G(" 当前空闲状态") : G(" 当前非空闲状态")));
  request.LogEnd();
  return true;
}

bool RunSoldOutQuery(CommandRequest& request) {
  request.KeepHeader();
  Query query(request.context().db);
  query.Open(
      Sql(" select goods_name,daily_sale_num,usable_num,occupy_num,sale_unit "
          " from tbl_sold_out_stock  where is_del=0  order by  goods_code "));
  if (query.IsEmpty()) Answer(request, G("没有沽清菜品！"));
  for (; !query.Eof(); query.Next())
    Answer(request, PadField(query.Field("goods_name"), 10, 'L') + G("   余") +
                        query.Field("usable_num") + query.Field("sale_unit"));
  request.LogEnd();
  return true;
}

bool RunShiftBookingQuery(CommandRequest& request) {
  request.Log(request.hand_no() + ":" + G("预订信息汇总"));
  request.KeepHeader();
  const BusinessDay& day = CurrentBusinessDay(request);
  Query query(request.context().db);
  // Only bookings with order_status 1 for the current business date and shift name are listed.
  query.Open(
      Sql(" select table_brand,order_user_name,order_user_title,dest_time "
          " from tbl_book_order where order_status=1   and work_date='{}'"
          " and classes='{}'",
          {day.business_date, day.shift_name}));
  AnswerBookings(request, query, G("没有预订信息！"));
  request.LogEnd();
  return true;
}

bool RunTableBookingQuery(CommandRequest& request) {
  CommandContext& context = request.context();
  std::string table = request.Field(2, 1, 4);
  // With is_use_tbl_code_set equal to 1, the handheld table code is mapped through "TB" to the POS
  // table brand. Otherwise it is used as given.
  std::string pos_table =
      context.config.is_use_tbl_code_set == 1 ? GetMapOldCode(context.db, "TB", table) : table;
  request.Log(G("按台号查预订:") + table);
  request.KeepHeader();
  const BusinessDay& day = CurrentBusinessDay(request);
  Query query(context.db);
  query.Open(
      Sql(" select table_brand,order_user_name,order_user_title,dest_time "
          " from tbl_book_order where order_status=1   and table_brand='{}'"
          " and work_date='{}' and classes='{}'",
          {pos_table, day.business_date, day.shift_name}));
  AnswerBookings(request, query, G("该台位没有预订信息！"));
  request.LogEnd();
  return true;
}

bool RunFreeTableSummary(CommandRequest& request) {
  request.Log(request.hand_no() + ":" + G("查空闲台位汇总"));
  request.KeepHeader();
  Query query(request.context().db);
  // Gives one row per area and seat count with the number of free tables. Example: an area with
  // three free tables for four shows its name, 4 and the table suffix padded to 16 bytes, then 3.
  query.Open(Sql(std::string(" select area_id,area_name,person,count(*) as cnt ") + kFreeTables +
                 " group by area_id,area_name,person order by area_id,person "));
  if (query.IsEmpty()) Answer(request, G("没有空闲台位！"));
  for (; !query.Eof(); query.Next())
    Answer(request,
           PadField(query.Field("area_name") + query.Field("person") + G("人台"), 16, 'L') +
               G("空") + query.Field("cnt"));
  request.LogEnd();
  return true;
}

bool RunFreeTableList(CommandRequest& request) {
  // The category code is read (the command needs its data line) but does not narrow the
  // list: every free table is listed.
  request.Field(2, 1, 2);
  request.Log(request.hand_no() + ":" + G("类别查空闲台位"));
  request.KeepHeader();
  Query query(request.context().db);
  query.Open(Sql(std::string(" select area_id,area_name,is_room,table_code,table_name,person ") +
                 kFreeTables + " order by area_id,table_code "));
  // An empty result sends its text before the heading line, which is always sent.
  if (query.IsEmpty()) Answer(request, G("没有空闲台位！"));
  Answer(request, G("空闲台位明细"));
  for (; !query.Eof(); query.Next())
    Answer(request, query.Field("area_name") + " " + query.Field("table_name"));
  request.LogEnd();
  return true;
}

}  // namespace gateway
