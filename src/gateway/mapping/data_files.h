// The handheld data files: the menu and the pick lists (categories, dishes, set meals and
// their contents, customer requests, tables, return and gift reasons) as fixed-width GBK
// records in TXT/ of the site folder, which the radio driver downloads into the
// handhelds. The record layouts are the contract with the driver and the handhelds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gateway {

class Database;
class Logger;
struct Config;

// The eight files in the order they are written.
enum class HandDataFile {
  kCategories,       // 菜品类别表.TXT, 12-byte records
  kDishes,           // 菜品表.TXT, 100
  kSetMeals,         // 菜品套餐表.TXT, 22
  kSetMealContents,  // 菜品套餐内容表.TXT, 32
  kRequests,         // 客户要求表.TXT, 23
  kTables,           // 包房名称表.TXT, 14
  kReturnReasons,    // 退菜理由表.TXT, 22
  kGiftReasons,      // 赠菜理由表.TXT, 23
};
inline constexpr HandDataFile kHandDataFiles[] = {
    HandDataFile::kCategories,      HandDataFile::kDishes,     HandDataFile::kSetMeals,
    HandDataFile::kSetMealContents, HandDataFile::kRequests,   HandDataFile::kTables,
    HandDataFile::kReturnReasons,   HandDataFile::kGiftReasons};

// The file's name in TXT/ ("菜品表.TXT", UTF-8).
std::string HandDataFileName(HandDataFile file);
// Bytes of each of the file's records (without CR LF).
size_t HandDataRecordWidth(HandDataFile file);

// The file's records (GBK, without line ends) from the local database, with the codes the
// configuration's switches choose; every control byte a value holds is a space, so a
// record is one line of the file's width. `checked_categories` (GBK category names) limits the
// dishes file to dishes of those categories; empty means every dish. Throws DatabaseError
// when the file's statement fails.
std::vector<std::string> HandDataFileRecords(Database& db, const Config& config, HandDataFile file,
                                             const std::vector<std::string>& checked_categories);

// The names (GBK) of the categories the console offers for a download by category: the
// active dish categories of the lowest level, by category code. Throws DatabaseError.
std::vector<std::string> DownloadCategoryNames(Database& db);

struct HandDataFileCount {
  HandDataFile file;
  std::string path;  // where it was written
  size_t records;
};

struct HandDataFilesResult {
  bool ok = false;
  std::vector<HandDataFileCount> written;  // the files written, in order
  std::string error;                       // GBK: which file failed and why; empty when ok
  // GBK, one line each: what the handhelds cannot work with in the files written (shared
  // codes, more records than a download carries; CheckHandDataFile). Not logged here.
  std::vector<std::string> warnings;
};

// Writes the eight files in order into TXT/ of `site_folder` (created private to this
// user when missing). Each file is written to a temporary file beside it and renamed over
// the old one, so the driver reads either the old or the new file, never half of one. The
// first failure (a statement, TXT/ or a file that cannot be written) stops the run: the
// files before it are new, the ones after it keep their old contents. A failure is logged
// and returned; the caller must then not tell the driver to download. Runs on the
// gateway's thread (it uses the database connection).
HandDataFilesResult WriteHandDataFiles(Database& db, const Config& config,
                                       const std::string& site_folder,
                                       const std::vector<std::string>& checked_categories,
                                       Logger& log);

}  // namespace gateway
