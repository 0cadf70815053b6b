// Exhausted memory: the reader gives none and leaks nothing (the leak checker of the sanitizer
// build sees every block), the writer raises std::bad_alloc and leaks nothing either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace {
// Allocations left before the next one fails; negative: no limit.
long gAllowed = -1;
}  // namespace

// Replaces the allocator for the whole program, the test framework included, so a limit may be in
// force only around the call under test. With gAllowed at 2, two allocations succeed and the third
// throws.
void* operator new(std::size_t size) {
  // The count stays at 0 once it gets there, so further allocations fail too until a test lifts
  // the limit.
  if (gAllowed == 0) throw std::bad_alloc();
  if (gAllowed > 0) --gAllowed;
  // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete have to give it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
// Whether the value pool may take another slab.
bool gSlabsRefused = false;
}  // namespace

// Over-aligned requests have a switch of their own and do not use up gAllowed, so slabs can be
// refused while ordinary allocations go on working.
void* operator new(std::size_t size, std::align_val_t align) {
  if (gSlabsRefused) throw std::bad_alloc();
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 64 become 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Names and strings (plain, escaped, beyond ASCII) longer than the value pool's blocks take heap
// blocks at every depth, so that allocations fail in the middle of containers and pairs.
constexpr const char* kText =
    R"({"name":"a string longer than the short-string buffer","list":[1,2.5,"x",true,null,)"
    R"(")"
    "a plain string longer than the blocks of the value pool, a plain string longer t"
    "han the blocks of the value pool, a plain string longer than the blocks of the v"
    "alue pool, a plain string longer than the blocks of the value pool, a plain stri"
    "ng longer than the blocks of the value pool, "
    R"(",)"
    R"({"k":[[],{}],"k":"again","a longer name":["another long string",")"
    "a plain string longer than the blocks of the value pool, a plain string longer t"
    "han the blocks of the value pool, a plain string longer than the blocks of the v"
    "alue pool, a plain string longer than the blocks of the value pool, a plain stri"
    "ng longer than the blocks of the value pool, "
    R"(",{"nested name":1}]}],)"
    R"("long escaped":[")"
    "an escaped string longer than the blocks of the value pool,\\n with t\\u00e9xt beyond "
    "ASCII, an escaped string longer than the blocks of the value pool,\\n with t\\u00e9xt "
    "beyond ASCII, an escaped string longer than the blocks of the value pool,\\n with "
    "t\\u00e9xt beyond ASCII, an escaped string longer than the blocks of the value pool, "
    R"(",")"
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt, "
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt, "
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt, "
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt"
    R"(",[")"
    "an escaped string longer than the blocks of the value pool,\\n with t\\u00e9xt beyond "
    "ASCII, an escaped string longer than the blocks of the value pool,\\n with t\\u00e9xt "
    "beyond ASCII, an escaped string longer than the blocks of the value pool,\\n with "
    "t\\u00e9xt beyond ASCII, an escaped string longer than the blocks of the value pool, "
    R"(",")"
    "an escaped string longer than the blocks of the value pool,\\n with t\\u00e9xt beyond "
    "ASCII, an escaped string longer than the blocks of the value pool,\\n with t\\u00e9xt "
    "beyond ASCII, an escaped string longer than the blocks of the value pool,\\n with "
    "t\\u00e9xt beyond ASCII, an escaped string longer than the blocks of the value pool, "
    R"(",")"
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt, "
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt, "
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt, "
    "a string beyond ASCII longer than the blocks of the value pool: t\xc3\xa9xt, t\xc3\xa9xt"
    R"("]],)"
    R"("deep":[[[{"a":[{"b":"\u00e9\n","escaped\tname":"escaped\tv\u00e4lue here"}]}]]],)"
    R"("deep names":[{")"
    "a name longer than the blocks of the value pool, a name longer than the blocks of the v"
    "alue pool, a name longer than the blocks of the value pool, a name longer than the blocks"
    " of the value pool, a name longer than the blocks of the value pool, a name longer than t"
    "he blocks of the value pool"
    R"(":[{")"
    "an escaped n\\u00e4me longer than the blocks of the value pool, an escaped n\\u00e4me lon"
    "ger than the blocks of the value pool, an escaped n\\u00e4me longer than the blocks of th"
    "e value pool, an escaped n\\u00e4me longer than the blocks of the value pool, an escaped"
    " n\\u00e4me longer than the blocks of the value pool"
    R"(":0}]}],)"
    R"("t\u00e9xt":"\u4e2d","many long names":{"first long name":")"
    "a plain string longer than the blocks of the value pool, a plain string longer t"
    "han the blocks of the value pool, a plain string longer than the blocks of the v"
    "alue pool, a plain string longer than the blocks of the value pool, a plain stri"
    "ng longer than the blocks of the value pool, "
    R"(",)"
    R"("second long name":["second long value","third long value",")"
    "a plain string longer than the blocks of the value pool, a plain string longer t"
    "han the blocks of the value pool, a plain string longer than the blocks of the v"
    "alue pool, a plain string longer than the blocks of the value pool, a plain stri"
    "ng longer than the blocks of the value pool, "
    R"("]}})";

class FailingAllocation : public ::testing::Test {
 protected:
  // A failed ASSERT leaves a test early, so the limits are lifted here as well; otherwise the next
  // test would start with allocations failing.
  void TearDown() override {
    gAllowed = -1;
    gSlabsRefused = false;
  }

  // Uses up the slabs the pool holds in stock (reading `text` into soak again and again), then
  // asks for c's elements in turn with new slabs refused: the position of the first that raised
  // std::bad_alloc, or -1 when none did.
  static int FirstRefusedItem(const TvxJSONbase& c, const std::string& text,
                              std::vector<std::unique_ptr<TvxJSONbase>>& soak) {
    // The loop ends with the first reading that makes the slab count change, which shows that the
    // stock had run out. The trees stay in `soak`, because freeing them would hand their blocks
    // back to the pool.
    for (const std::size_t slabs = vxjson::PoolSlabCount(); vxjson::PoolSlabCount() == slabs;) {
      soak.push_back(TvxJSON::ParseUtf8(text));
    }
    // The newest slab may still have free blocks, so the first elements can succeed before one is
    // refused.
    gSlabsRefused = true;
    int refused = -1;
    for (int i = 0; i < c.Count() && refused < 0; ++i) {
      try {
        (void)c.Item(i);
      } catch (const std::bad_alloc&) {
        refused = i;
      }
    }
    // Lifted before returning, so that the caller's checks can allocate again.
    gSlabsRefused = false;
    return refused;
  }
};

// The pairs of a reading are made on their first access through the interface: when there is no
// memory for one, std::bad_alloc comes and the tree stays as it was.
TEST_F(FailingAllocation, PairMadeOnFirstAccessRaisesAndChangesNothing) {
  // Builds {"p0":[0],"p1":[1], ... ,"last":true}, with 20001 pairs, so that making them needs more
  // blocks than the last slab has left.
  std::string text = "{";
  for (int i = 0; i < 20000; ++i)
    text += "\"p" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  text += "\"last\":true}";
  auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  auto& object = static_cast<TvxJSONobject&>(*tree);
  (void)object.HashTable();
  std::vector<std::unique_ptr<TvxJSONbase>> soak;
  const int made = FirstRefusedItem(object, text, soak);
  // A result of 0 would mean that not one pair could be made, and -1 that memory never ran out;
  // either way the failure would not have come in the middle.
  ASSERT_GT(made, 0);
  // The refused pair must still be known by its name, and a pair far behind it by its position.
  EXPECT_EQ(object.NameAt(made), u"p" + WideString(rtl::DecodeUtf8(std::to_string(made))));
  EXPECT_EQ(object.IndexOfName(u"last"), 20000);
  // Written out while the refused pair has yet to be made, and again at the end when all of them
  // exist; both texts must equal the input.
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), text);
  // With slabs allowed again, the refused pair can be made like the others, so a failed attempt
  // leaves nothing behind that blocks a later one.
  for (int i = 0; i < object.Count(); ++i) ASSERT_NE(object.Item(i), nullptr);
  EXPECT_EQ(static_cast<TvxJSONobjectmethod*>(object.Item(made))->ObjValue()->Item(0)->Value(),
            rtl::Variant(static_cast<double>(made)));
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), text);
}

// So are the strings a reading keeps in blocks without their object, long and short ones.
TEST_F(FailingAllocation, StringMadeOnFirstAccessRaisesAndChangesNothing) {
  // Even positions hold a long plain string and odd ones a single character beyond ASCII, so both
  // kinds come up in turn.
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    text += i % 2 == 0 ? "\"string number " + std::to_string(i) + "\"," : "\"\xc3\xa9\",";
  }
  text += "true]";
  auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  auto& list = static_cast<TvxJSONlist&>(*tree);
  std::vector<std::unique_ptr<TvxJSONbase>> soak;
  const int made = FirstRefusedItem(list, text, soak);
  ASSERT_GT(made, 0);
  // Follows the pattern of the text: a refusal at 6 expects "string number 6", one at 7 expects
  // the accented letter.
  const WideString expected =
      made % 2 == 0 ? WideString(rtl::DecodeUtf8("string number " + std::to_string(made)))
                    : WideString(u"\u00e9");
  // The value is read and the text written before Item() is asked for this string again, so the
  // state right after the refusal is what gets checked.
  EXPECT_EQ(list.getString(made), expected);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), text);
  for (int i = 0; i < list.Count(); ++i) ASSERT_NE(list.Item(i), nullptr);
  EXPECT_EQ(list.Item(made)->Value(), rtl::Variant(expected));
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), text);
}

TEST_F(FailingAllocation, ReaderGivesNoneAndLeaksNothing) {
  // Decoded before a limit is set, so the input's own memory does not count against the reader.
  const std::u16string utf16 = rtl::DecodeUtf8(kText);
  // The temporary tree lives until the end of the full expression, so the pointer stays valid
  // while the text is generated.
  const WideString expected = TvxJSON::GenerateText(TvxJSON::ParseUtf8(kText).get());
  ASSERT_FALSE(expected.empty());
  for (int form = 0; form < 2; ++form) {
    bool read = false;
    long failed = 0;
    // The allowance grows by one per pass, so the failure moves through the reading: with 0 the
    // first allocation fails, with 1 the second, until one pass gets through. The upper bound ends
    // the loop if none does.
    for (long allowed = 0; allowed < 10000 && !read; ++allowed) {
      gAllowed = allowed;
      auto tree = form == 0 ? TvxJSON::ParseUtf8(kText) : TvxJSON::ParseText(utf16);
      // Lifted at once, because the checks below and the test framework allocate too.
      gAllowed = -1;
      // Exhausted memory must show as a null tree; an exception leaving the reader would fail the
      // test.
      if (tree == nullptr) {
        ++failed;
      } else {
        read = true;  // enough memory at last: the whole tree is there
        EXPECT_TRUE(TvxJSON::GenerateText(tree.get()) == expected);
      }
    }
    EXPECT_TRUE(read);
    EXPECT_GT(failed, 10) << "the text should need many allocations (form " << form << ")";
  }
}

TEST_F(FailingAllocation, WriterRaisesAndLeaksNothing) {
  // One tree serves all passes, so the final comparison also shows that the failed writes left it
  // unchanged.
  const auto tree = TvxJSON::ParseUtf8(kText);
  ASSERT_NE(tree, nullptr);
  const WideString expected = TvxJSON::GenerateText(tree.get());
  bool written = false;
  long failed = 0;
  for (long allowed = 0; allowed < 10000 && !written; ++allowed) {
    gAllowed = allowed;
    try {
      const WideString text = TvxJSON::GenerateText(tree.get());
      // Reached only when the whole text was written; after an exception the handler has to lift
      // the limit instead.
      gAllowed = -1;
      written = true;
      EXPECT_TRUE(text == expected);
    } catch (const std::bad_alloc&) {
      gAllowed = -1;
      ++failed;
    }
  }
  EXPECT_TRUE(written);
  // Without at least one failure the limit would not have touched the writer, and the test would
  // prove nothing.
  EXPECT_GT(failed, 0);
}

}  // namespace
