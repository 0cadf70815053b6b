// Nesting of any depth is read and written without the call stack.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "json/uVxJSON.h"

namespace {

std::string Repeat(const std::string& piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(JsonNesting, UnclosedDeepTextsGiveNone) {
  constexpr std::size_t kDepth = 100000;
  const std::string texts[] = {
      Repeat("[", kDepth),
      Repeat("[{\"a\":", kDepth),
      Repeat("{\"a\":[", kDepth) + "1",
      Repeat("[", kDepth) + Repeat("]", kDepth - 1),
      Repeat("[1,", kDepth) + "x",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(TvxJSON::ParseUtf8(text), nullptr) << text.substr(0, 12);
    EXPECT_EQ(TvxJSON::ParseText(std::u16string(text.begin(), text.end())), nullptr);
  }
}

TEST(JsonNesting, DeepTextsReadAndWriteBack) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {Repeat("[", 1000000) + Repeat("]", 1000000), 1000000},
      {Repeat("{\"a\":[", 100000) + "1" + Repeat("]}", 100000), 200000},
      {Repeat("[1,", 100000) + "1" + Repeat("]", 100000), 100000},
  };
  for (const Case& c : cases) {
    auto root = TvxJSON::ParseUtf8(c.text);
    ASSERT_NE(root, nullptr) << c.text.substr(0, 12);
    // Containers met following the last element (a pair's value) down to the bottom.
    std::size_t depth = 0;
    for (TvxJSONbase* v = root.get();
         v != nullptr && (v->SelfType() == jsList || v->SelfType() == jsObject);) {
      ++depth;
      if (v->Count() == 0) break;
      v = v->Item(v->Count() - 1);
      if (v->SelfType() == jsBase) v = static_cast<TvxJSONobjectmethod*>(v)->ObjValue();
    }
    EXPECT_EQ(depth, c.depth);
    const WideString written = TvxJSON::GenerateText(root.get());
    EXPECT_TRUE(written == std::u16string(c.text.begin(), c.text.end()));
  }
}

TEST(JsonNesting, DeepTreeBuiltInCodeIsWrittenInFull) {
  constexpr std::size_t kDepth = 1000000;
  std::unique_ptr<TvxJSONbase> tree = TvxJSONlist::Generate();
  for (std::size_t i = 1; i < kDepth; ++i) {
    auto outer = TvxJSONlist::Generate();
    outer->Add(std::move(tree));
    tree = std::move(outer);
  }
  const WideString text = TvxJSON::GenerateText(tree.get());
  ASSERT_EQ(text.size(), 2 * kDepth);
  EXPECT_EQ(text.find_first_not_of(u'['), kDepth);
  EXPECT_EQ(text.find_first_not_of(u']', kDepth), WideString::npos);
}

// The worst case for the tree's size against its text: empty lists, nested or side by side,
// and empty objects; the shortest numbers, and the numbers that take an object of their own. The
// heap kept stays within 32 times the text.
TEST(JsonNesting, TreesOfEmptyContainersStayWithin32TimesTheText) {
  const std::string texts[] = {
      Repeat("[", 1 << 20) + Repeat("]", 1 << 20),
      "[" + Repeat("[],", 1 << 20) + "[]]",
      "[" + Repeat("{},", 1 << 20) + "{}]",
      Repeat("{\"\":", 1 << 18) + "{}" + Repeat("}", 1 << 18),
      // The shortest scalars, and numbers too long for their slot.
      "[" + Repeat("0,", 1 << 20) + "0]",
      "[" + Repeat("[0,", 1 << 18) + "0" + Repeat("]", 1 << 18) + "]",
      "[" + Repeat("3,1,", 1 << 18) + "0]",
      "[" + Repeat("9007199254740993,", 1 << 16) + "0]",
      "[" + Repeat("0.72057594037927936,", 1 << 16) + "0]",
      Repeat("{\"\":0,\"\":", 1 << 18) + "0" + Repeat("}", 1 << 18),
  };
  for (const std::string& text : texts) {
    const auto heap = [] {
      const struct mallinfo2 m = mallinfo2();
      return m.uordblks + m.hblkhd;
    };
    const std::size_t before = heap();
    auto tree = TvxJSON::ParseUtf8(text);
    ASSERT_NE(tree, nullptr) << text.substr(0, 12);
    const std::size_t kept = heap() - before;
    EXPECT_LE(kept, 32 * text.size()) << text.substr(0, 12);
  }
}

}  // namespace
