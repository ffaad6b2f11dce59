#pragma once

// Rows of the maker's channel CSV layout and a radio's channel memory to plan and
// export them against.

#include <cstdint>
#include <map>
#include <string>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/le_view.hpp"

namespace channel_csv_fixture {

using cps::Bytes;
using cps::CSVRow;

inline const CSVRow kExportHeader{"序号",     "名称",     "接收频率[MHZ]", "发射频率[MHZ]", "亚音编码类型", "亚音编码",
                                  "亚音解码类型", "亚音解码", "带宽",          "功率",          "繁忙禁发",     "扫描列表",
                                  "Demode",   "倒频",     "静噪",          "加密",          "信令解码",     "PTTID",
                                  "信令系统", "信标源",   "APRS PTT控制",  "APRS发射信道"};

// A plain 145.5 MHz channel row for slot k.
inline CSVRow goodRow(int k, const std::string& name = "CH") {
  return {std::to_string(k), name, "145.50000", "145.50000", "Null", "", "Null", "", "25K", "HighPower", "OFF",
          "Null", "FM", "OFF", "1", "OFF", "OFF", "OFF", "DTMF", "OFF", "Null", "Current Channel"};
}

inline CSVRow with(CSVRow row, const std::map<std::size_t, std::string>& cells) {
  for (const auto& [column, value] : cells) row[column] = value;
  return row;
}

inline Bytes record(std::uint64_t hz, const std::string& name) {
  cps::ChannelEdit edit = cps::NewChannelTemplate();
  edit.FrequencyHz = hz;
  edit.Name = name;
  return cps::applyChannelFields(Bytes(64, 0), nullptr, edit).value();
}

// The record area and attribute table of a radio.
struct Memory {
  Bytes records = Bytes(999 * 64, 0xFF);
  Bytes attributes = Bytes(1024, 0xFF);

  Memory& put(int slot, const Bytes& bytes, std::uint8_t attribute) {
    std::ranges::copy(bytes, records.begin() + (slot - 1) * 64);
    attributes[slot - 1] = attribute;
    return *this;
  }
  Memory& channel(int slot, std::uint64_t hz = 145500000, std::uint8_t attribute = 0x02) {
    return put(slot, record(hz, "CH"), attribute);
  }
  cps::LeView recordOf(int slot) { return cps::LeView(std::span(records).subspan((slot - 1) * 64, 64)); }
};

}  // namespace channel_csv_fixture
