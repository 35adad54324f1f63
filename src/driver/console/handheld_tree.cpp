/*
 * Shows a page's handhelds as children of one root item, each marked chosen or not, with a "全选"
 * box and a live count of the chosen ones. The chosen flag lives in each child's data under
 * kChosenRole, and the icon only mirrors it. Fill rebuilds the children, and clicks, ChooseAll and
 * Toggle flip the flags through SetChosen. Each of these paths ends in ShowCount, which recounts
 * through Chosen.
 */
#include "driver/console/handheld_tree.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "exchange/gbk.h"

namespace driver {
namespace {

// Sits one role above Qt::UserRole, where each child keeps its raw GBK number, so the two values
// never overwrite each other.
constexpr int kChosenRole = Qt::UserRole + 1;

// The two pictures of a child: an empty box and a ticked one.
QIcon ChoiceIcon(bool chosen) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x33, 0x55, 0x88), 1.5));
  painter.setBrush(chosen ? QColor(0xdd, 0xee, 0xff) : QColor(Qt::white));
  painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
  if (chosen) {
    painter.setPen(QPen(QColor(0x11, 0x88, 0x33), 2.2));
    painter.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4.5)}));
  }
  return QIcon(pixmap);
}

}  // namespace

HandheldTree::HandheldTree(QWidget* parent) : QWidget(parent) {
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  // The root is the only top-level item, and every handheld becomes its child, which is why clicks
  // and indices are checked against root_.
  root_ = new QTreeWidgetItem(tree_, {QString::fromUtf8("无线点菜机")});
  tree_->expandAll();
  all_ = new QCheckBox(QString::fromUtf8("全选"), this);
  count_ = new QLabel(this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(all_);
  bottom->addStretch();
  bottom->addWidget(count_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  layout->addLayout(bottom);
  connect(all_, &QCheckBox::clicked, this, [this](bool checked) { ChooseAll(checked); });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    // A click on the root itself has no parent equal to root_, so it chooses nothing.
    if (item->parent() == root_) Toggle(root_->indexOfChild(item));
  });
  ShowCount();
}

void HandheldTree::Fill(const std::vector<std::string>& numbers) {
  // takeChildren detaches the old children from the root and qDeleteAll frees them, so a second
  // Fill leaves no stale items.
  qDeleteAll(root_->takeChildren());
  for (const std::string& number : numbers) {
    auto* item = new QTreeWidgetItem(root_, {QString::fromStdString(exchange::ToUtf8(number))});
    // The display text is converted to UTF-8, but the raw GBK bytes are stored too, so Chosen
    // hands back exactly the numbers that were passed in.
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(number));
    SetChosen(item, false);
  }
  tree_->expandAll();
  // setChecked does not emit clicked, so clearing the box here does not loop back into ChooseAll.
  all_->setChecked(false);
  ShowCount();
}

std::vector<std::string> HandheldTree::Chosen() const {
  std::vector<std::string> chosen;
  for (int i = 0; i < root_->childCount(); ++i) {
    QTreeWidgetItem* item = root_->child(i);
    if (item->data(0, kChosenRole).toBool())
      chosen.push_back(item->data(0, Qt::UserRole).toByteArray().toStdString());
  }
  return chosen;
}

void HandheldTree::ChooseAll(bool chosen) {
  for (int i = 0; i < root_->childCount(); ++i) SetChosen(root_->child(i), chosen);
  all_->setChecked(chosen);
  ShowCount();
}

void HandheldTree::Toggle(int index) {
  // An index outside the children, such as -1 from indexOfChild, is ignored.
  if (index < 0 || index >= root_->childCount()) return;
  QTreeWidgetItem* item = root_->child(index);
  SetChosen(item, !item->data(0, kChosenRole).toBool());
  ShowCount();
}

void HandheldTree::SetChosen(QTreeWidgetItem* item, bool chosen) {
  item->setData(0, kChosenRole, chosen);
  item->setIcon(0, ChoiceIcon(chosen));
}

void HandheldTree::ShowCount() {
  // The count is recomputed from the flags each time: with 3 of 5 children chosen, the label reads
  // "已选 3 台".
  count_->setText(QString::fromUtf8("已选 %1 台").arg(Chosen().size()));
}

}  // namespace driver
