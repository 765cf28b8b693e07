#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kestrava::testing {

// A row of a table-driven test, named by its first member: gtest prints the row, and names its
// test, by that name alone.
template <class Row>
struct NamedRow {
  const char* name;
  friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

// Names each row of a table-driven test after the row's own `name`.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace kestrava::testing
