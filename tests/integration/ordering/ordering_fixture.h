// What the ordering tests share: the gateway's side (database connection, POS context,
// command processor) against the real possim and the private MariaDB, with the demo
// restaurant's mapping codes, customer-request codes and a logged-in handheld 001 put in
// place for each test and everything put back after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/text_lines.h"
#include "gateway/commands/command_request.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/order_creation.h"
#include "integration/possim/possim_fixture.h"

namespace ordering_test {

using possim_test::Json;

// The handheld's access token, known to possim for the whole test.
inline constexpr const char* kToken = "ordering-token-0001";
// The open order of table 1003 in the demo.
inline constexpr const char* kOrder1003 = "ORD202612130001";

// One record of a DC request as the radio driver writes it (GBK), from UTF-8 fields:
// table 1-7, dish 9-13, quantity 15-18, customer requests 20-31, set meal 33-34, make flag
// 36, time 38-45, waiter 47-50, guests 52-53.
std::string Record(const std::string& table, const std::string& dish,
                   const std::string& quantity = "", const std::string& requests = "",
                   const std::string& set_meal = "", const std::string& make = "0",
                   const std::string& time = "09:05:07", const std::string& guests = "04");

// Collects every log line (GBK text as written).
class CapturePane : public gateway::LogPane {
 public:
  bool IsEmpty() const override { return lines_.empty(); }
  void AddLine(const std::string& line) override { lines_.push_back(line); }
  // Lines (UTF-8) that contain `utf8_text`.
  std::vector<std::string> Matching(const std::string& utf8_text) const;
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

class OrderingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "DC   001" followed by the records.
  static exchange::Lines Request(const std::vector<std::string>& records);
  // cjcdCreate for table 1003 (or `table`) with the handheld's account.
  gateway::OrderCreationResult Create(const exchange::Lines& lines,
                                      const std::string& table = "1003");
  // The request lines through the command processor; the reply lines in UTF-8.
  std::vector<std::string> Process(exchange::Lines lines, bool* handled = nullptr);

  // The bodies possim received on `path` (below /vantry/), oldest first.
  std::vector<Json> Received(const std::string& path);
  // The raw body of the last cjcdCreate possim received; "" when none.
  std::string LastCreateBody();

  // A statement on the POS side (UTF-8), committed at once.
  void PosExec(const std::string& sql) { pos_db_->Exec(sql); }
  std::string PosValue(const std::string& sql) { return pos_db_->Value(sql); }

  std::unique_ptr<possim_test::TestDb> pos_db_;
  std::unique_ptr<possim_test::Possim> possim_;
  gateway::Config config_;
  gateway::Identity identity_;
  gateway::PosInfo pos_info_;
  gateway::BusinessDay day_;
  CapturePane pane_;
  std::unique_ptr<gateway::Logger> log_;
  gateway::Database db_;
  std::unique_ptr<gateway::PosContext> pos_;
};

// Detail entries of a cjcdCreate body by kind.
std::vector<Json> DishEntries(const Json& body);
std::vector<Json> SetMealEntries(const Json& body);

}  // namespace ordering_test
