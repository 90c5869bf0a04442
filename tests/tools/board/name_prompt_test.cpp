#include "board/name_prompt.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace board {
namespace {

TEST(NamePromptTest, NormalizesOrRefusesNames) {
  struct Case {
    const char* typed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"john smith", "JOHN SMITH"},
      {"  Ada   de  Vries ", "ADA DE VRIES"},
      {"../x; rm -rf y", "../X; RM -RF Y"},  // only ever data
      {"Cher", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abcdefghijkl mnopqrstuvwxy", std::nullopt},  // 26 characters
      {"abcdefghijkl mnopqrstuvwx", "ABCDEFGHIJKL MNOPQRSTUVWX"},
      {"john\tsmith x", std::nullopt},
      {"john smith\r\nx", std::nullopt},
      {"j\xc3\xb6rg smith", std::nullopt},       // box drawing is no letter
      {"\x82t\x82 d\x83u", "\x90T\x90 D\x83U"},  // "été dâu": capitals where there are any
      {"\xe1\x9f \xe5", "\xe1\x9f \xe4"},        // ß, ƒ and σ
      {"ada \xc9\xcd\xbb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_caller_name(c.typed), c.want) << c.typed;
}

// Feeds keys to an editor; returns the echo, and the text once Enter came.
std::pair<std::string, std::optional<std::string>> edit(
    const std::string& keys, size_t limit = 25, CallerCharset charset = CallerCharset::kCp437) {
  LineEditor editor(limit, charset);
  std::string echo;
  for (char k : keys) {
    if (editor.feed(static_cast<uint8_t>(k), echo)) return {echo, editor.text()};
  }
  return {echo, std::nullopt};
}

TEST(NamePromptTest, LineEditorKeys) {
  struct Case {
    std::string keys;
    std::string echo;
    std::optional<std::string> text;
    size_t limit = 25;
    CallerCharset charset = CallerCharset::kCp437;
  };
  constexpr CallerCharset kUtf8 = CallerCharset::kUtf8;
  const Case cases[] = {
      {"ab\r", "ab", "ab"},
      {"ab\n", "ab", "ab"},
      {"abc\b\x7f"
       "d\r",
       "abc\b \b\b \bd", "ad"},
      {"\bx\r", "x", "x"},                     // nothing to erase
      {"a\x1b[Ab\x1b[1;5Cc\r", "abc", "abc"},  // cursor keys dropped
      {"a\x01\x1a\tb\r", "ab", "ab"},          // control bytes dropped
      {"abcd\r", "abc\a", "abc", 3},           // a bell past the limit
      {"ab", "ab", std::nullopt},
      // Letters beyond ASCII: a code page 437 terminal sends their bytes, a
      // UTF-8 one their sequences; either way they are kept in code page 437
      // and echoed as typed. What the code page cannot hold rings the bell.
      {"\x82t\x82\r", "\x82t\x82", "\x82t\x82"},
      {"a\xcd\xb0"
       "b\r",
       "a\a\ab", "ab"},
      {"\xc3\xa9t\xc3\xa9\r", "\xc3\xa9t\xc3\xa9", "\x82t\x82", 25, kUtf8},
      {"\xc5\x82\xe2\x95\x90x\r", "\a\ax", "x", 25, kUtf8},  // ł and a box's edge
      {"\xc3"
       "a\xa9\xc3\xc3\xb6\r",
       "a\xc3\xb6", "a\x94", 25, kUtf8},  // broken sequences dropped
      {"\xc3\xa9\b\xc3\xa9\xc3\xa9\r", "\xc3\xa9\b \b\xc3\xa9\a", "\x82", 1, kUtf8},
  };
  for (const Case& c : cases) {
    auto [echo, text] = edit(c.keys, c.limit, c.charset);
    EXPECT_EQ(echo, c.echo) << c.keys;
    EXPECT_EQ(text, c.text) << c.keys;
  }
}

// The prompts over a real connection, with the test as the caller.
class PromptOverSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    caller_ = fds[0];
    link_ = std::make_unique<CallerLink>(fds[1]);
  }
  void TearDown() override { ::close(caller_); }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  static SteadyClock::time_point soon() { return SteadyClock::now() + std::chrono::seconds(5); }
  int caller_ = -1;
  std::unique_ptr<CallerLink> link_;
};

TEST_F(PromptOverSocketTest, AsksAgainAfterAOneWordNameAndKeepsTypeAhead) {
  type("2Cher\r\nj\xc3\xb6rg smith\r\nxyz");
  EXPECT_EQ(ask_charset(*link_, soon()), CallerCharset::kUtf8);
  EXPECT_EQ(ask_name(*link_, CallerCharset::kUtf8, soon()), "J\x99RG SMITH");
  EXPECT_EQ(link_->take_pending(), "xyz");
}

TEST_F(PromptOverSocketTest, GivesUpAfterThreeTriesOrWhenTheCallerLeaves) {
  type("a\rb\rc\rjohn smith\r");
  EXPECT_EQ(ask_name(*link_, CallerCharset::kCp437, soon()), std::nullopt);
  ::shutdown(caller_, SHUT_WR);
  link_->take_pending();
  EXPECT_EQ(ask_name(*link_, CallerCharset::kCp437, soon()), std::nullopt);
  EXPECT_TRUE(link_->gone());
}

TEST_F(PromptOverSocketTest, APassedDeadlineEndsTheQuestions) {
  type("john");
  const auto passed = SteadyClock::now();
  EXPECT_EQ(ask_name(*link_, CallerCharset::kCp437, passed), std::nullopt);
  EXPECT_EQ(ask_charset(*link_, passed), std::nullopt);
  EXPECT_FALSE(link_->gone());
}

TEST_F(PromptOverSocketTest, EnterAloneChoosesCodePage437) {
  type("\r\n");
  EXPECT_EQ(ask_charset(*link_, soon()), CallerCharset::kCp437);
}

// The digit and Enter, as most callers answer the charset question: the Enter
// is no empty name, and the caller is not told to give one.
TEST_F(PromptOverSocketTest, TheCharsetAnswersEnterIsNotTakenForAName) {
  type("1\r\n\r\nada love\r");
  EXPECT_EQ(ask_charset(*link_, soon()), CallerCharset::kCp437);
  EXPECT_EQ(ask_name(*link_, CallerCharset::kCp437, soon()), "ADA LOVE");
  char seen[1024];
  const ssize_t n = ::read(caller_, seen, sizeof seen);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(seen, static_cast<size_t>(n)).find("Please give"), std::string::npos);
}

}  // namespace
}  // namespace board
