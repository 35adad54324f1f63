// The gateway's command processing as the service sets it up (the gateway's tables, the POS
// identity, the POS client and CommandProcessor) against the real database and a POS
// substitute of the test's own, for tests of the handheld commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gateway/commands/command_processor.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_context.h"
#include "possim/possim_fixture.h"
#include "support/recording_pane.h"

namespace gateway {

class GatewayOnPossimTest : public possim_test::PossimTest {
 protected:
  using Lines = std::vector<std::string>;

  void SetUp() override;

  // Runs a request (UTF-8 lines) and returns the reply lines in UTF-8; `handled` gets what
  // CommandProcessor::Process returned.
  Lines Run(const Lines& request, bool* handled = nullptr);
  // True when the log shows `line` (UTF-8) since the last Run.
  bool Logged(const std::string& line) const;

  Config config_;
  Identity identity_;
  PosInfo pos_info_;
  BusinessDay day_;
  testing_support::RecordingPane pane_;
  Logger log_{::testing::TempDir() + "/gateway-commands-log", &pane_};
  Database gateway_db_;
  std::unique_ptr<PosContext> pos_;
  std::unique_ptr<CommandContext> context_;
  std::unique_ptr<CommandProcessor> processor_;
};

}  // namespace gateway
