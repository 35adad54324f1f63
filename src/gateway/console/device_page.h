// The console's page "基站手持机设置": the tabs "基站设置" and "手持机设置", each a grid of
// its view with "新 增", "修 改" and "删 除", and the button that writes the two device
// files for the radio driver.
#pragma once

#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "gateway/console/view_grid.h"
#include "gateway/mapping/device_registry.h"

namespace gateway {

class GatewayService;
class OperatorMessages;

class DevicePage : public QWidget {
 public:
  DevicePage(GatewayService& gateway, OperatorMessages& messages, QWidget* parent = nullptr);

  // The page is selected: the base stations are shown, read afresh.
  void Open();

  QTabWidget* tabs() const { return tabs_; }
  ViewGrid* grid(DeviceKind kind) const { return Side(kind).grid; }
  QPushButton* add_button(DeviceKind kind) const { return Side(kind).add; }
  QPushButton* change_button(DeviceKind kind) const { return Side(kind).change; }
  QPushButton* delete_button(DeviceKind kind) const { return Side(kind).remove; }
  QPushButton* files_button() const { return files_; }

 private:
  struct Tab {
    ViewGrid* grid = nullptr;
    QPushButton* add = nullptr;
    QPushButton* change = nullptr;
    QPushButton* remove = nullptr;
  };
  const Tab& Side(DeviceKind kind) const {
    return kind == DeviceKind::kBaseStation ? stations_ : handhelds_;
  }
  QWidget* BuildTab(DeviceKind kind, Tab& tab);
  // Reads the kind's view into its grid; a failure is shown and leaves the grid empty.
  void Reopen(DeviceKind kind);
  void AddClicked(DeviceKind kind);
  void ChangeClicked(DeviceKind kind);
  void DeleteClicked(DeviceKind kind);
  void FilesClicked();

  GatewayService& gateway_;
  OperatorMessages& messages_;
  QTabWidget* tabs_;
  Tab stations_;
  Tab handhelds_;
  QPushButton* files_;
};

}  // namespace gateway
