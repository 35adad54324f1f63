/*
 * Runs the gateway's command processor on GBK lines against the test database and the POS
 * substitute. SetUp builds the pieces in order, each from the earlier ones: database and schema,
 * POS info and identity, then a PosContext whose transport posts to the substitute's port, then
 * the CommandContext and CommandProcessor over it. Run clears the recorded log, so Logged sees
 * only that run's lines.
 */
#include "integration/commands/gateway_on_possim.h"

#include <algorithm>

#include "exchange/gbk.h"
#include "gateway/core/schema.h"
#include "gateway/posapi/pos_transport.h"

namespace gateway {

void GatewayOnPossimTest::SetUp() {
  PossimTest::SetUp();
  ASSERT_TRUE(ConnectLocalDb(gateway_db_, config_)) << gateway_db_.last_error();
  EnsureSchema(gateway_db_);  // the gateway's own tables, as at start-up
  pos_info_ = LoadPosInfo(gateway_db_);
  identity_ = DeriveIdentity(::testing::TempDir());
  int port = possim_->port();
  // The port is copied into the transport lambda, so the lambda does not read possim_ when it is
  // called.
  pos_ = std::make_unique<PosContext>(
      PosContext{config_, identity_, pos_info_, day_, log_, gateway_db_,
                 [port](const std::string& path, const std::string& body) {
                   return PostPosJson(PosUrl("127.0.0.1", path, port), body);
                 }});
  context_ =
      std::make_unique<CommandContext>(CommandContext{log_, config_, gateway_db_, pos_.get()});
  processor_ = std::make_unique<CommandProcessor>(*context_);
}

GatewayOnPossimTest::Lines GatewayOnPossimTest::Run(const Lines& request, bool* handled) {
  exchange::Lines lines;
  for (const auto& line : request) lines.push_back(exchange::ToGbk(line));
  pane_.lines.clear();
  // Process leaves its reply in `lines`, so the reply is read back from the same vector.
  bool ok = processor_->Process(lines);
  if (handled != nullptr) *handled = ok;
  Lines reply;
  for (const auto& line : lines) reply.push_back(exchange::ToUtf8(line));
  return reply;
}

bool GatewayOnPossimTest::Logged(const std::string& line) const {
  return std::find(pane_.lines.begin(), pane_.lines.end(), line) != pane_.lines.end();
}

}  // namespace gateway
