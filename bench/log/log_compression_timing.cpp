// Times the compression of one busy day of the gateway's log: yesterday's file, made of
// the lines the gateway writes for its requests (the request lines, the POS request and
// answer bodies with their dishes, the outcome), gzipped by the housekeeping pass.
//
//   bench_log_compression [MB [FOLDER]]     350 MB in $TMPDIR (or /tmp) by default
//
// Prints the raw and compressed sizes, the ratio and the time the pass took.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "exchange/gbk.h"
#include "gateway/core/log.h"
#include "gateway/core/log_compression.h"

namespace {

namespace fs = std::filesystem;
using exchange::G;

// One menu item behind the order lines; price is a whole number written as both salesPrice and
// goodsPayPrice.
struct Dish {
  const char* code;
  const char* name;
  const char* mnemonic;
  int price;
};

const Dish kDishes[] = {
    {"10201", "宫保鸡丁", "GBJD", 38},    {"10202", "鱼香肉丝", "YXRS", 32},
    {"10203", "清蒸鲈鱼", "QZLY", 88},    {"10204", "麻婆豆腐", "MPDF", 22},
    {"10205", "米饭", "MF", 2},           {"10301", "酸辣汤", "SLT", 18},
    {"10302", "干煸四季豆", "GBSJD", 26}, {"10401", "红烧肉", "HSR", 48},
};

// Builds a day's log one request at a time from a seeded mt19937, so the same date and seed always
// give the same text. Every character of randomness goes through Pick, so changing the order of
// any call changes the rest of the day.
class DayWriter {
 public:
  DayWriter(const std::string& date, unsigned seed) : date_(date), random_(seed) {}

  // One request's lines: a login or table query now and then, mostly orders.
  std::string Request() {
    // The stamp is taken once, so every line of a request carries the same time.
    stamp_ = Stamp();
    const unsigned handheld = Pick(240) + 1;
    const unsigned table = 1001 + Pick(120);
    std::string out;
    // Handhelds 1 to 240 map to slots 1 to 9: handheld 45 gives 45 / 30 + 1 = 2.
    const unsigned slot = handheld / 30 + 1;
    Line(out, "T" + std::to_string(slot) + "-BEGIN---");
    // On average one request in four is a table query; the rest are orders.
    if (Pick(4) == 0) {
      Line(out, "CX   " + Three(handheld));
      Line(out, std::to_string(table) + "                               0 " + Clock() + " A00" +
                    std::to_string(Pick(9) + 1) + " 04");
      Line(out, "T" + std::to_string(slot) + "-END---");
      Line(out, Header() + "\"tableCode\":\"" + std::to_string(table) + "\"}");
      Line(out, "{\"success\":true,\"msg\":\"" + G("查询成功") + "\",\"data\":{\"tableStatus\":" +
                    std::to_string(Pick(3)) + ",\"guestNum\":" + std::to_string(Pick(12)) +
                    ",\"amount\":\"" + std::to_string(Pick(900)) + ".00\"}}");
      Line(out, G("查询台位状态成功 台") + std::to_string(table));
    } else {
      // An order carries 3 to 9 dishes.
      const unsigned count = 3 + Pick(7);
      Line(out, G("正在上传菜品...要上传的菜品数:") + std::to_string(count));
      Line(out, "DC   " + Three(handheld));
      std::string body = Header() + "\"orderNo\":\"ORD" + Digits(12) + "\",\"userName\":\"" +
                         G("张三") + "\",\"billNo\":\"B" + Digits(4) +
                         "\",\"currentTime\":0,\"revision\":1,\"tableCode\":\"" +
                         std::to_string(table) + "\",\"detailList\":[";
      // Collects the order's dataIds as quoted, comma-separated strings, such as
      // "123456","654321", for the answer's detailIds array.
      std::string answer_ids;
      for (unsigned i = 0; i < count; ++i) {
        const Dish& dish = kDishes[Pick(std::size(kDishes))];
        const std::string data_id = Digits(6);
        Line(out, std::to_string(table) + "    " + dish.code + " " + std::to_string(Pick(3) + 1) +
                      "                    0 " + Clock() + " A001 04");
        Line(out, G("机") + Three(handheld) + G(" 台") + std::to_string(table) + G(" 号") +
                      dish.code + G(" 量1 流水号:") + data_id);
        // A comma before every detail except the first keeps the detailList array valid JSON.
        if (i > 0) body += ",";
        body += Detail(dish, data_id);
        answer_ids += (i > 0 ? ",\"" : "\"") + data_id + "\"";
      }
      body +=
          "],\"promotionList\":[],\"executeSource\":1,\"operateType\":\"create\",\"isFromPos\":1}";
      Line(out, "T" + std::to_string(slot) + "-END---");
      Line(out, body);
      Line(out, "{\"success\":true,\"msg\":\"" + G("下单成功") + "\",\"data\":{\"orderNo\":\"ORD" +
                    Digits(12) + "\",\"billNo\":\"B" + Digits(4) + "\",\"detailIds\":[" +
                    answer_ids + "],\"orderTotalAmount\":\"" + std::to_string(Pick(900)) +
                    ".00\"}}");
      Line(out, G("下单接口返回成功: "));
    }
    Line(out, "=========================");
    return out;
  }

 private:
  // Returns 0 to below - 1; below must not be 0.
  unsigned Pick(size_t below) { return static_cast<unsigned>(random_() % below); }
  std::string Digits(int n) {
    std::string digits;
    for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + Pick(10));
    return digits;
  }
  // Keeps the last three digits, zero-padded: 7 gives "007" and 1234 gives "234".
  static std::string Three(unsigned n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03u", n % 1000);
    return text;
  }
  // Hours fall between 11 and 13.
  std::string Clock() {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", 11 + Pick(3), Pick(60), Pick(60));
    return text;
  }
  std::string Stamp() { return date_ + " " + Clock() + "    "; }
  // Every line gets the request's stamp in front and ends in CR LF.
  void Line(std::string& out, const std::string& text) { out += stamp_ + text + "\r\n"; }
  // Leaves the JSON object open after a trailing comma; the caller appends the remaining fields
  // and the closing brace.
  std::string Header() {
    return "{\"reqHeader\":{\"identifyCode\":\"00:1A:2B:3C:4D:5E:HD\",\"ipAddress\":\"192.168.1."
           "20\",\"traceId\":\"e2219ba1-461a-3069-391c-05c5496b0351\",\"version\":\"V1.0."
           "20250415\",\"accessToken\":\"***\"},\"groupId\":\"88001\",\"orgId\":\"880011\","
           "\"clientType\":\"22\",\"actionBy\":\"A00" +
           std::to_string(Pick(9) + 1) + "\",";
  }
  // One detailList entry for a dish; everything except the code, names, mnemonic, price and dataId
  // is identical in every entry.
  static std::string Detail(const Dish& dish, const std::string& data_id) {
    const std::string price = std::to_string(dish.price);
    return "{\"imagePath\":\"/images/goods/" + std::string(dish.code) +
           ".jpg\",\"goodsAlias\":\"\",\"mnemonicCode\":\"" + dish.mnemonic +
           "\",\"goodsQty\":1,\"goodsCode\":\"" + dish.code + "\",\"goodsName\":\"" + G(dish.name) +
           "\",\"saleUnit\":\"" + G("份") + "\",\"salesPrice\":" + price +
           ",\"goodsPayPrice\":" + price + ",\"dataId\":\"" + data_id +
           "\",\"standardNum\":1,\"relationDataId\":\"\",\"offlineCategoryId\":\"1002\","
           "\"offlineCategoryName\":\"" +
           G("热菜") + "\",\"categoryId\":\"1002\",\"categoryName\":\"" + G("热菜") +
           "\",\"incomeSubjectId\":\"62\",\"incomeSubjectName\":\"" + G("热菜收入") +
           "\",\"skuCode\":\"SKU" + dish.code +
           "\",\"goodsType\":2,\"salesTaxRate\":0.06,\"isActive\":1,\"isDel\":0,"
           "\"isDiscount\":1,\"isRefundGoods\":0,\"isGift\":0,\"isModifyPrice\":0,\"ldStatus\":0,"
           "\"modifyPriceReason\":\"\",\"giveGoodsReason\":\"\",\"refundGoodsReason\":\"\","
           "\"supplyGoodsType\":2,\"isPacking\":0,\"practiceJson\":[],\"makeStatus\":0}";
  }

  std::string date_;
  std::mt19937 random_;
  std::string stamp_;
};

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 350;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp");
  const fs::path folder = base / ("log-compression-" + std::to_string(::getpid()));
  const fs::path log = folder / "Log";
  fs::create_directories(log);

  const auto now = std::chrono::system_clock::now();
  // The day is dated yesterday, and the pass is given today's date; the success check below
  // expects this file to be the one it compresses.
  const std::string yesterday = gateway::DateText(now - std::chrono::hours(24));
  const fs::path raw = log / ("ErrorLog" + yesterday + ".TXT");
  uint64_t requests = 0;
  {
    // The fixed seed makes every run write the same day.
    DayWriter day(yesterday, 2025);
    std::ofstream out(raw, std::ios::binary);
    const uint64_t target = static_cast<uint64_t>(megabytes) * 1024 * 1024;
    // The loop stops only after the request that reaches the target, so the file ends slightly
    // past it; requests counts every block written.
    for (uint64_t size = 0; size < target; ++requests) {
      const std::string request = day.Request();
      out << request;
      size += request.size();
    }
  }
  const uint64_t raw_bytes = fs::file_size(raw);
  ::sync();  // the pass is timed, not the writing back of the day just made

  const std::atomic<bool> go_on{false};
  const auto start = std::chrono::steady_clock::now();
  const gateway::CompressionOutcome outcome =
      gateway::CompressOldLogs(log.string(), gateway::DateText(now), go_on);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const fs::path packed = log / ("ErrorLog" + yesterday + ".TXT.gz");
  // Success needs exactly one file compressed, the .gz present and the raw file gone.
  const bool ok = outcome.compressed == 1 && fs::exists(packed) && !fs::exists(raw);
  // When the pass failed, the size stays 0 rather than calling file_size on a file that may not
  // exist, which would throw.
  const uint64_t packed_bytes = ok ? fs::file_size(packed) : 0;
  std::printf("raw day       %.1f MB, %llu requests, %.0f bytes each\n", raw_bytes / 1048576.0,
              static_cast<unsigned long long>(requests),
              static_cast<double>(raw_bytes) / static_cast<double>(requests));
  if (ok) {
    // For example, a 350 MB day packed to 35 MB prints ratio 10.0 : 1 and 10.0 % of the raw size.
    std::printf("compressed    %.1f MB (ratio %.1f : 1, %.1f %% of the raw size)\n",
                packed_bytes / 1048576.0, static_cast<double>(raw_bytes) / packed_bytes,
                100.0 * packed_bytes / raw_bytes);
    std::printf("pass          %.2f s (%.0f MB/s of raw log)\n", seconds,
                raw_bytes / 1048576.0 / seconds);
  } else {
    std::printf("the pass did not compress the day: %s\n",
                exchange::ToUtf8(outcome.failure).c_str());
  }
  // The folder is removed whatever the outcome, unlike the download benchmark, which keeps its
  // folder on failure.
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
