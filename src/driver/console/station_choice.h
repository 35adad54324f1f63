// The port choice of the test and download pages: the station ports in station order, a
// name left out when it equals the one before, and the handhelds of a chosen port.
#pragma once

#include <QComboBox>
#include <string>
#include <utility>
#include <vector>

namespace driver {

// Port names with the handheld numbers of each station line (GBK), as the window got them
// at start.
using Stations = std::vector<std::pair<std::string, std::vector<std::string>>>;

std::vector<std::string> PortChoices(const Stations& stations);
// Every handheld of the stations on `port`, in station order.
std::vector<std::string> HandheldsOf(const Stations& stations, const std::string& port);
// Fills a page's port choice with PortChoices (each item's data is the GBK name), without
// reporting the change. The port chosen before stays chosen when it is still offered;
// otherwise the first is.
void FillPortChoice(QComboBox* box, const Stations& stations);
// The GBK port name of the choice.
std::string ChosenPort(const QComboBox* box);

}  // namespace driver
