// What the mapping page shows per group: the tab caption, the captions of the single-change
// dialog, the label of the batch dialogs' captions and the batch choices with the editor
// operation each stands for.
#pragma once

#include <vector>

#include "gateway/mapping/map_editor.h"

namespace gateway {

struct SourceChoice {
  const char* caption;
  CodeSource source;
};

struct BasisChoice {
  const char* caption;
  ClearBasis basis;
};

struct MapTab {
  const char* type;          // group type
  const char* caption;       // tab caption
  const char* code_caption;  // single change: the old code's caption
  const char* name_caption;  // single change: the old name's caption
  const char* batch_label;   // "<label>-->批量生成映射编码"
  std::vector<SourceChoice> sources;
  std::vector<BasisChoice> bases;
};

// The seven tabs in page order: 菜品, 套餐, 菜品类别, 台位, 客户要求, 退菜理由, 赠菜理由.
const std::vector<MapTab>& MapTabs();

}  // namespace gateway
