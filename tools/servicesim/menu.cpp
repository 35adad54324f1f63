/*
 * Reads the restaurant data files that a handheld loads, in a fixed sequence: dishes, set meals,
 * set-meal contents, customer requests, tables, return reasons and categories. Each record is cut
 * by fixed byte columns, and names are converted from GBK to UTF-8. The first file that cannot be
 * read stops the read with its path in *error, leaving what was already added in *menu. A menu
 * without dishes or tables is refused at the end.
 */
#include "menu.h"

#include "exchange/columns.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace servicesim {
namespace {

// Bytes `from` (0-based) .. from+width of a GBK record, trimmed.
std::string Cut(const std::string& record, size_t from, size_t width) {
  // substr caps the width at the end of the record, so a short record yields only its remaining
  // bytes. A 10-byte record cut at (7, 20) gives bytes 7–9.
  if (from >= record.size()) return "";
  return exchange::Trim(record.substr(from, width));
}

// Builds the path from the exchange folder of the program folder and the data file name for the
// content label, then reads it line by line.
bool ReadData(const std::string& folder, const char* content, exchange::Lines* lines,
              std::string* error) {
  const std::string path =
      exchange::JoinPath(exchange::ExchangeFolder(folder), exchange::DataFileName(content));
  if (exchange::ReadLines(path, *lines)) return true;
  *error = "cannot read " + path;
  return false;
}

}  // namespace

bool ReadMenu(const std::string& folder, Menu* menu, std::string* error) {
  exchange::Lines lines;
  if (!ReadData(folder, "菜品", &lines, error)) return false;
  for (const std::string& record : lines) {
    // Columns: code at bytes 0–4, category at 5–6, name at 7–26. Only the name is converted to
    // UTF-8.
    Dish dish{Cut(record, 0, 5), Cut(record, 5, 2), exchange::ToUtf8(Cut(record, 7, 20))};
    if (dish.code.empty()) continue;
    // For a repeated dish code, dish_names keeps the last name while dishes keeps every record.
    menu->dish_names[dish.code] = dish.name;
    menu->dishes.push_back(std::move(dish));
  }
  if (!ReadData(folder, "菜品套餐", &lines, error)) return false;
  std::map<std::string, SetMeal> set_meals;
  std::vector<std::string> order;
  for (const std::string& record : lines) {
    std::string code = Cut(record, 0, 2);
    // The first record of a set-meal code wins; `order` keeps the file's order, which the std::map
    // alone would lose.
    if (code.empty() || set_meals.count(code)) continue;
    set_meals[code] = SetMeal{code, exchange::ToUtf8(Cut(record, 2, 20)), {}};
    order.push_back(code);
  }
  if (!ReadData(folder, "菜品套餐内容", &lines, error)) return false;
  for (const std::string& record : lines) {
    auto it = set_meals.find(Cut(record, 0, 2));
    if (it == set_meals.end()) continue;
    // Contents records hold the set-meal code at 0–1, the dish at 2–6 and the quantity at 7–15. A
    // missing, zero or unparsable quantity counts as 1.
    int quantity = std::atoi(Cut(record, 7, 9).c_str());
    it->second.items.push_back(SetMealItem{Cut(record, 2, 5), quantity > 0 ? quantity : 1});
  }
  // Only set meals that received at least one item are kept, in the order of the set-meal file.
  for (const std::string& code : order)
    if (!set_meals[code].items.empty()) menu->set_meals.push_back(set_meals[code]);
  if (!ReadData(folder, "客户要求", &lines, error)) return false;
  for (const std::string& record : lines)
    if (std::string code = Cut(record, 0, 3); !code.empty()) menu->requests.push_back(code);
  if (!ReadData(folder, "包房名称", &lines, error)) return false;
  for (const std::string& record : lines)
    if (std::string code = Cut(record, 0, 4); !code.empty()) menu->tables.push_back(code);
  if (!ReadData(folder, "退菜理由", &lines, error)) return false;
  for (const std::string& record : lines)
    if (std::string code = Cut(record, 0, 2); !code.empty()) menu->return_reasons.push_back(code);
  if (!ReadData(folder, "菜品类别", &lines, error)) return false;
  for (const std::string& record : lines)
    if (std::string code = Cut(record, 0, 2); !code.empty()) menu->categories.push_back(code);
  // The check runs after all files have been read, so a missing file is reported ahead of an empty
  // menu.
  if (menu->dishes.empty() || menu->tables.empty()) {
    *error = "the data files of " + folder + " hold no dish or no table";
    return false;
  }
  return true;
}

}  // namespace servicesim
