// What the path tests share: the runtime started around each test, and
// paths made from text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fundo/paths/PathRef.h"
#include "fundo/startup/ServiceRegistry.h"

class PathRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FundoStartServices(), 0); }
  void TearDown() override { EXPECT_EQ(FundoStopServices(), 0); }
};

// The components of a path, "up" for an up-level one.
inline std::vector<std::string> Components(PathRef const &path) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < path.Depth(); ++i) {
    std::string name;
    EXPECT_EQ(path.GetComponent(i, &name), mgNoErr);
    out.push_back(name.empty() ? "up" : name);
  }
  return out;
}

inline int32_t RootOf(PathRef const &path) {
  int32_t root = -1;
  path.RootIndex(&root);
  return root;
}
