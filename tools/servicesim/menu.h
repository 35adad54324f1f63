// What a handheld knows of the restaurant: the data files the gateway writes for the
// download (TXT/*表.TXT in the program folder), read as a handheld stores them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace servicesim {

struct Dish {
  std::string code;      // the code a waiter keys (5 bytes at most)
  std::string category;  // category code (2)
  std::string name;      // UTF-8
};

struct SetMealItem {
  std::string dish;  // dish code
  int quantity = 1;
};

struct SetMeal {
  std::string code;  // 2 bytes
  std::string name;  // UTF-8
  std::vector<SetMealItem> items;
};

struct Menu {
  std::vector<Dish> dishes;
  std::vector<SetMeal> set_meals;                 // only those with contents
  std::vector<std::string> requests;              // customer request codes (3 digits)
  std::vector<std::string> tables;                // table codes (4)
  std::vector<std::string> return_reasons;        // codes (2)
  std::vector<std::string> categories;            // codes (2)
  std::map<std::string, std::string> dish_names;  // code -> UTF-8 name
};

// Reads the data files of the program folder; false with the reason when one is missing
// or holds no dish or table.
bool ReadMenu(const std::string& site_folder, Menu* menu, std::string* error);

}  // namespace servicesim
