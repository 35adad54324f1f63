/*
 * Derives the port choices and per-port handheld lists from Stations, and fills and reads a page's
 * port combo box, keeping each item's GBK name as its data.
 */
#include "driver/console/station_choice.h"

#include <QSignalBlocker>

#include "exchange/qt_text.h"

namespace driver {

std::vector<std::string> PortChoices(const Stations& stations) {
  std::vector<std::string> names;
  for (const auto& station : stations)
    if (names.empty() || names.back() != station.first) names.push_back(station.first);
  return names;
}

std::vector<std::string> HandheldsOf(const Stations& stations, const std::string& port) {
  std::vector<std::string> numbers;
  for (const auto& station : stations)
    if (station.first == port)
      numbers.insert(numbers.end(), station.second.begin(), station.second.end());
  return numbers;
}

void FillPortChoice(QComboBox* box, const Stations& stations) {
  // The blocker stops currentIndexChanged during the clear and refill, and it lifts when the
  // function returns.
  QSignalBlocker block(box);
  const QVariant chosen = box->currentData();
  box->clear();
  for (const std::string& name : PortChoices(stations))
    box->addItem(exchange::Utf(name), QByteArray::fromStdString(name));
  const int kept = chosen.isValid() ? box->findData(chosen) : -1;
  // The old port is kept if it is still listed; otherwise the first entry is chosen, or -1 when
  // the box is empty.
  box->setCurrentIndex(kept >= 0 ? kept : box->count() > 0 ? 0 : -1);
}

std::string ChosenPort(const QComboBox* box) {
  return box->currentData().toByteArray().toStdString();
}

}  // namespace driver
