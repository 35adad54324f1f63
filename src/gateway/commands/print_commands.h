// Handlers of the print commands: the site's default ticket (DXFD) and the pre-bill (DJZD).
#pragma once

namespace gateway {

class CommandRequest;

bool RunPrintDefaultTicket(CommandRequest& request);
bool RunPrintPreBill(CommandRequest& request);

}  // namespace gateway
