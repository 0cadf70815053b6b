// The name index: the AA invariants, the renumbering on deletion, and ordinal name order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/uVxJSON.h"

namespace {

using Entries = std::vector<std::pair<WideString, int32_t>>;

// Walks the tree in order, checking every invariant of the levels; the entries come back in
// name order. Plain checks keep the walk cheap enough to run after every step of a long mix.
std::string Walk(const TvxBalNode* t, const TvxBalNode* bottom, Entries& out) {
  // The bottom is a real node of level 0 that stands in for missing children, so the checks below
  // read a child's level without testing for null.
  if (t == bottom) return {};
  const auto fault = [t](const char* what) {
    return std::string(what) + " at name " + std::string(t->nm.begin(), t->nm.end());
  };
  if (t->level < 1) return fault("level below 1");
  // A missing left child is the bottom at level 0, so this also forces a node without one to be at
  // level 1.
  if (t->left->level + 1 != t->level) return fault("left child not one level down");
  // Only a right child may share its parent's level.
  if (t->right->level != t->level && t->right->level + 1 != t->level) {
    return fault("right child neither level nor one down");
  }
  // Can be read even when the right child is the bottom, since the bottom's links lead back to
  // itself.
  if (t->right->right->level >= t->level) return fault("two right links on one level");
  if (t->left == bottom && t->right == bottom && t->level != 1) return fault("leaf above level 1");
  // The left side, then the node, then the right side, which puts the entries in name order; the
  // first fault found ends the walk.
  if (std::string e = Walk(t->left, bottom, out); !e.empty()) return e;
  out.emplace_back(t->nm, t->key);
  return Walk(t->right, bottom, out);
}

Entries CheckedEntries(const TvxBalTree& tree) {
  const TvxBalNode* bottom = tree.Sentinel();
  // The bottom is checked before the walk, which relies on its level and on its links to itself.
  EXPECT_EQ(bottom->level, 0);
  EXPECT_EQ(bottom->left, bottom);
  EXPECT_EQ(bottom->right, bottom);
  Entries out;
  const std::string fault = Walk(tree.Root(), bottom, out);
  EXPECT_EQ(fault, "");
  for (std::size_t i = 1; i < out.size(); ++i) {
    // Strictly ascending also rules out a name stored twice. Only the first break is reported,
    // since one misplaced name could cause many.
    if (!(out[i - 1].first < out[i].first)) {
      ADD_FAILURE() << "names not strictly ascending at " << i;
      break;
    }
  }
  return out;
}

int RootLevel(const TvxBalTree& tree) { return tree.Root()->level; }

// Turns each char into one code unit, which is right for ASCII names only.
WideString W(const std::string& s) { return WideString(s.begin(), s.end()); }

TEST(BalTree, EmptyTreeFindsNothing) {
  TvxBalTree tree;
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.IndexOf(u"a"), -1);
  // The empty string is a name like any other, which later tests insert, so -1 here means that it
  // is absent.
  EXPECT_EQ(tree.IndexOf(u""), -1);
  EXPECT_FALSE(tree.Delete(u"a"));
  EXPECT_EQ(tree.counters(), u"Balanced tree root node level is 0");
  CheckedEntries(tree);
}

TEST(BalTree, ThreeNamesThenDuplicateThenDelete) {
  TvxBalTree tree;
  EXPECT_TRUE(tree.Insert(u"a", 0));
  EXPECT_TRUE(tree.Insert(u"b", 1));
  EXPECT_TRUE(tree.Insert(u"c", 2));
  // Inserting c after a and b would put two right links on one level, so b moves up to level 2
  // with a and c below it.
  const TvxBalNode* root = tree.Root();
  EXPECT_EQ(root->nm, u"b");
  EXPECT_EQ(root->level, 2);
  EXPECT_EQ(root->left->nm, u"a");
  EXPECT_EQ(root->left->level, 1);
  EXPECT_EQ(root->right->nm, u"c");
  EXPECT_EQ(root->right->level, 1);
  EXPECT_EQ(tree.counters(), u"Balanced tree root node level is 2");

  // A name already present is refused and keeps its old key, so b stays at 1 and does not become
  // 9.
  EXPECT_FALSE(tree.Insert(u"b", 9));
  EXPECT_EQ(tree.IndexOf(u"b"), 1);

  // Deleting a frees key 0 and the higher keys move down by one: b goes from 1 to 0 and c from 2
  // to 1.
  EXPECT_TRUE(tree.Delete(u"a"));
  EXPECT_EQ(tree.IndexOf(u"a"), -1);
  EXPECT_EQ(tree.IndexOf(u"b"), 0);
  EXPECT_EQ(tree.IndexOf(u"c"), 1);

  // Deleting an absent name must not renumber the others, which the two lookups below confirm.
  EXPECT_FALSE(tree.Delete(u"a"));
  EXPECT_FALSE(tree.Delete(u"bb"));
  EXPECT_EQ(tree.IndexOf(u"b"), 0);
  EXPECT_EQ(tree.IndexOf(u"c"), 1);
  EXPECT_EQ(CheckedEntries(tree).size(), 2u);
}

TEST(BalTree, AscendingInsertsGiveLogarithmicRootLevel) {
  // Each count is one less than a power of two, and names arriving in order then give a full tree:
  // 2^10 - 1 = 1023 names have their root at level 10.
  const struct {
    int names;
    int level;
  } cases[] = {{1, 1}, {3, 2}, {7, 3}, {15, 4}, {1023, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    TvxBalTree tree;
    for (int i = 0; i < c.names; ++i) {
      char buf[16];
      // The zeros in front make name order equal number order: n00009 comes before n00010, while
      // n9 would come after n10.
      std::snprintf(buf, sizeof buf, "n%05d", i);
      ASSERT_TRUE(tree.Insert(W(buf), i));
    }
    EXPECT_EQ(RootLevel(tree), c.level);
    EXPECT_EQ(CheckedEntries(tree).size(), static_cast<std::size_t>(c.names));
  }
}

TEST(BalTree, NamesOrderByUnsignedCodeUnits) {
  // U+10000 is the surrogate pair D800 DC00 and so sorts before U+E000 and U+FFFF.
  const std::vector<WideString> ascending = {
      u"", u"A", u"Z", u"a", u"ab", u"abc", u"b", u"\u00e9", u"\U00010000", u"\ue000", u"\uffff"};
  std::vector<WideString> shuffled = ascending;
  std::mt19937 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);

  TvxBalTree tree;
  for (std::size_t i = 0; i < shuffled.size(); ++i) {
    // The key is the place in the shuffled order, so it differs from the place by name, and a
    // lookup that returned the rank would be noticed.
    ASSERT_TRUE(tree.Insert(shuffled[i], static_cast<int32_t>(i)));
  }
  const Entries entries = CheckedEntries(tree);
  ASSERT_EQ(entries.size(), ascending.size());
  for (std::size_t i = 0; i < ascending.size(); ++i) EXPECT_EQ(entries[i].first, ascending[i]);

  for (std::size_t i = 0; i < shuffled.size(); ++i) {
    EXPECT_EQ(tree.IndexOf(shuffled[i]), static_cast<int32_t>(i));
  }
  EXPECT_EQ(tree.IndexOf(u"B"), -1);
  EXPECT_EQ(tree.IndexOf(u"abcd"), -1);
  // D800 is the first half of the pair stored for U+10000. It is built from its number because a
  // literal cannot name a lone surrogate.
  const WideString highSurrogate(1, char16_t{0xD800});
  EXPECT_EQ(tree.IndexOf(highSurrogate), -1) << "a prefix of a present name is another name";
}

TEST(BalTree, ClearEmptiesAndTreeStaysUsable) {
  TvxBalTree tree;
  for (int i = 0; i < 100; ++i) tree.Insert(W("k" + std::to_string(i)), i);
  tree.Clear();
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.IndexOf(u"k5"), -1);
  EXPECT_EQ(tree.counters(), u"Balanced tree root node level is 0");
  EXPECT_TRUE(tree.Insert(u"k5", 0));
  EXPECT_EQ(tree.IndexOf(u"k5"), 0);
  tree.Clear();
  // Clearing a tree that is already empty must do no harm.
  tree.Clear();
  EXPECT_TRUE(tree.Empty());
}

// Names inserted with the number of names present as key behave as positions in a list: after
// any mix of inserts and deletes every remaining name's key is its place in insertion order.
TEST(BalTree, RandomInsertsAndDeletesKeepInvariantsAndPositions) {
  std::mt19937 rng(20240611);
  std::vector<WideString> universe;
  for (int i = 0; i < 160; ++i) {
    universe.push_back(W("name_" + std::to_string(rng() % 100000)));
  }
  universe.push_back(u"");
  // std::unique removes only neighbouring duplicates, and the random numbers may repeat, so the
  // names are sorted first.
  std::sort(universe.begin(), universe.end());
  universe.erase(std::unique(universe.begin(), universe.end()), universe.end());

  TvxBalTree tree;
  std::vector<WideString> present;  // insertion order
  for (int step = 0; step < 20000; ++step) {
    const WideString& nm = universe[rng() % universe.size()];
    const auto it = std::find(present.begin(), present.end(), nm);
    const bool isPresent = it != present.end();
    // Tends to grow the tree up to about two thirds of the names, then to hover there.
    const bool insert = rng() % 3 != 0;
    if (insert) {
      // The next free position is passed even for a name that is present, in which case the tree
      // has to ignore it and return false.
      ASSERT_EQ(tree.Insert(nm, static_cast<int32_t>(present.size())), !isPresent) << step;
      if (!isPresent) present.push_back(nm);
    } else {
      ASSERT_EQ(tree.Delete(nm), isPresent) << step;
      // Erasing moves the later names down one place, just as the tree must lower their keys.
      if (isPresent) present.erase(it);
    }

    const Entries entries = CheckedEntries(tree);
    // The checks inside CheckedEntries() do not stop the test, so it is ended here at the first
    // step that broke the tree.
    ASSERT_FALSE(HasFailure()) << "after step " << step;
    ASSERT_EQ(entries.size(), present.size());
    for (std::size_t i = 0; i < present.size(); ++i) {
      if (tree.IndexOf(present[i]) != static_cast<int32_t>(i)) {
        FAIL() << "step " << step << ": key of position " << i << " is "
               << tree.IndexOf(present[i]);
      }
    }
  }

  // Deleting everything in random order leaves an empty tree.
  std::shuffle(present.begin(), present.end(), rng);
  for (const WideString& nm : present) ASSERT_TRUE(tree.Delete(nm));
  EXPECT_TRUE(tree.Empty());
  CheckedEntries(tree);
}

}  // namespace
