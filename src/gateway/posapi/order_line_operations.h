// Operations on the lines of an open order: return a dish, set a line's quantity (the
// weight confirmation), urge lines and mark lines as served.
#pragma once

#include <string>

#include "gateway/posapi/pos_context.h"

namespace gateway {

// `table` and `dish` (as keyed) only name them in the log lines.
PosResult RefundGoods(PosContext& context, const std::string& table, const std::string& bill_no,
                      double quantity, const std::string& reason, const std::string& account_code,
                      const std::string& token, const std::string& dish, const std::string& sku_id);

PosResult ModifyGoodsQty(PosContext& context, const std::string& table, const std::string& bill_no,
                         double quantity, const std::string& token, const std::string& dish,
                         const std::string& detail_id);

// `detail_ids` is the id list text the command formed ("\"1\",\"2\""), placed between [ ].
PosResult BatchUrge(PosContext& context, const std::string& table, const std::string& table_id,
                    const std::string& detail_ids, const std::string& account_code,
                    const std::string& token, const std::string& order_no);
PosResult BatchServe(PosContext& context, const std::string& table, const std::string& table_id,
                     const std::string& detail_ids, const std::string& account_code,
                     const std::string& token, const std::string& order_no);

}  // namespace gateway
