// The pairs a reading puts in objects, kept without a pair object until the interface hands one
// out: look-ups, renames and replacements agree before and after, the writers give the same text,
// and only handing out a pair makes one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace {

using rtl::Variant;

std::unique_ptr<TvxJSONobject> ReadObject(const std::string& text) {
  auto tree = TvxJSON::ParseUtf8(text);
  EXPECT_NE(tree, nullptr);
  EXPECT_EQ(tree != nullptr ? tree->SelfType() : jsBase, jsObject);
  return std::unique_ptr<TvxJSONobject>(static_cast<TvxJSONobject*>(tree.release()));
}

TvxJSONobjectmethod* PairAt(const TvxJSONobject& o, int i) {
  TvxJSONbase* e = o.Item(i);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(e != nullptr ? e->SelfType() : jsBase, jsBase);  // pairs report jsBase
  return static_cast<TvxJSONobjectmethod*>(e);
}

// Every text the writers give for v.
std::vector<std::string> Texts(const TvxJSONbase* v) {
  TvxWriteOptions exact;
  exact.ExactNumbers = true;
  exact.Indent = 3;
  return {TvxJSON::GenerateUtf8(v), TvxJSON::GenerateUtf8(v, 2), TvxJSON::GenerateUtf8(v, exact),
          rtl::EncodeUtf8(TvxJSON::GenerateText(v)), rtl::EncodeUtf8(TvxJSON::GenerateText(v, 1))};
}

constexpr const char* kDuplicates =
    R"({"a":1,"b":"two","a":[3],"":null,"c":{"d":true},"b":false,"t\u00e9":"\u00e9"})";

// Look-ups by name and position answer the same whether or not the pairs were handed out, with
// the index built before or after, and repeated names finding their first pair.
TEST(ReadPairs, LookupsAgreeBeforeAndAfterPairsAreMade) {
  for (const bool indexFirst : {false, true}) {
    for (const bool makePairs : {false, true}) {
      SCOPED_TRACE(testing::Message() << "index first " << indexFirst << ", pairs " << makePairs);
      auto o = ReadObject(kDuplicates);
      ASSERT_NE(o, nullptr);
      ASSERT_TRUE(o->UseHash());
      if (indexFirst) {
        EXPECT_FALSE(o->HashTable().Empty());
      }
      if (makePairs) {
        for (int i = 0; i < o->Count(); i += 2) EXPECT_NE(PairAt(*o, i), nullptr);
      }
      ASSERT_EQ(o->Count(), 7);
      EXPECT_EQ(o->IndexOfName(u"a"), 0);
      EXPECT_EQ(o->IndexOfName(u"b"), 1);
      EXPECT_EQ(o->IndexOfName(u""), 3);
      EXPECT_EQ(o->IndexOfName(u"t\u00e9"), 6);
      EXPECT_EQ(o->IndexOfName(u"x"), -1);
      EXPECT_EQ(o->OldGetField(u"a")->Value(), Variant(1.0));
      EXPECT_EQ(o->ValueAt(2), o->OldGetField(u"a"));  // the first pair bearing the name
      EXPECT_EQ(o->ValueAt(5), o->OldGetField(u"b"));
      EXPECT_EQ(o->ValueAt(3), nullptr);  // the empty name is found by name only
      EXPECT_EQ(o->OldGetField(u"")->SelfType(), jsNull);
      EXPECT_EQ(o->NameAt(2), u"a");
      EXPECT_EQ(o->NameAt(6), u"t\u00e9");
      EXPECT_EQ(o->getString(u"b"), u"two");
      EXPECT_EQ(o->getInt(2), 1);
      EXPECT_EQ(o->getString(6), u"\u00e9");
      EXPECT_THROW((void)o->getBoolean(5), rtl::EInvalidCast);  // reads the first "b"
      EXPECT_EQ(o->IndexOfObject(o->OldGetField(u"c")), 4);
      EXPECT_EQ(o->IndexOfObject(PairAt(*o, 2)->ObjValue()), 2);
      EXPECT_EQ(PairAt(*o, 5)->ObjValue()->Value(), Variant(false));
      EXPECT_EQ(PairAt(*o, 2)->Name(), u"a");
      EXPECT_EQ(PairAt(*o, 3)->Name(), u"");
      // A pair once made is the one handed out from then on.
      EXPECT_EQ(o->Item(1), o->Member(Variant(1.0)));

      std::vector<std::string> names;
      o->ForEach(
          [&](const WideString& name, TvxJSONbase* e, void*, bool&) {
            names.push_back(rtl::EncodeUtf8(name) + "=" + TvxJSON::GenerateUtf8(e));
          },
          nullptr);
      EXPECT_EQ(names, (std::vector<std::string>{"a=1", "b=\"two\"", "a=1", "c={\"d\":true}",
                                                 "b=\"two\"", "t\xc3\xa9=\"\xc3\xa9\""}));
    }
  }
}

// A pair handed out and then changed through it or through its object: the object's look-ups
// and its text follow.
TEST(ReadPairs, PairHandedOutThenChanged) {
  auto o = ReadObject(kDuplicates);
  ASSERT_NE(o, nullptr);
  (void)o->HashTable();
  TvxJSONobjectmethod* first = PairAt(*o, 0);
  // Held by the object: renamed only through it.
  EXPECT_THROW(first->SetName(u"z"), rtl::Exception);
  o->SetNameAt(0, u"z");
  EXPECT_EQ(first->Name(), u"z");
  EXPECT_EQ(o->IndexOfName(u"a"), 2);
  EXPECT_EQ(o->IndexOfName(u"z"), 0);
  // Renaming a pair not yet made.
  o->SetNameAt(5, u"y");
  EXPECT_EQ(o->IndexOfName(u"y"), 5);
  EXPECT_EQ(o->ValueAt(5)->Value(), Variant(false));
  // Changing a value through the pair.
  PairAt(*o, 1)->ObjValue()->SetValue(Variant(u"deux"));
  EXPECT_EQ(o->getString(u"b"), u"deux");
  // Replacing a made pair and one not made.
  auto replaced = TvxJSONobjectmethod::Generate(u"b", TvxJSONnumber::Generate(9.0));
  EXPECT_EQ(o->SetItem(0, std::move(replaced)), nullptr);
  EXPECT_EQ(o->IndexOfName(u"b"), 0);
  EXPECT_EQ(o->IndexOfName(u"z"), -1);
  EXPECT_EQ(o->SetItem(4, TvxJSONobjectmethod::Generate(u"e", TvxJSONlist::Generate())), nullptr);
  EXPECT_EQ(o->IndexOfName(u"c"), -1);
  EXPECT_EQ(o->IndexOfName(u"e"), 4);
  std::unique_ptr<TvxJSONbase> held = o->OldSetField(u"a", TvxJSONboolean::Generate(true));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(TvxJSON::GenerateUtf8(held.get()), "[3]");
  o->Delete(3);  // the last pair, not made, takes its place
  EXPECT_EQ(o->IndexOfName(u"t\u00e9"), 3);
  EXPECT_EQ(TvxJSON::GenerateUtf8(o.get()),
            "{\"b\":9,\"b\":\"deux\",\"a\":true,\"t\xc3\xa9\":\"\xc3\xa9\",\"e\":[],\"y\":false}");
}

// The writers give the same text for every form, whichever pairs were handed out.
TEST(ReadPairs, WritersGiveTheSameTextBeforeAndAfter) {
  const std::string text =
      R"({"a":{"b":[1,{"c":2.5e300,"d":"\/x"}],"e":{}},"f":[{"g":null}],"":-0.0,"h":"x\ny"})";
  auto o = ReadObject(text);
  ASSERT_NE(o, nullptr);
  const std::vector<std::string> before = Texts(o.get());
  EXPECT_EQ(before[0],
            R"({"a":{"b":[1,{"c":2.5E300,"d":"\/x"}],"e":{}},"f":[{"g":null}],"":0,"h":"x\ny"})");
  // Every pair at every depth made, a few values too.
  std::vector<TvxJSONbase*> work{o.get()};
  while (!work.empty()) {
    TvxJSONbase* v = work.back();
    work.pop_back();
    for (int i = 0; i < v->Count(); ++i) {
      TvxJSONbase* e = v->Item(i);
      if (e->SelfType() == jsBase) e = static_cast<TvxJSONobjectmethod*>(e)->ObjValue();
      if (e != nullptr) work.push_back(e);
    }
  }
  EXPECT_EQ(Texts(o.get()), before);
}

// Look-ups by name, the index, the getters and the writers make no pair: a tree of many pairs
// takes no more room for them.
TEST(ReadPairs, LookupsGettersAndWritersMakeNoPairs) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i)
    text += R"({"name":"a string","x":0.5,"on":true,"more":[],"x":2},)";
  text += "{}]";
  auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  const auto& list = static_cast<const TvxJSONlist&>(*tree);
  // The name indexes are built on their first look-up by name, and the values' objects (the
  // string's, the empty list's) made on their first access: both done before counting.
  for (int i = 0; i + 1 < list.Count(); ++i) {
    const auto& o = static_cast<const TvxJSONobject&>(*list.Item(i));
    const TvxJSONbase* name = o.OldGetField(u"name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(static_cast<const TvxJSONstring*>(name)->Text(), u"a string");
    ASSERT_NE(o.OldGetField(u"more"), nullptr);
  }
  const std::size_t slabs = vxjson::PoolSlabCount();
  double sum = 0;
  for (int i = 0; i + 1 < list.Count(); ++i) {
    const auto& o = static_cast<const TvxJSONobject&>(*list.Item(i));
    sum += o.getDouble(u"x") + o.getDouble(4) + o.getInt(1);  // the first "x" each
    EXPECT_TRUE(o.getBoolean(u"on"));
    EXPECT_EQ(o.NameAt(3), u"more");
    EXPECT_EQ(o.IndexOfName(u"more"), 3);
    EXPECT_EQ(o.OldGetField(u"more")->Count(), 0);
    EXPECT_EQ(o.ValueAt(3), o.OldGetField(u"more"));
    EXPECT_EQ(o.IndexOfObject(o.OldGetField(u"name")), 0);
  }
  EXPECT_EQ(sum, 20000 * 1.0);
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), text);
  EXPECT_EQ(vxjson::PoolSlabCount(), slabs);
}

// Deep objects of pairs, some of them made, are freed without recursion, as is what a failed
// reading had built.
TEST(ReadPairs, DeepObjectsAreFreed) {
  constexpr int kDepth = 500000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += R"({"a":null,"b":)";
  text += "1" + std::string(kDepth, '}');
  auto tree = TvxJSON::ParseUtf8(text);
  ASSERT_NE(tree, nullptr);
  TvxJSONbase* v = tree.get();
  for (int depth = 0; v != nullptr && v->Count() == 2; ++depth) {
    // Every third level with its pair made.
    v = depth % 3 == 0 ? static_cast<TvxJSONobjectmethod*>(v->Item(1))->ObjValue()
                       : static_cast<TvxJSONobject*>(v)->OldGetField(u"b");
  }
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Value(), Variant(1.0));
  EXPECT_EQ(TvxJSON::GenerateUtf8(tree.get()), text);
  tree.reset();
  EXPECT_EQ(TvxJSON::ParseUtf8(text.substr(0, text.size() - 1)), nullptr);
  EXPECT_EQ(TvxJSON::ParseUtf8(text.substr(0, text.size() / 2)), nullptr);
}

}  // namespace
