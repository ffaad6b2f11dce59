// Inputs the fuzz targets (tests/fuzz) found faults with, each kept as a case of the
// property that failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/channels/csv_text.hpp"

namespace {

using cps::CSVRow;

TEST(FuzzFindings, WrittenCSVRowsReadBackTheSame) {
  const std::vector<std::vector<CSVRow>> cases{
      {{""}},                    // from the file `""`: a row of one empty field, written as a blank line
      {{"a"}, {""}},             // the same row last after another
      {{""}, {""}, {"b", ""}},
  };
  for (const auto& rows : cases) {
    auto back = cps::parseCSV(cps::writeCSV(rows));
    ASSERT_TRUE(back) << cps::writeCSV(rows);
    EXPECT_EQ(*back, rows) << cps::writeCSV(rows);
  }
}

}  // namespace
