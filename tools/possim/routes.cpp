// The paths of the POS operations and whether each needs an access token.
#include "operations.h"

namespace possim {

const std::vector<Route>& Routes() {
  static const std::vector<Route> kRoutes = {
      {"device/register", false, Register},
      {"shiftDaily/queryDateAndShift", false, QueryDateAndShift},
      {"login", false, Login},
      {"table/tableOperate", true, TableOperate},
      {"table/editAfterOpen", true, EditAfterOpen},
      {"print/billTicket", true, BillTicket},
      {"order/refundGoods", true, RefundGoods},
      {"order/modifyGoodsQty", true, ModifyGoodsQty},
      {"order/batchUrge", true, BatchUrge},
      {"order/batchServe", true, BatchServe},
      {"order/cjcdCreate", true, CjcdCreate},
  };
  return kRoutes;
}

}  // namespace possim
