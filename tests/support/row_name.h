#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kestrava::testing {

// Names each row of a table-driven test after the row's own `name`.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace kestrava::testing
