// What an operator must hear about a handheld data file before it reaches the handhelds:
// codes that several items share, and more records than a download can carry. The files
// are written all the same; the warnings say what to change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/mapping/data_files.h"

namespace gateway {

struct Config;

struct SharedCode {
  std::string code;  // GBK: the code field as written, without the spaces that fill it
  size_t items;      // how many records carry it, at least 2
};

// The codes that two or more `records` carry in their first `width` bytes, in the order
// they first appear. A waiter keys an item by its code, so the handhelds cannot tell such
// items apart; POS codes cut to the field width collide easily (SKU100 and SKU101 both
// become SKU10 in the 5-byte dish code). A field of spaces only (an item without a code) and
// the field `no_code` (the written form of an empty code, such as "000") are passed over.
std::vector<SharedCode> FindSharedCodes(const std::vector<std::string>& records, size_t width,
                                        std::string_view no_code = {});

// The warnings (GBK, one line each) about `records`, the records of `file` as written with
// `config`: the codes that items of the categories, dishes, set meals, customer requests
// (other than 000, a request without a code), tables or return reasons share, with their
// counts and the way out (the group's code switch, then codes to generate, or distinct
// codes); and a file the driver downloads that holds more than kMaxDataFileRecords
// records.
std::vector<std::string> CheckHandDataFile(const Config& config, HandDataFile file,
                                           const std::vector<std::string>& records);

}  // namespace gateway
