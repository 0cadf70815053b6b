// Objects: adding pairs, look-ups by name and position, and keeping the name index in step
// with the pairs, with and without the index.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/uVxJSON.h"

namespace {

using rtl::Variant;

double NumberOf(const TvxJSONbase* v) {
  EXPECT_NE(v, nullptr);
  return v != nullptr ? v->Value().ToDouble() : -999;
}

// What a look-up by name must give: the first pair bearing the name, by a plain scan.
int ScanFor(const TvxJSONobject& o, std::u16string_view name) {
  for (int i = 0; i < o.Count(); ++i) {
    const auto* pair = dynamic_cast<const TvxJSONobjectmethod*>(o.Item(i));
    if (pair != nullptr && pair->Name() == name) return i;
  }
  return -1;
}

class ObjectByIndexMode : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<TvxJSONobject> Make() { return TvxJSONobject::Generate(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(IndexMode, ObjectByIndexMode, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "UseHash" : "Scan"; });

TEST_P(ObjectByIndexMode, AddingNoneIsRefused) {
  auto o = Make();
  EXPECT_EQ(o->Add(u"a", std::unique_ptr<TvxJSONbase>()), -1);
  EXPECT_EQ(o->Add(u"a", nullptr), -1);
  EXPECT_EQ(o->Count(), 0);
  EXPECT_TRUE(o->HashTable().Empty());
  EXPECT_EQ(o->IndexOfName(u"a"), -1);
}

TEST_P(ObjectByIndexMode, RepeatedNameFindsTheFirstPair) {
  auto o = Make();
  EXPECT_EQ(o->Add(u"a", 1), 0);
  EXPECT_EQ(o->Add(u"a", 2), 1);
  EXPECT_EQ(o->Count(), 2);
  EXPECT_EQ(o->IndexOfName(u"a"), 0);
  EXPECT_EQ(NumberOf(o->OldGetField(u"a")), 1);
  EXPECT_EQ(NumberOf(o->ValueAt(1)), 1) << "a later pair reads through its name";
  const auto* second = dynamic_cast<const TvxJSONobjectmethod*>(o->Item(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(NumberOf(second->ObjValue()), 2);
  EXPECT_EQ(o->NameAt(1), u"a");
}

TEST_P(ObjectByIndexMode, EmptyNameIsFoundByNameButNotByPosition) {
  auto o = Make();
  o->Add(u"", 5);
  EXPECT_EQ(o->NameAt(0), u"");
  EXPECT_EQ(o->ValueAt(0), nullptr);
  EXPECT_EQ(NumberOf(o->OldGetField(u"")), 5);
  EXPECT_EQ(o->getInt(0), 0);
  EXPECT_EQ(o->getInt(u""), 0) << "the by-name getter also goes through the position";
  WideString name = u"x";
  EXPECT_EQ(o->EnumElement(0, name), nullptr);
  EXPECT_EQ(name, u"");
}

TEST_P(ObjectByIndexMode, NamesAreCaseSensitiveAndExact) {
  auto o = Make();
  o->Add(u"Name", 1);
  o->Add(u"na\u00efve", 2);
  EXPECT_EQ(o->IndexOfName(u"name"), -1);
  EXPECT_EQ(o->IndexOfName(u"NAME"), -1);
  EXPECT_EQ(o->IndexOfName(u"Nam"), -1);
  EXPECT_EQ(o->IndexOfName(u"Name "), -1);
  EXPECT_EQ(o->IndexOfName(u"naive"), -1);
  EXPECT_EQ(o->IndexOfName(u"na\u00efve"), 1);
  EXPECT_EQ(o->OldGetField(u"name"), nullptr);
  EXPECT_EQ(o->Member(Variant(u"name")), nullptr);
}

TEST_P(ObjectByIndexMode, PositionalAccessOutOfRange) {
  auto o = Make();
  o->Add(u"a", 1);
  for (int idx : {-1, 1, 1000}) {
    EXPECT_EQ(o->Item(idx), nullptr);
    EXPECT_EQ(o->NameAt(idx), u"");
    EXPECT_EQ(o->ValueAt(idx), nullptr);
    WideString name = u"x";
    EXPECT_EQ(o->EnumElement(idx, name), nullptr);
    EXPECT_EQ(name, u"");
  }
}

TEST_P(ObjectByIndexMode, ElementThatIsNoPairRaisesInvalidCast) {
  auto o = Make();
  o->Add(u"a", 1);
  o->Add(u"b", 2);
  EXPECT_EQ(o->SetItem(0, TvxJSONnumber::Generate(3)), nullptr);
  EXPECT_THROW(o->NameAt(0), rtl::EInvalidCast);
  EXPECT_THROW(o->ValueAt(0), rtl::EInvalidCast);
  WideString name;
  EXPECT_THROW(o->EnumElement(0, name), rtl::EInvalidCast);
  try {
    o->getInt(0);
    ADD_FAILURE();
  } catch (const rtl::EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
  // The other pairs stay reachable, and the replaced name is gone.
  EXPECT_EQ(o->IndexOfName(u"a"), -1);
  EXPECT_EQ(o->IndexOfName(u"b"), 1);
  EXPECT_EQ(NumberOf(o->ValueAt(1)), 2);
}

TEST_P(ObjectByIndexMode, SetItemWithAPairKeepsLookupsInStep) {
  auto o = Make();
  o->Add(u"a", 1);
  o->Add(u"b", 2);
  o->Add(u"a", 3);
  EXPECT_EQ(o->SetItem(0, TvxJSONobjectmethod::Generate(u"b", TvxJSONnumber::Generate(4))),
            nullptr);
  EXPECT_EQ(o->IndexOfName(u"b"), 0);
  EXPECT_EQ(o->IndexOfName(u"a"), 2);
  EXPECT_EQ(NumberOf(o->OldGetField(u"a")), 3);
  EXPECT_EQ(NumberOf(o->OldGetField(u"b")), 4);

  // A position left empty is skipped by look-ups.
  EXPECT_EQ(o->SetItem(0, nullptr), nullptr);
  EXPECT_EQ(o->Count(), 3);
  EXPECT_EQ(o->NameAt(0), u"");
  EXPECT_EQ(o->IndexOfName(u"b"), 1);

  // The pair an object took is held by it: only the object renames it.
  auto* held = dynamic_cast<TvxJSONobjectmethod*>(o->Item(1));
  ASSERT_NE(held, nullptr);
  EXPECT_THROW(held->SetName(u"c"), rtl::Exception);
  EXPECT_EQ(held->Name(), u"b");
}

TEST_P(ObjectByIndexMode, PairsOfAnObjectAreRenamedThroughTheObject) {
  auto o = Make();
  o->Add(u"a", 1);
  o->Add(u"a", 2);
  o->Add(u"b", 3);

  auto* first = dynamic_cast<TvxJSONobjectmethod*>(o->Item(0));
  ASSERT_NE(first, nullptr);
  try {
    first->SetName(u"z");
    ADD_FAILURE() << "renamed a held pair";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("SetNameAt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(o->IndexOfName(u"z"), -1);

  o->SetNameAt(0, u"z");
  EXPECT_EQ(o->NameAt(0), u"z");
  EXPECT_THROW(first->SetName(u"y"), rtl::Exception) << "held still, with its new name";
  EXPECT_EQ(o->IndexOfName(u"z"), 0);
  EXPECT_EQ(o->IndexOfName(u"a"), 1) << "the second a is now the first";
  EXPECT_EQ(NumberOf(o->OldGetField(u"a")), 2);
  o->SetNameAt(2, u"a");
  EXPECT_EQ(o->IndexOfName(u"a"), 1);
  EXPECT_EQ(o->IndexOfName(u"b"), -1);
  o->SetNameAt(5, u"q");  // out of range: nothing
  EXPECT_EQ(o->Count(), 3);

  // A pair no object holds renames freely, also once it is in a list.
  auto loose = TvxJSONobjectmethod::Generate(u"p", nullptr);
  loose->SetName(u"q");
  EXPECT_EQ(loose->Name(), u"q");
  auto list = TvxJSONlist::Generate();
  auto* inList = loose.get();
  list->Add(std::move(loose));
  inList->SetName(u"r");
  EXPECT_EQ(inList->Name(), u"r");

  // Pairs the reader made, which share their names, are held too.
  auto read = TvxJSON::ParseUtf8(R"({"a":1,"a":2,"":3})");
  ASSERT_NE(read, nullptr);
  for (int i = 0; i < read->Count(); ++i) {
    auto* pair = dynamic_cast<TvxJSONobjectmethod*>(read->Item(i));
    ASSERT_NE(pair, nullptr);
    EXPECT_THROW(pair->SetName(u"y"), rtl::Exception) << i;
  }
  EXPECT_EQ(TvxJSON::GenerateUtf8(read.get()), R"({"a":1,"a":2,"":3})");
}

TEST(Object, WithoutIndexTheIndexStaysEmpty) {
  auto o = TvxJSONobject::Generate(false);
  for (int i = 0; i < 20; ++i) o->Add(u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i)), i);
  EXPECT_TRUE(o->HashTable().Empty());
  EXPECT_EQ(o->HashTable().IndexOf(u"ka"), -1);
  EXPECT_EQ(o->IndexOfName(u"kt"), 19);
  o->Delete(0);
  o->SetNameAt(0, u"x");
  EXPECT_TRUE(o->HashTable().Empty());
}

// Adds, deletes, renames and replacements in random order: with the index every look-up by
// name agrees with a scan of the pairs, exactly as an object without the index answers.
TEST(Object, IndexAgreesWithScanUnderRandomEdits) {
  std::mt19937 rng(99);
  const std::vector<WideString> names = {u"a", u"b", u"c", u"d", u"e", u"", u"ab", u"ba"};
  auto indexed = TvxJSONobject::Generate(true);
  auto scanned = TvxJSONobject::Generate(false);
  for (int step = 0; step < 3000; ++step) {
    const WideString& nm = names[rng() % names.size()];
    const int count = indexed->Count();
    const int idx = count == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(count));
    switch (rng() % 5) {
      case 0:
      case 1:
        indexed->Add(nm, step);
        scanned->Add(nm, step);
        break;
      case 2:
        indexed->Delete(idx);
        scanned->Delete(idx);
        break;
      case 3:
        indexed->SetNameAt(idx, nm);
        scanned->SetNameAt(idx, nm);
        break;
      case 4:
        (void)indexed->SetItem(idx,
                               TvxJSONobjectmethod::Generate(nm, TvxJSONnumber::Generate(step)));
        (void)scanned->SetItem(idx,
                               TvxJSONobjectmethod::Generate(nm, TvxJSONnumber::Generate(step)));
        break;
    }
    ASSERT_EQ(indexed->Count(), scanned->Count());
    for (const WideString& name : names) {
      const int expected = ScanFor(*indexed, name);
      ASSERT_EQ(indexed->IndexOfName(name), expected) << "step " << step;
      ASSERT_EQ(scanned->IndexOfName(name), ScanFor(*scanned, name)) << "step " << step;
      ASSERT_EQ(indexed->getInt(name), scanned->getInt(name)) << "step " << step;
    }
  }
}

// The index of an object that has seen no look-up yet is made when it is first needed; it must
// be the very tree that inserting each pair's name at its position, in position order, gives
// (what keeping it in step from the start gives), whether the edits came before or after it.
bool SameTree(const TvxBalTree& a, const TvxBalNode* x, const TvxBalTree& b, const TvxBalNode* y) {
  const bool xEnd = x == a.Sentinel();
  const bool yEnd = y == b.Sentinel();
  if (xEnd || yEnd) return xEnd == yEnd;
  return x->nm == y->nm && x->key == y->key && x->level == y->level &&
         SameTree(a, x->left, b, y->left) && SameTree(a, x->right, b, y->right);
}

void ExpectIndexOfThePairs(const TvxJSONobject& o, const std::string& where) {
  TvxBalTree expected;
  for (int i = 0; i < o.Count(); ++i) {
    if (const auto* pair = dynamic_cast<const TvxJSONobjectmethod*>(o.Item(i))) {
      expected.Insert(pair->Name(), i);
    }
  }
  const TvxBalTree& index = o.HashTable();
  EXPECT_TRUE(SameTree(index, index.Root(), expected, expected.Root())) << where;
}

TEST(Object, IndexMadeOnDemandIsTheIncrementalOne) {
  std::mt19937 rng(7);
  const std::vector<WideString> names = {u"a", u"b", u"c", u"", u"ab", u"a longer name"};
  auto edit = [&](TvxJSONobject& o, int step) {
    const WideString& nm = names[rng() % names.size()];
    const int count = o.Count();
    const int idx = count == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(count));
    switch (rng() % 5) {
      case 0:
      case 1:
        o.Add(nm, step);
        break;
      case 2:
        o.Delete(idx);
        break;
      case 3:
        o.SetNameAt(idx, nm);
        break;
      case 4:
        (void)o.SetItem(idx, TvxJSONobjectmethod::Generate(nm, TvxJSONnumber::Generate(step)));
        break;
    }
  };
  for (int trial = 0; trial < 200; ++trial) {
    auto o = TvxJSONobject::Generate(true);
    const int before = static_cast<int>(rng() % 30);
    for (int step = 0; step < before; ++step) edit(*o, step);
    const bool firstByName = trial % 2 == 0;  // a look-up by name, or the index itself, first
    if (firstByName) {
      for (const WideString& name : names) {
        ASSERT_EQ(o->IndexOfName(name), ScanFor(*o, name)) << "trial " << trial;
      }
    }
    ExpectIndexOfThePairs(*o, "trial " + std::to_string(trial) + " before");
    for (int step = 0; step < 20; ++step) edit(*o, step);
    ExpectIndexOfThePairs(*o, "trial " + std::to_string(trial) + " after");
    for (const WideString& name : names) {
      ASSERT_EQ(o->IndexOfName(name), ScanFor(*o, name)) << "trial " << trial;
    }
  }
}

// Objects read with few pairs, sized exactly (up to two in the object itself), keep their index
// in step while pairs are added and deleted around the first look-up by name, and free it.
TEST(Object, IndexOfSmallReadObjectsThroughEdits) {
  const std::string pairs[] = {R"("a":1)", R"("b":2)", R"("a":3)", R"("c":4)"};
  const WideString names[] = {u"a", u"b", u"c", u"d", u"e"};
  for (std::size_t n = 0; n <= std::size(pairs); ++n) {
    std::string text = "{";
    for (std::size_t i = 0; i < n; ++i) text += (i > 0 ? "," : "") + pairs[i];
    text += "}";
    SCOPED_TRACE(text);
    auto tree = TvxJSON::ParseUtf8(text);
    ASSERT_NE(tree, nullptr);
    auto& o = static_cast<TvxJSONobject&>(*tree);
    ASSERT_TRUE(o.UseHash());
    EXPECT_EQ(o.IndexOfName(u"a"), n > 0 ? 0 : -1);  // the index is made here
    o.Add(u"d", 5);
    o.Add(u"e", 6);
    o.Delete(0);
    for (const WideString& name : names) EXPECT_EQ(o.IndexOfName(name), ScanFor(o, name));
    EXPECT_TRUE(o.UseHash());
    EXPECT_EQ(o.getInt(u"e"), 6);
  }
}

TEST(Object, IndexStaysTheSameTreeOnceShown) {
  auto o = TvxJSONobject::Generate(true);
  o->Add(u"b", 1);
  o->Add(u"a", 2);
  const TvxBalTree& index = o->HashTable();
  o->Add(u"c", 3);
  o->Delete(0);
  EXPECT_EQ(&o->HashTable(), &index) << "a reference to the index stays valid through edits";
  // Deleting position 0 of (b, a, c) leaves (c, a).
  EXPECT_EQ(index.IndexOf(u"c"), 0);
  EXPECT_EQ(index.IndexOf(u"a"), 1);
  EXPECT_EQ(index.IndexOf(u"b"), -1);
}

}  // namespace

TEST(Object, ReadNamesRenamedAndLookedUp) {
  // The objects of a reading share one block per name: renaming the pairs of one object (kept as
  // bytes, widened or not) leaves the others' names, and every look-up, as they were.
  const auto tree = TvxJSON::ParseUtf8(
      R"([{"n\u00e4me":1,"other":2,"n\u00e4me":3},{"n\u00e4me":4},{"other":5}])");
  ASSERT_NE(tree, nullptr);
  auto* first = static_cast<TvxJSONobject*>(tree->Item(0));
  auto* second = static_cast<TvxJSONobject*>(tree->Item(1));
  auto* third = static_cast<TvxJSONobject*>(tree->Item(2));
  EXPECT_EQ(first->getInt(u"n\u00e4me"), 1);  // found before any name is widened
  EXPECT_TRUE(static_cast<TvxJSONobjectmethod*>(second->Item(0))->Name() == u"n\u00e4me");
  first->SetNameAt(0, u"renamed");
  first->SetNameAt(1, u"n\u00e4me");
  EXPECT_EQ(first->getInt(u"renamed"), 1);
  EXPECT_EQ(first->getInt(u"n\u00e4me"), 2);
  EXPECT_EQ(NumberOf(first->ValueAt(2)), 2);  // its name's first pair is now the second
  EXPECT_EQ(second->getInt(u"n\u00e4me"), 4);
  EXPECT_EQ(third->getInt(u"other"), 5);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()),
            "[{\"renamed\":1,\"n\xC3\xA4me\":2,\"n\xC3\xA4me\":3},{\"n\xC3\xA4me\":4},"
            "{\"other\":5}]");
  EXPECT_TRUE(TvxJSON::GenerateText(tree.get()) ==
              u"[{\"renamed\":1,\"n\u00e4me\":2,\"n\u00e4me\":3},{\"n\u00e4me\":4},"
              u"{\"other\":5}]");

  // A pair of no object takes a new name; the one it had stays with the others.
  auto pair = TvxJSONobjectmethod::Generate(u"free", TvxJSONnumber::Generate(6));
  pair->SetName(u"freed \u00e4");
  EXPECT_TRUE(pair->Name() == u"freed \u00e4");
  third->SetNameAt(0, u"");
  EXPECT_EQ(third->ValueAt(0), nullptr);  // the empty name is found by name only
  EXPECT_EQ(NumberOf(third->OldGetField(u"")), 5);
}
