/*
 * Checks that a node stays taken while its claim object lives, and that callers can tell a full
 * board from an unusable folder. Both give an empty optional from claim_node; only the second
 * fills in the error text. The fixture gives each test a scratch folder of its own.
 */
#include "board/node_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace board {
namespace {

class NodeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/karov-nodes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(NodeManagerTest, TakesTheLowestFreeNodeUntilAllAreBusy) {
  std::string error;
  const std::string nodes = dir_ + "/a/b";  // made as needed
  auto first = claim_node(nodes, 2, &error);
  auto second = claim_node(nodes, 2, &error);
  ASSERT_TRUE(first && second) << error;
  EXPECT_EQ(first->node(), 1);
  EXPECT_EQ(second->node(), 2);
  EXPECT_EQ(second->folder(), nodes + "/node2");
  struct stat st {};
  EXPECT_EQ(::stat(second->folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(claim_node(nodes, 2, &error), std::nullopt);
  EXPECT_EQ(error, "");  // busy, not broken
  EXPECT_FALSE(node_free(nodes, 2, &error));
  // Destroying the claim is what frees node 1, so `first` must stay alive through the busy checks
  // above.
  first.reset();
  EXPECT_TRUE(node_free(nodes, 2, &error));  // asking takes nothing
  auto again = claim_node(nodes, 2, &error);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->node(), 1);
}

TEST_F(NodeManagerTest, AFileInTheWayIsAnError) {
  const std::string file = dir_ + "/file";
  // With a plain file at that path, no node folder can be made under it.
  ASSERT_TRUE(std::fopen(file.c_str(), "w"));
  std::string error;
  EXPECT_EQ(claim_node(file, 2, &error), std::nullopt);
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace board
