// Freeing: every value exactly once, very deep trees without exhausting the stack, and values
// that outlive the thread that made them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace {

// A null that counts its destructions.
struct CountedNull : TvxJSONnull {
  static inline int destroyed = 0;
  ~CountedNull() override { ++destroyed; }
};

std::unique_ptr<TvxJSONbase> Counted() { return std::make_unique<CountedNull>(); }

class Freeing : public ::testing::Test {
 protected:
  void SetUp() override { CountedNull::destroyed = 0; }
};

TEST_F(Freeing, RootObjectFreesEveryValueOnce) {
  int made = 0;
  auto root = TvxJSONobject::Generate(true);
  for (int i = 0; i < 5; ++i) {
    auto list = TvxJSONlist::Generate();
    for (int j = 0; j < 4; ++j) {
      auto o = TvxJSONobject::Generate(j % 2 == 0);
      o->Add(u"x", Counted());
      o->Add(u"x", Counted());
      auto inner = TvxJSONlist::Generate();
      inner->Add(Counted());
      inner->Add(TvxJSONlist::Generate());
      o->Add(u"l", std::move(inner));
      made += 3;
      list->Add(std::move(o));
    }
    list->Add(Counted());
    ++made;
    root->Add(u"k", std::move(list));
  }
  root->Add(u"p", std::unique_ptr<TvxJSONbase>(TvxJSONobjectmethod::Generate(u"q", Counted())));
  ++made;
  root.reset();
  EXPECT_EQ(CountedNull::destroyed, made);
}

TEST_F(Freeing, EditsFreeExactlyWhatLeavesTheTree) {
  auto list = TvxJSONlist::Generate();
  for (int i = 0; i < 4; ++i) list->Add(Counted());
  list->Delete(1);
  EXPECT_EQ(CountedNull::destroyed, 1);
  (void)list->SetItem(0, Counted());
  EXPECT_EQ(CountedNull::destroyed, 2);
  auto kept = list->SetItem(3, Counted());  // out of range: stays with the caller
  EXPECT_EQ(CountedNull::destroyed, 2);

  auto o = TvxJSONobject::Generate(true);
  o->Add(u"a", Counted());
  o->Add(u"b", Counted());
  auto old = o->OldSetField(u"a", Counted());
  EXPECT_EQ(CountedNull::destroyed, 2) << "the replaced value belongs to the caller";
  o->Delete(0);
  EXPECT_EQ(CountedNull::destroyed, 3);
  old.reset();
  kept.reset();
  EXPECT_EQ(CountedNull::destroyed, 5);
  o.reset();
  list.reset();
  EXPECT_EQ(CountedNull::destroyed, 9);
}

// The pairs of a reading share their names, which freeing gives back several references at a
// time: a part taken out of the tree keeps its names (the sanitizer build sees a name freed
// early, or never), with more names than freeing keeps at once and each coming back often.
TEST_F(Freeing, NamesOutliveTheTreeTheyWereReadWith) {
  std::string text = "{";
  for (int part = 0; part < 3; ++part) {
    text += std::string(part > 0 ? "," : "") + "\"part" + std::to_string(part) + "\":[";
    for (int i = 0; i < 50; ++i) {
      text += i > 0 ? ",{" : "{";
      for (int n = 0; n < 40; ++n) {
        text += (n > 0 ? ",\"name " : "\"name ") + std::to_string(n) + "\":" + std::to_string(i);
      }
      text += "}";
    }
    text += "]";
  }
  text += "}";
  auto root = TvxJSON::ParseUtf8(text);
  ASSERT_NE(root, nullptr);
  auto* object = static_cast<TvxJSONobject*>(root.get());
  std::unique_ptr<TvxJSONbase> taken = object->OldSetField(u"part1", TvxJSONlist::Generate());
  ASSERT_NE(taken, nullptr);
  root.reset();
  ASSERT_EQ(taken->Count(), 50);
  for (int i = 0; i < 50; ++i) {
    const auto* o = static_cast<const TvxJSONobject*>(taken->Item(i));
    ASSERT_EQ(o->Count(), 40);
    for (int n = 0; n < 40; ++n) {
      EXPECT_TRUE(o->NameAt(n) == rtl::DecodeUtf8("name " + std::to_string(n)));
    }
  }
  taken.reset();
}

// A null that notes its number when destroyed.
struct NumberedNull : TvxJSONnull {
  explicit NumberedNull(int n) : number(n) {}
  ~NumberedNull() override { order.push_back(number); }
  int number;
  static inline std::vector<int> order;
};

std::unique_ptr<TvxJSONbase> Numbered(int n) { return std::make_unique<NumberedNull>(n); }

// A tree goes back in the reverse of its text order, a nested container in full before what
// stands ahead of it, so the next reading takes the blocks in text order again.
TEST_F(Freeing, ValuesGoInTheReverseOfTheirTextOrder) {
  // [0, [1, {"a": 2, "b": [3, [4]], "c": 5}, 6], {"d": {"e": 7}}, 8]
  const auto tree = [] {
    auto root = TvxJSONlist::Generate();
    root->Add(Numbered(0));
    auto list = TvxJSONlist::Generate();
    list->Add(Numbered(1));
    auto object = TvxJSONobject::Generate(true);
    object->Add(u"a", Numbered(2));
    auto inner = TvxJSONlist::Generate();
    inner->Add(Numbered(3));
    auto innermost = TvxJSONlist::Generate();
    innermost->Add(Numbered(4));
    inner->Add(std::move(innermost));
    object->Add(u"b", std::move(inner));
    object->Add(u"c", Numbered(5));
    list->Add(std::move(object));
    list->Add(Numbered(6));
    root->Add(std::move(list));
    auto outer = TvxJSONobject::Generate(true);
    auto nested = TvxJSONobject::Generate(true);
    nested->Add(u"e", Numbered(7));
    outer->Add(u"d", std::move(nested));
    root->Add(std::move(outer));
    root->Add(Numbered(8));
    return root;
  };
  const std::vector<int> reverse = {8, 7, 6, 5, 4, 3, 2, 1, 0};
  NumberedNull::order.clear();
  tree().reset();
  EXPECT_EQ(NumberedNull::order, reverse) << "the root's destructor";
  NumberedNull::order.clear();
  FreeValue(tree().release());
  EXPECT_EQ(NumberedNull::order, reverse) << "FreeValue";
}

enum class Nesting { List, ObjectChain, PairChain, Mixed };

// depth levels of nesting with a counted leaf at the bottom, made in code.
std::unique_ptr<TvxJSONbase> Deep(Nesting kind, int depth) {
  std::unique_ptr<TvxJSONbase> v = Counted();
  for (int i = 0; i < depth; ++i) {
    const Nesting k = kind == Nesting::Mixed ? static_cast<Nesting>(i % 3) : kind;
    switch (k) {
      case Nesting::List: {
        auto l = TvxJSONlist::Generate();
        l->Add(1);
        l->Add(std::move(v));
        v = std::move(l);
        break;
      }
      case Nesting::ObjectChain: {
        auto o = TvxJSONobject::Generate(true);
        o->Add(u"a", std::move(v));
        v = std::move(o);
        break;
      }
      default:
        v = TvxJSONobjectmethod::Generate(u"p", std::move(v));
        break;
    }
  }
  return v;
}

TEST_F(Freeing, MillionLevelsDeepWithoutRecursion) {
  const struct {
    Nesting kind;
    bool viaFreeValue;
  } cases[] = {{Nesting::List, false}, {Nesting::ObjectChain, true}, {Nesting::Mixed, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    CountedNull::destroyed = 0;
    auto root = Deep(c.kind, 1000000);
    if (c.viaFreeValue) {
      FreeValue(root.release());
    } else {
      root.reset();
    }
    EXPECT_EQ(CountedNull::destroyed, 1);
  }
  FreeValue(nullptr);
}

TEST_F(Freeing, DeepElementRemovedFromAContainer) {
  auto list = TvxJSONlist::Generate();
  list->Add(Deep(Nesting::List, 1000000));
  list->Add(Deep(Nesting::Mixed, 1000000));
  list->Delete(0);
  EXPECT_EQ(CountedNull::destroyed, 1);
  (void)list->SetItem(0, nullptr);
  EXPECT_EQ(CountedNull::destroyed, 2);
}

TEST_F(Freeing, ValuesOutliveTheThreadThatMadeThem) {
  std::vector<std::unique_ptr<TvxJSONbase>> made;
  std::thread maker([&] {
    for (int i = 0; i < 2000; ++i) {
      auto o = TvxJSONobject::Generate(true);
      o->Add(u"n", i);
      o->Add(u"s", u"text");
      made.push_back(std::move(o));
    }
    // Blocks freed here go back to this thread's lists, which outlive it in the pool.
    for (int i = 0; i < 1000; ++i) made.pop_back();
  });
  maker.join();
  ASSERT_EQ(made.size(), 1000u);

  std::thread freer([&] {
    for (std::size_t i = 0; i < made.size(); ++i) {
      const auto* o = dynamic_cast<const TvxJSONobject*>(made[i].get());
      ASSERT_NE(o, nullptr);
      ASSERT_EQ(o->getInt(u"n"), static_cast<int>(i));
      ASSERT_EQ(o->getString(u"s"), u"text");
    }
    made.clear();
  });
  freer.join();

  // New values reuse whatever the ended threads left; none of them may overlap.
  std::vector<std::unique_ptr<TvxJSONobject>> fresh;
  for (int i = 0; i < 3000; ++i) {
    fresh.push_back(TvxJSONobject::Generate(true));
    fresh.back()->Add(u"n", i);
  }
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(fresh[static_cast<std::size_t>(i)]->getInt(u"n"), i);
}

// Trees read on one thread and freed on another while the first goes on reading, as a lookup's
// worker and the window do: the blocks that come back on the other thread serve it, and no
// block is handed out twice.
TEST_F(Freeing, TreesFreedOnAnotherThreadWhileTheirsGoesOn) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::unique_ptr<TvxJSONbase>> handed;
  bool done = false;
  std::thread reader([&] {
    for (int i = 0; i < 300; ++i) {
      const std::u16string n = std::u16string(u"\"") + char16_t(u'a' + i % 26) + u"\"";
      auto tree = TvxJSON::ParseText(u"[{\"i\":1,\"s\":" + n + u"},[true,null,2.5]," + n + u"]");
      std::lock_guard<std::mutex> lock(mutex);
      handed.push_back(std::move(tree));
      ready.notify_one();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ready.notify_one();
  });
  std::vector<std::unique_ptr<TvxJSONnumber>> mine;
  int seen = 0;
  for (;;) {
    std::unique_ptr<TvxJSONbase> tree;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return done || !handed.empty(); });
      if (handed.empty()) break;
      tree = std::move(handed.front());
      handed.pop_front();
    }
    const std::u16string expected = std::u16string(u"[{\"i\":1,\"s\":\"") +
                                    char16_t(u'a' + seen % 26) + u"\"},[true,null,2.5],\"" +
                                    char16_t(u'a' + seen % 26) + u"\"]";
    ASSERT_EQ(TvxJSON::GenerateText(tree.get()), expected);
    ++seen;
    tree.reset();
    // Values made here take what came back here; each must stay intact.
    mine.push_back(TvxJSONnumber::Generate(seen));
  }
  reader.join();
  EXPECT_EQ(seen, 300);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    EXPECT_EQ(mine[i]->AsExtended(), static_cast<long double>(i + 1));
  }
}

TEST_F(Freeing, ThreadsBuildAndFreeAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> sums(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &sums] {
      for (int round = 0; round < 50; ++round) {
        auto list = TvxJSONlist::Generate();
        for (int i = 0; i < 500; ++i) {
          auto o = TvxJSONobject::Generate(true);
          o->Add(u"v", i);
          list->Add(std::move(o));
        }
        int sum = 0;
        for (int i = 0; i < list->Count(); ++i) {
          sum += static_cast<TvxJSONobject*>(list->Item(i))->getInt(u"v");
        }
        sums[static_cast<std::size_t>(t)] = sum;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int s : sums) EXPECT_EQ(s, 500 * 499 / 2);
}

// Narrow blocks pack at the granule, so a freed one may sit off the wide alignment; it must go
// only to narrow requests, also after its thread has ended and another has taken its slab over.
TEST(Pool, NarrowBlocksServeOnlyNarrowRequests) {
  using vxjson::PoolAllocate;
  using vxjson::PoolAllocateNarrow;
  using vxjson::PoolRelease;
  // Sizes no value of the library takes, so no block left by another test is among them.
  constexpr std::size_t kOdd = 232;
  constexpr std::size_t kEven = 240;
  static_assert(kOdd % vxjson::kPoolWideAlign != 0 && kEven % vxjson::kPoolWideAlign == 0);
  const auto wide = [](const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % vxjson::kPoolWideAlign == 0;
  };
  std::set<void*> offWide;
  void* kept[2] = {};  // keep the maker's slab from emptying, which would start it afresh
  std::thread maker([&] {
    kept[0] = PoolAllocate(kOdd);
    kept[1] = PoolAllocate(kOdd);
    std::vector<void*> odd;
    std::vector<void*> narrow;
    // Odd-sized blocks between them push every other narrow block off the wide alignment.
    for (int i = 0; i < 30; ++i) {
      odd.push_back(PoolAllocate(kOdd));
      narrow.push_back(PoolAllocateNarrow(kEven));
    }
    for (void* p : narrow) {
      if (!wide(p)) offWide.insert(p);
      PoolRelease(p, kEven);
    }
    for (void* p : odd) PoolRelease(p, kOdd);
    // A wide request of the same size must skip the freed blocks that are off the alignment.
    std::vector<void*> wides;
    for (int i = 0; i < 40; ++i) {
      wides.push_back(PoolAllocate(kEven));
      EXPECT_TRUE(wide(wides.back()));
    }
    for (void* p : wides) PoolRelease(p, kEven);
  });
  maker.join();
  ASSERT_GT(offWide.size(), 10u);

  std::thread adopter([&] {
    PoolRelease(kept[0], kOdd);  // takes the slab over
    std::vector<void*> wides;
    std::vector<void*> narrow;
    for (int i = 0; i < 40; ++i) {
      wides.push_back(PoolAllocate(kEven));
      EXPECT_TRUE(wide(wides.back()));
    }
    std::size_t reused = 0;
    for (std::size_t i = 0; i < offWide.size(); ++i) {
      narrow.push_back(PoolAllocateNarrow(kEven));
      reused += offWide.count(narrow.back());
    }
    EXPECT_EQ(reused, offWide.size());
    for (void* p : wides) PoolRelease(p, kEven);
    for (void* p : narrow) PoolRelease(p, kEven);
    PoolRelease(kept[1], kOdd);
  });
  adopter.join();
}

// Memory that one kind of value gave back serves another: a slab whose blocks have all come back
// is cut afresh, whatever sizes it held, so reading trees of changing shapes takes no new slabs.
TEST(Pool, EmptiedSlabsServeEverySize) {
  const auto listOf = [](const char16_t* element, int n) {
    std::u16string text = u"[";
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += u',';
      text += element;
    }
    return text + u"]";
  };
  // Lists first (the numbers, booleans, nulls and empty containers a reading keeps take no
  // block), then values of sizes none of them has.
  const std::u16string first = listOf(u"[[0],[0]]", 20000);
  const std::u16string later[] = {listOf(u"{\"a\":\"text\"}", 8000), listOf(u"\"text\"", 20000)};
  // On a thread of its own, so that no other thread's blocks are at hand.
  std::thread reader([&] {
    ASSERT_NE(TvxJSON::ParseText(first), nullptr);
    const std::size_t slabs = vxjson::PoolSlabCount();
    for (const std::u16string& text : later) {
      ASSERT_NE(TvxJSON::ParseText(text), nullptr);
      EXPECT_EQ(vxjson::PoolSlabCount(), slabs);
    }
  });
  reader.join();
}

#if defined(__SANITIZE_ADDRESS__)
#define VXJSON_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXJSON_TEST_ASAN 1
#endif
#endif

// The pool runs under AddressSanitizer too; a value read after it was freed, or a block read
// past its end, must still be reported.
TEST(PoolUnderAddressSanitizer, FreedAndUnusedBlocksArePoisoned) {
#if defined(VXJSON_TEST_ASAN)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto n = TvxJSONnumber::Generate(2);
        const TvxJSONnumber* stale = n.get();
        n.reset();
        volatile long double v = stale->AsExtended();
        (void)v;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto b = std::make_unique<TvxJSONboolean>();
        // The block after this one in a fresh slab is not handed out yet.
        volatile const unsigned char* past = reinterpret_cast<const unsigned char*>(b.get());
        (void)past[sizeof(TvxJSONboolean) + 8];
      },
      "use-after-poison");
  // Blocks handed out again are usable.
  auto a = TvxJSONnumber::Generate(1);
  a.reset();
  auto again = TvxJSONnumber::Generate(3);
  EXPECT_EQ(again->AsExtended(), 3.0L);
#else
  GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

}  // namespace
