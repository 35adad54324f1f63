/*
 * Builds each handheld data file from the local database and writes it into the exchange folder.
 * Statement picks the query for a file, Record turns each result row into one fixed-width record,
 * and HandDataFileRecords joins the two. WriteHandDataFiles walks kHandDataFiles in order,
 * replacing each file and collecting CheckHandDataFile's warnings on the same records it wrote.
 * Spec and the two switches are keyed by the HandDataFile value, so a new file needs an entry in
 * each, and its position in kSpecs must match its enum value.
 */
#include "gateway/mapping/data_files.h"

#include <cerrno>
#include <cstring>

#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/data_file_checks.h"
#include "gateway/mapping/fixed_fields.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/pinyin.h"

namespace gateway {
namespace {

using exchange::G;

// The driver runs as the folder's user and only reads the files; TXT/ itself is private.
constexpr unsigned kDataFileMode = 0600;

struct FileSpec {
  const char* content;  // the download content's name (UTF-8)
  size_t width;
};

const FileSpec& Spec(HandDataFile file) {
  static const FileSpec kSpecs[] = {
      {"菜品类别", 12}, {"菜品", 100},    {"菜品套餐", 22}, {"菜品套餐内容", 32},
      {"客户要求", 23}, {"包房名称", 14}, {"退菜理由", 22}, {"赠菜理由", 23},
  };
  // The enum value is the index, so kSpecs follows the enum's order: kGiftReasons, the eighth
  // value (7), picks {"赠菜理由", 23}.
  return kSpecs[static_cast<int>(file)];
}

// The code field of a group: the mapping code when the group's switch says so.
std::string Code(const Config& config, const char* group, const Query& row,
                 const char* mapping_column, const char* pos_column) {
  // When the group's switch is on, the handheld code joined from tbl_handzr_code is read;
  // otherwise the POS's own code is read, and it is cut to the field width later, which is where
  // the shared codes that CheckHandDataFile reports come from.
  return row.Field(UsesMappingCode(config, group) ? mapping_column : pos_column);
}

Sql CategoriesSql() {
  return Sql(
      " select a.category_code,a.category_name,b.handzr_code  from tbl_goods_category "
      "a,tbl_handzr_code b  where a.is_del=0 and a.is_active=1 and a.category_type=1  and "
      "a.category_level=3  and a.category_type=1  and a.category_id=b.group_oldid and "
      "b.group_type='GT'  order by a.category_code ");
}

// The checked names are bound values: a name with a quote selects that category and
// nothing else.
Sql DishesSql(const std::vector<std::string>& checked_categories) {
  std::string pattern =
      " select a.sku_id,a.sku_code,a.cat_id,a.cat_code,a.cat_name, "
      "a.goods_id,a.goods_code,a.goods_name,a.goods_type,a.mnemonic_code, "
      "a.sale_unit,a.sale_unit_id,a.sales_price,b.handzr_code,c.handzr_code as handzrtyp_code  "
      "from tbl_goods_item a,tbl_handzr_code b,tbl_handzr_code c  where a.is_del=0 and "
      "a.is_active=1 and a.goods_type in ('1','2','3','9')   and a.sku_id=b.group_oldid and "
      "b.group_type='GD'  and a.cat_id=c.group_oldid and c.group_type='GT' ";
  // Each checked name adds one '{}' placeholder, and Sql binds the names in order. Three names
  // give " and a.cat_name in ('{}','{}','{}') ". An empty list adds no filter, so every dish is
  // selected.
  if (!checked_categories.empty()) {
    pattern += " and a.cat_name in (";
    for (size_t i = 0; i < checked_categories.size(); ++i) pattern += i ? ",'{}'" : "'{}'";
    pattern += ") ";
  }
  pattern += " order by a.sku_id ";
  return Sql(std::move(pattern), checked_categories);
}

Sql SetMealsSql() {
  return Sql(
      " select a.sku_id,a.sku_code, a.goods_id,a.goods_code,a.goods_name,a.goods_type, "
      "a.sale_unit,a.sale_unit_id,a.sales_price,b.handzr_code  from tbl_goods_item "
      "a,tbl_handzr_code b  where a.is_del=0 and a.is_active=1 and (a.goods_type in "
      "('4','10'))  and a.sku_id=b.group_oldid and b.group_type='TC'  order by a.sku_id ");
}

// The items of one group share its sort index; the row id keeps them in the order the
// expansion wrote them (the POS's order), the same on every run.
Sql SetMealContentsSql() {
  // The aliases cnt, price, unit and Deptno are the column names SetMealContentRecord reads.
  // Renaming one here means renaming it there too.
  return Sql(
      " select a.sku_code,b.handzr_code as tc_handzr_code,a.convert_ratio as cnt,a.com_type, "
      "c.group_oldcode as goods_code,c.handzr_code as goods_zrcode,a.sub_goods_sale_unit as "
      "unit, a.son_price as price,a.combination_sort_index as Deptno  from "
      "tbl_goods_son_handzr a,tbl_handzr_code b,tbl_handzr_code c  where "
      "a.sku_id=b.group_oldid and b.group_type='TC'  and a.sub_sku_id=c.group_oldid and "
      "c.group_type='GD'  order by a.sku_id,a.combination_sort_index,a.id ");
}

Sql RequestsSql() {
  // RequestRecord reads practice_item_name and handzr_code by name. Ordering by handzr_code keeps
  // equal codes next to each other in the file.
  return Sql(" select * from tbl_goods_practice_handzr where is_active=1 order by handzr_code ");
}

Sql TablesSql() {
  return Sql(
      " select a.table_code,a.table_name,b.handzr_code  from tbl_table_info a,tbl_handzr_code "
      "b  where a.is_del=0 and a.is_active=1  and a.table_id=b.group_oldid and "
      "b.group_type='TB'  order by a.sort_index ");
}

Sql ReturnReasonsSql() {
  return Sql(
      " select a.dictionary_code,a.dictionary_name,b.handzr_code  from tbl_group_dictionary "
      "a,tbl_handzr_code b  where a.dict_type_code='refundReason' and a.is_del=0 and "
      "a.is_active=1  and a.dictionary_code=b.group_oldcode and b.group_type='BR'  order by "
      "a.dictionary_code ");
}

Sql GiftReasonsSql() {
  return Sql(
      " select a.dictionary_code,a.dictionary_name,b.handzr_code  from tbl_group_dictionary "
      "a,tbl_handzr_code b  where  a.dict_type_code='giveReason' and  a.is_del=0 and "
      "a.is_active=1  and a.dictionary_code=b.group_oldcode and b.group_type='GR'  order by "
      "a.dictionary_code ");
}

// Every enum value has a case. The empty statement after the switch is reached only with a value
// outside the enum.
Sql Statement(HandDataFile file, const std::vector<std::string>& checked_categories) {
  switch (file) {
    case HandDataFile::kCategories:
      return CategoriesSql();
    case HandDataFile::kDishes:
      return DishesSql(checked_categories);
    case HandDataFile::kSetMeals:
      return SetMealsSql();
    case HandDataFile::kSetMealContents:
      return SetMealContentsSql();
    case HandDataFile::kRequests:
      return RequestsSql();
    case HandDataFile::kTables:
      return TablesSql();
    case HandDataFile::kReturnReasons:
      return ReturnReasonsSql();
    case HandDataFile::kGiftReasons:
      return GiftReasonsSql();
  }
  return Sql("");
}

std::string DishRecord(const Config& config, const Query& row) {
  // The name is cut to 20 before both the padding and PinyinInitials, so the initials follow the
  // name the handheld shows. The other fields take 5+2+20+4+4+1+45+10 = 91 bytes, so the 100-byte
  // record of Spec leaves 9 for FormatPrice's text.
  std::string name = CutName(row.Field("goods_name"), 20);
  return PadField(Code(config, kGroupDishes, row, "handzr_code", "sku_code"), 5, 'L') +
         PadField(Code(config, kGroupCategories, row, "handzrtyp_code", "cat_code"), 2, '0') +
         PadField(name, 20, 'L') + FormatPrice(row.Field("sales_price")) +
         PadField(row.Field("sale_unit"), 4, 'L') + PadField(row.Field("sale_unit"), 4, 'L') + "0" +
         std::string(45, ' ') + PadField(PinyinInitials(name), 10, 'L');
}

std::string SetMealContentRecord(const Config& config, const Query& row) {
  // The widths add up to 2+5+9+9+4+1+2 = 32, Spec's width for this file. The set meal code is 2
  // bytes here, as in the set meals file, so the contents are matched to their meal by that code.
  return PadField(Code(config, kGroupSetMeals, row, "tc_handzr_code", "sku_code"), 2, 'L') +
         PadField(Code(config, kGroupDishes, row, "goods_zrcode", "goods_code"), 5, 'L') +
         PadField(DecimalText(row.Field("cnt")), 9, 'R') +
         PadField(DecimalText(row.Field("price")), 9, 'R') + PadField(row.Field("unit"), 4, 'L') +
         "1" + PadField(row.Field("Deptno"), 2, '0');
}

std::string RequestRecord(const Query& row) {
  // The request code is zero-filled to 3. A request without a code is written as 000, the no_code
  // form that CheckHandDataFile passes over.
  std::string name = CutName(row.Field("practice_item_name"), 16);
  return PadField(row.Field("handzr_code"), 3, '0') + PadField(name, 16, 'L') +
         PadField(PinyinInitials(name), 4, 'L');
}

std::string ReasonRecord(const Config& config, const char* group, size_t code_width,
                         const Query& row) {
  // code_width is 2 for return reasons and 3 for gift reasons. With the 20-byte name field this
  // gives the 22 and 23 bytes that Spec holds for these files.
  return PadField(Code(config, group, row, "handzr_code", "dictionary_code"), code_width, '0') +
         PadField(CutName(row.Field("dictionary_name"), 10), 20, 'L');
}

// Each case's widths must add up to the file's Spec width: categories 2+10=12, set meals 2+20=22,
// tables 4+10=14. The code widths must also match kCodeFields in the checks.
std::string Record(const Config& config, HandDataFile file, const Query& row) {
  switch (file) {
    case HandDataFile::kCategories:
      return PadField(Code(config, kGroupCategories, row, "handzr_code", "category_code"), 2, '0') +
             PadField(CutName(row.Field("category_name"), 10), 10, 'L');
    case HandDataFile::kDishes:
      return DishRecord(config, row);
    case HandDataFile::kSetMeals:
      return PadField(Code(config, kGroupSetMeals, row, "handzr_code", "sku_code"), 2, 'L') +
             PadField(CutName(row.Field("goods_name"), 20), 20, 'L');
    case HandDataFile::kSetMealContents:
      return SetMealContentRecord(config, row);
    case HandDataFile::kRequests:
      return RequestRecord(row);
    case HandDataFile::kTables:
      return PadField(Code(config, kGroupTables, row, "handzr_code", "table_code"), 4, 'L') +
             PadField(CutName(row.Field("table_name"), 10), 10, 'L');
    case HandDataFile::kReturnReasons:
      return ReasonRecord(config, kGroupReturnReasons, 2, row);
    case HandDataFile::kGiftReasons:
      return ReasonRecord(config, kGroupGiftReasons, 3, row);
  }
  return "";
}

}  // namespace

std::string HandDataFileName(HandDataFile file) {
  return exchange::DataFileName(Spec(file).content);
}

size_t HandDataRecordWidth(HandDataFile file) {
  return Spec(file).width;
}

std::vector<std::string> HandDataFileRecords(Database& db, const Config& config, HandDataFile file,
                                             const std::vector<std::string>& checked_categories) {
  Query query(db);
  query.Open(Statement(file, checked_categories));
  std::vector<std::string> records;
  // RowCount sizes the vector once; the loop then reads every row, from first to last, through the
  // same Query that Record reads.
  records.reserve(query.RowCount());
  for (; !query.Eof(); query.Next())
    records.push_back(BlankControlBytes(Record(config, file, query)));
  return records;
}

std::vector<std::string> DownloadCategoryNames(Database& db) {
  Query query(db);
  // These are the same filters as CategoriesSql but without the join to tbl_handzr_code. A
  // category that has no handheld code row is therefore offered here, although the categories file
  // leaves it out.
  query.Open(
      " select category_id,category_code,category_name from tbl_goods_category  where "
      "is_del=0 and is_active=1 and category_type=1 and category_level=3  order by "
      "category_code ");
  std::vector<std::string> names;
  for (; !query.Eof(); query.Next()) names.push_back(query.Field("category_name"));
  return names;
}

HandDataFilesResult WriteHandDataFiles(Database& db, const Config& config,
                                       const std::string& site_folder,
                                       const std::vector<std::string>& checked_categories,
                                       Logger& log) {
  HandDataFilesResult result;
  // The lambda stores and logs the message, then returns a copy of result. In that copy, ok is
  // still false and written lists the files finished before the failure.
  auto fail = [&](const std::string& name, const std::string& reason) {
    result.error = G("手持机数据文件") + exchange::ToGbk(name) + G("未写成：") + reason;
    log.WriteLog(Logger::kNormal, result.error);
    return result;
  };
  std::string folder_error;
  // The folder is prepared before any query runs. A folder failure therefore leaves every file
  // with its old contents.
  if (!exchange::PrepareExchangeFolder(site_folder, &folder_error))
    return fail(std::string(exchange::kExchangeFolder), exchange::ToGbk(folder_error));
  const std::string folder = exchange::ExchangeFolder(site_folder);
  for (HandDataFile file : kHandDataFiles) {
    const std::string name = HandDataFileName(file);
    std::vector<std::string> records;
    try {
      records = HandDataFileRecords(db, config, file, checked_categories);
    } catch (const DatabaseError& e) {
      // A failing statement stops the loop here, before its file is touched. The files already
      // written keep their new contents.
      return fail(name, e.what());
    }
    const std::string path = exchange::JoinPath(folder, name);
    if (!exchange::ReplaceFile(path, exchange::JoinLines(records), kDataFileMode))
      return fail(name, G("无法写入文件: ") + exchange::ToGbk(std::strerror(errno)));
    // The file is counted as written before it is checked. Warnings never stop the run; they only
    // travel back in result.
    result.written.push_back({file, path, records.size()});
    for (std::string& warning : CheckHandDataFile(config, file, records))
      result.warnings.push_back(std::move(warning));
  }
  // ok is set only after all eight files have been written.
  result.ok = true;
  return result;
}

}  // namespace gateway
