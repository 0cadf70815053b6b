// Editing and reading containers: typed adds, deletes, identity look-ups, replacing a field,
// typed getters and enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/uVxJSON.h"

namespace {

using rtl::Variant;

// Reads each position with getString, which raises EInvalidCast on an element that is not a
// string, so the list passed in must hold strings or empty positions.
std::vector<WideString> Texts(const TvxJSONlist& list) {
  std::vector<WideString> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.getString(i));
  return out;
}

// Gives the names in pair order, repeated ones included, so a test can see which pair moved where
// after a deletion.
std::vector<WideString> Names(const TvxJSONobject& o) {
  std::vector<WideString> out;
  for (int i = 0; i < o.Count(); ++i) out.push_back(o.NameAt(i));
  return out;
}

// Delete does not shift the later elements down. It puts the last one into the freed position:
// deleting index 1 of a, b, c, d leaves a, d, c. Code that keeps positions across a Delete must
// allow for this. Deleting the last index simply shortens the list, and -1 or 4 on four elements
// changes nothing.
TEST(ListDelete, LastElementFillsTheGap) {
  const struct {
    int idx;
    std::vector<WideString> left;
  } cases[] = {
      {1, {u"a", u"d", u"c"}},        {3, {u"a", u"b", u"c"}},       {0, {u"d", u"b", u"c"}},
      {-1, {u"a", u"b", u"c", u"d"}}, {4, {u"a", u"b", u"c", u"d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idx);
    auto list = TvxJSONlist::Generate();
    for (const char16_t* s : {u"a", u"b", u"c", u"d"}) list->Add(s);
    // Taken before the Delete, while d is still at position 3, so that the check below can compare
    // addresses.
    TvxJSONbase* last = list->Item(3);
    list->Delete(c.idx);
    EXPECT_EQ(Texts(*list), c.left);
    // Only indexes 0 to 2 leave a gap for d to fill. With 3, d itself is the element deleted, and
    // with -1 or 4 nothing moves.
    if (c.idx >= 0 && c.idx < 3) {
      EXPECT_EQ(list->Item(c.idx), last) << "the same element moved, not a copy";
    }
  }
}

// A container keeps up to two elements in itself and moves them to a block of their own when a
// third comes; growing past that from what the reader made, and shrinking back, keeps every
// element (the same values, not copies) in its place.
TEST(ContainerOps, GrowingPastTwoElementsAndBack) {
  // The four starting sizes lie on both sides of the two-element limit, so the move to a separate
  // block is reached from lists the reader made empty, partly filled, full and already past it.
  for (const char* text : {"[]", "[1]", "[1,2]", "[1,2,3]"}) {
    SCOPED_TRACE(text);
    auto read = TvxJSON::ParseUtf8(text);
    ASSERT_NE(read, nullptr);
    auto& list = static_cast<TvxJSONlist&>(*read);
    // Plain pointers for comparing addresses; the list goes on owning the elements.
    std::vector<const TvxJSONbase*> held;
    for (int i = 0; i < list.Count(); ++i) held.push_back(list.Item(i));
    while (list.Count() < 5) {
      // The value is one more than the current count, so "[1,2]" gains 3, 4 and 5 and all four
      // starts end as the same text.
      list.Add(list.Count() + 1);
      held.push_back(list.Item(list.Count() - 1));
      // All positions are checked after each Add, because the change of storage happens at one
      // particular Add and could disturb elements added long before.
      for (int i = 0; i < list.Count(); ++i)
        ASSERT_EQ(list.Item(i), held[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(TvxJSON::GenerateUtf8(read.get()), "[1,2,3,4,5]");
    while (list.Count() > 0) list.Delete(list.Count() - 1);
    // Removing from the end moves no element, so this loop checks shrinking alone, down to
    // nothing.
    EXPECT_EQ(TvxJSON::GenerateUtf8(read.get()), "[]");
    // A list that grew and was then emptied must still take new elements, starting from position 0
    // again.
    list.Add(u"again");
    list.Add(true);
    EXPECT_EQ(TvxJSON::GenerateUtf8(read.get()), "[\"again\",true]");
  }

  auto read = TvxJSON::ParseUtf8(R"({"a":1,"b":{"c":[2]}})");
  ASSERT_NE(read, nullptr);
  auto& object = static_cast<TvxJSONobject&>(*read);
  // The third pair, which takes the object past the two it was read with. The look-ups that follow
  // show that both old and new names are still found.
  object.Add(u"d", 3);
  EXPECT_EQ(object.getInt(u"a"), 1);
  EXPECT_EQ(object.getInt(u"d"), 3);
  // The last pair, d, fills the place of a, so the text starts with d although it was added last.
  // The nested list under b is not touched.
  object.Delete(0);
  EXPECT_EQ(TvxJSON::GenerateUtf8(read.get()), R"({"d":3,"b":{"c":[2]}})");
}

// The parameter goes to TvxJSONobject::Generate and chooses how names are looked up. The tests
// expect the same results for both values, so a change to one way of looking up must be matched in
// the other.
class ObjectOps : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(IndexMode, ObjectOps, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "UseHash" : "Scan"; });

// Deleting a pair changes the position of another one, so the look-up must be corrected for two
// names: the deleted x is gone, and z, which was at 2, must now be found at 0.
TEST_P(ObjectOps, DeleteMovesTheLastPairAndLookupsFollow) {
  auto o = TvxJSONobject::Generate(GetParam());
  o->Add(u"x", 1);
  o->Add(u"y", 2);
  o->Add(u"z", 3);
  o->Delete(0);
  EXPECT_EQ(Names(*o), (std::vector<WideString>{u"z", u"y"}));
  EXPECT_EQ(o->IndexOfName(u"z"), 0);
  EXPECT_EQ(o->IndexOfName(u"y"), 1);
  EXPECT_EQ(o->IndexOfName(u"x"), -1);
  // With two pairs left the valid positions are 0 and 1, so both of these calls must leave the
  // object as it is.
  o->Delete(-1);
  o->Delete(2);
  EXPECT_EQ(o->Count(), 2);
  o->Delete(1);
  o->Delete(0);
  EXPECT_EQ(o->Count(), 0);
  EXPECT_EQ(o->IndexOfName(u"z"), -1);
  // No entry may outlive its pair. This holds in scan mode too, where the table has to be just as
  // empty at the end.
  EXPECT_TRUE(o->HashTable().Empty());
}

// With repeated names a look-up gives the pair at the lowest position, and the move made by Delete
// can change which pair that is. Starting from a=1, b=2, a=3, deleting 0 brings a=3 to the front,
// so a now reads 3. Deleting 1 moves a=3 to position 1, behind a=1, so a still reads 1.
TEST_P(ObjectOps, DeleteWithRepeatedNames) {
  const struct {
    int idx;
    std::vector<WideString> names;
    // The value that looking up the name a must give after the deletion.
    double a;
  } cases[] = {
      {0, {u"a", u"b"}, 3},  // the second a moves to the front and becomes the first
      {2, {u"a", u"b"}, 1},
      {1, {u"a", u"a"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idx);
    auto o = TvxJSONobject::Generate(GetParam());
    o->Add(u"a", 1);
    o->Add(u"b", 2);
    o->Add(u"a", 3);
    o->Delete(c.idx);
    EXPECT_EQ(Names(*o), c.names);
    EXPECT_EQ(o->getDouble(u"a"), c.a);
    // In all three cases some pair named a ends up at position 0, either the original one or the
    // one moved there.
    EXPECT_EQ(o->IndexOfName(u"a"), 0);
  }
}

// Two elements with the value 5 are told apart by address. A search by content would give 0 for
// both.
TEST(ContainerOps, IndexOfComparesIdentityNotContent) {
  auto list = TvxJSONlist::Generate();
  list->Add(5);
  list->Add(5);
  EXPECT_EQ(list->IndexOf(list->Item(1)), 1);
  EXPECT_EQ(list->IndexOf(list->Item(0)), 0);
  // Lives on the stack and is never added, so it stands for an element the container does not
  // hold.
  TvxJSONnumber stranger;
  EXPECT_EQ(list->IndexOf(&stranger), -1);

  auto o = TvxJSONobject::Generate(true);
  o->Add(u"a", 5);
  o->Add(u"b", 5);
  // The value stored under c is itself a pair named d with no value. This shows that IndexOfObject
  // compares the address of whatever a pair holds, even when that is another pair.
  o->Add(u"c", std::unique_ptr<TvxJSONbase>(TvxJSONobjectmethod::Generate(u"d", nullptr)));
  EXPECT_EQ(o->IndexOfObject(o->OldGetField(u"b")), 1);
  // Item gives the pair at a position, while IndexOfObject searches the values inside the pairs,
  // so passing a pair taken from Item finds nothing.
  EXPECT_EQ(o->IndexOfObject(o->Item(0)), -1) << "a pair is not a pair's value";
  EXPECT_EQ(o->IndexOfObject(o->OldGetField(u"c")), 2);
  EXPECT_EQ(o->IndexOfObject(&stranger), -1);
}

// OldSetField takes ownership of the new value and gives back whatever the caller now owns: the
// replaced value when the name exists, or the very value passed in when it does not. It does not
// add a pair for an unknown name.
TEST_P(ObjectOps, OldSetFieldHandsBackTheReplacedValue) {
  auto o = TvxJSONobject::Generate(GetParam());
  o->Add(u"a", 1);
  o->Add(u"b", 2);
  o->Add(u"a", 3);

  // Absent name: nothing changes and the value comes straight back.
  auto stray = TvxJSONstring::Generate(u"s");
  // Kept because stray is null once it has been moved from, and the address is needed for the
  // comparisons below.
  TvxJSONstring* strayRaw = stray.get();
  auto back = o->OldSetField(u"c", std::move(stray));
  EXPECT_EQ(back.get(), strayRaw);
  EXPECT_EQ(o->Count(), 3);
  EXPECT_EQ(o->IndexOfName(u"c"), -1);

  // Present name: the first pair takes the value; the old one is the caller's and still works.
  TvxJSONbase* oldRaw = o->OldGetField(u"a");
  // The string that was refused for c is used again here, so strayRaw now becomes the address
  // expected in the first pair named a.
  auto old = o->OldSetField(u"a", std::move(back));
  EXPECT_EQ(old.get(), oldRaw);
  EXPECT_EQ(old->Value(), Variant(1.0));
  EXPECT_EQ(o->OldGetField(u"a"), strayRaw);
  EXPECT_EQ(o->getString(u"a"), u"s");
  EXPECT_EQ(o->IndexOfName(u"a"), 0);
  // A look-up of a would give the first pair again, so the later one is reached by position. Item
  // returns the base type, and the cast is needed to get at the value.
  const auto* third = dynamic_cast<const TvxJSONobjectmethod*>(o->Item(2));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->ObjValue()->Value(), Variant(3.0)) << "only the first pair changes";

  // None empties the pair.
  auto taken = o->OldSetField(u"b", nullptr);
  // The caller receives the number 2 while the pair stays, still named b and still at position 1,
  // but without a value. Reading it then behaves as for a missing name: null from OldGetField and
  // 0 from getInt.
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Value(), Variant(2.0));
  EXPECT_EQ(o->Count(), 3);
  EXPECT_EQ(o->OldGetField(u"b"), nullptr);
  EXPECT_EQ(o->getInt(u"b"), 0);
  EXPECT_EQ(o->NameAt(1), u"b");
  int calls = 0;
  // A pair without a value is passed over, so three pairs give two calls, both for the name a.
  o->ForEach(
      [&](const WideString& name, TvxJSONbase*, void*, bool&) {
        ++calls;
        EXPECT_NE(name, u"b");
      },
      nullptr);
  EXPECT_EQ(calls, 2);
}

// A u"" literal is a pointer, and C++ prefers the built-in conversion from pointer to bool over
// building a WideString. The type checks make sure that such text is stored as a string and not as
// true. Integers and doubles both become numbers. Add returns the position of the new element.
TEST(ContainerOps, TypedAddsPickTheOverloadByArgumentType) {
  auto list = TvxJSONlist::Generate();
  EXPECT_EQ(list->Add(true), 0);
  EXPECT_EQ(list->Add(1), 1);
  EXPECT_EQ(list->Add(1.5), 2);
  EXPECT_EQ(list->Add(u"s"), 3);
  EXPECT_EQ(list->Add(WideString(u"w")), 4);
  EXPECT_EQ(list->Item(0)->SelfType(), jsBoolean);
  EXPECT_EQ(list->Item(1)->SelfType(), jsNumber);
  EXPECT_EQ(list->Item(2)->SelfType(), jsNumber);
  EXPECT_EQ(list->Item(3)->SelfType(), jsString);
  EXPECT_TRUE(list->getBoolean(0));
  EXPECT_EQ(list->getDouble(1), 1.0);
  EXPECT_EQ(list->getDouble(2), 1.5);
  EXPECT_EQ(list->getWideString(4), u"w");

  auto o = TvxJSONobject::Generate(true);
  EXPECT_EQ(o->Add(u"b", false), 0);
  EXPECT_EQ(o->Add(u"i", 7), 1);
  EXPECT_EQ(o->Add(u"d", 0.25), 2);
  EXPECT_EQ(o->Add(u"s", u"t"), 3);
  // Add does not look for an existing name: the second i goes to position 4, while look-ups by
  // name keep finding the 7 at position 1.
  EXPECT_EQ(o->Add(u"i", 8), 4) << "a repeated name makes a second pair";
  EXPECT_EQ(o->Count(), 5);
  EXPECT_EQ(o->ValueAt(0)->SelfType(), jsBoolean);
  EXPECT_EQ(o->getDouble(u"i"), 7.0);
  EXPECT_EQ(o->getDouble(u"d"), 0.25);
  EXPECT_EQ(o->getString(u"s"), u"t");
  EXPECT_EQ(o->IndexOfName(u"i"), 1);
}

// A list holding one element of every kind, for the getter tables.
class Getters : public ::testing::Test {
 protected:
  // The tables in the tests refer to these elements by number, so adding or moving one here means
  // changing the tables as well. The null at 2 is an element of its own kind, not an empty
  // position, and the getters treat the two differently.
  void SetUp() override {
    list = TvxJSONlist::Generate();
    list->Add(u"text");                          // 0
    list->Add(true);                             // 1
    list->Add(std::make_unique<TvxJSONnull>());  // 2
    list->Add(TvxJSONlist::Generate());          // 3
    list->Add(TvxJSONobject::Generate(true));    // 4
    list->Add(7);                                // 5
    list->Add(-3.9);                             // 6
  }
  // Built anew for each test, so a test may change it without affecting the others.
  std::unique_ptr<TvxJSONlist> list;
};

// The value is cut toward zero to a 64-bit integer, and the low 32 bits of that are the result. So
// 2^32 + 5 gives 5, 2^31 becomes the smallest int32_t, and 2^63 - 1024 ends in the bits FFFFFC00,
// which read as -1024.
TEST_F(Getters, IntDropsTheFractionAndKeepsTheLow32Bits) {
  const struct {
    long double value;
    int32_t expected;
  } cases[] = {
      {3.9L, 3},
      {-3.9L, -3},
      {4294967296.0L + 5, 5},
      {2147483648.0L, INT32_MIN},
      {-1.0L, -1},
      {0.999L, 0},
      {9223372036854774784.0L, static_cast<int32_t>(0xFFFFFC00u)},  // largest double below 2^63
  };
  for (const auto& c : cases) {
    auto l = TvxJSONlist::Generate();
    l->Add(TvxJSONnumber::Generate(c.value));
    EXPECT_EQ(l->getInt(0), c.expected) << static_cast<double>(c.value);
  }
}

// Two limits apply. A number too large for a double, such as 1e400, raises EOverflow from getInt
// and getDouble alike. A number that fits a double but not 64 bits, such as 2^63 or 1e300, raises
// EInvalidOp from getInt.
TEST_F(Getters, IntOutside64BitsOrBeyondDoubleRaises) {
  const struct {
    long double value;
    bool overflow;  // else invalid operation
  } cases[] = {{9223372036854775808.0L, false}, {-1e19L, false}, {1e300L, false}, {1e400L, true}};
  for (const auto& c : cases) {
    auto l = TvxJSONlist::Generate();
    l->Add(TvxJSONnumber::Generate(c.value));
    if (c.overflow) {
      EXPECT_THROW(l->getInt(0), rtl::EOverflow);
      EXPECT_THROW(l->getDouble(0), rtl::EOverflow);
    } else {
      // Written out as a try block because the message is checked as well as the type. Getting
      // past the call without an exception is reported as a failure.
      try {
        l->getInt(0);
        ADD_FAILURE() << static_cast<double>(c.value);
      } catch (const rtl::EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
      }
    }
  }
  auto l = TvxJSONlist::Generate();
  l->Add(TvxJSONnumber::Generate(-9223372036854775808.0L));
  // The lower limit belongs to the range although the upper one, 2^63, does not. Its low 32 bits
  // are all zero, hence the 0.
  EXPECT_EQ(l->getInt(0), 0) << "-2^63 itself fits";
}

// An element of the wrong kind raises EInvalidCast, even when it is a null, while a position
// outside the list gives the default of the getter's type. The two cases must stay apart, since
// callers may count on a default for what is absent.
TEST_F(Getters, WrongClassRaisesInvalidCastAndMissingGivesDefault) {
  enum Getter { Int, Dbl, Str, WStr, Bool };
  const struct {
    Getter getter;
    std::vector<int> wrong;
  } cases[] = {
      {Int, {0, 1, 2, 3, 4}},  {Dbl, {0, 1, 2, 3, 4}},  {Str, {1, 2, 3, 4, 5}},
      {WStr, {1, 2, 3, 4, 5}}, {Bool, {0, 2, 3, 4, 5}},
  };
  // Turns every result into a string so that one table can serve getters of different types. For
  // the two text getters the length stands in for the text.
  auto call = [&](Getter g, int idx) {
    switch (g) {
      case Int:
        return std::to_string(list->getInt(idx));
      case Dbl:
        return std::to_string(list->getDouble(idx));
      case Str:
        return std::to_string(list->getString(idx).size());
      case WStr:
        return std::to_string(list->getWideString(idx).size());
      case Bool:
        return std::to_string(list->getBoolean(idx));
    }
    // Reached only if g is none of the five enumerators.
    return std::string();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.getter);
    for (int idx : c.wrong) EXPECT_THROW(call(c.getter, idx), rtl::EInvalidCast) << idx;
    // Compares the positions with one another. The checks after the loop then fix what the default
    // really is for four of the getters.
    for (int idx : {-1, 7, 100}) EXPECT_EQ(call(c.getter, idx), call(c.getter, -1)) << idx;
  }
  EXPECT_EQ(list->getInt(-1), 0);
  EXPECT_EQ(list->getDouble(7), 0.0);
  EXPECT_EQ(list->getString(7), u"");
  EXPECT_FALSE(list->getBoolean(7));
  EXPECT_EQ(list->getInt(5), 7);
  EXPECT_EQ(list->getInt(6), -3);
  EXPECT_EQ(list->getString(0), u"text");
  EXPECT_TRUE(list->getBoolean(1));

  // An empty position reads as missing.
  (void)list->SetItem(5, nullptr);
  // Position 5 held the number 7. Once emptied it still counts as a position, but getInt gives 0
  // and raises nothing.
  EXPECT_EQ(list->getInt(5), 0);
}

// Reading by position goes through the name found there. Position 4 is named n, so the look-up
// ends at the first n and gives 7 rather than its own 8. Position 0 has an empty name and gives 0
// although 5 is stored. An absent name gives the default, while a value of another kind raises
// EInvalidCast.
TEST(ObjectGetters, ByNameAndByPosition) {
  auto o = TvxJSONobject::Generate(true);
  o->Add(u"", 5);
  o->Add(u"n", 7);
  o->Add(u"s", u"text");
  o->Add(u"b", true);
  o->Add(u"n", 8);
  EXPECT_EQ(o->getInt(0), 0) << "an empty name cannot be read by position";
  EXPECT_EQ(o->getInt(1), 7);
  EXPECT_EQ(o->getInt(4), 7) << "a later pair reads the first pair bearing its name";
  EXPECT_EQ(o->getInt(u"n"), 7);
  EXPECT_EQ(o->getDouble(u"n"), 7.0);
  EXPECT_EQ(o->getString(u"s"), u"text");
  EXPECT_EQ(o->getWideString(2), u"text");
  EXPECT_TRUE(o->getBoolean(u"b"));
  EXPECT_FALSE(o->getBoolean(u"absent"));
  EXPECT_EQ(o->getWideString(u"absent"), u"");
  EXPECT_EQ(o->getInt(u"absent"), 0);
  EXPECT_THROW(o->getString(u"n"), rtl::EInvalidCast);
  EXPECT_THROW(o->getBoolean(u"s"), rtl::EInvalidCast);
}

// ForEach, recording each call.
struct Call {
  // For a list this is the position written in decimal, for an object the name of the pair.
  WideString name;
  // Still owned by the container, so it must not be used after that element is deleted.
  TvxJSONbase* elem;
};

// Also checks the callback's contract: Continue is true on entry to each call, and the data
// pointer given to ForEach arrives unchanged. The default of -1 equals no possible size, so the
// walk then runs to its end.
std::vector<Call> Enumerate(const TvxJSONcustomlist& c, int stopAfter = -1) {
  std::vector<Call> calls;
  c.ForEach(
      [&](const WideString& name, TvxJSONbase* elem, void* data, bool& Continue) {
        EXPECT_TRUE(Continue);
        EXPECT_EQ(data, &calls);
        calls.push_back({name, elem});
        // Set after the call is recorded, so stopAfter counts the stopping call too.
        if (static_cast<int>(calls.size()) == stopAfter) Continue = false;
      },
      &calls);
  return calls;
}

TEST(ForEach, ListsSkipEmptyPositionsAndStopOnRequest) {
  auto empty = TvxJSONlist::Generate();
  EXPECT_TRUE(Enumerate(*empty).empty());

  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(2);
  list->Add(3);
  (void)list->SetItem(1, nullptr);
  const auto calls = Enumerate(*list);
  ASSERT_EQ(calls.size(), 2u);
  // The names keep the real positions: after position 1 is emptied the second call is named 2, not
  // 1.
  EXPECT_EQ(calls[0].name, u"0");
  EXPECT_EQ(calls[0].elem, list->Item(0));
  EXPECT_EQ(calls[1].name, u"2");
  EXPECT_EQ(calls[1].elem, list->Item(2));

  EXPECT_EQ(Enumerate(*list, 1).size(), 1u);
  list->ForEach(TvxJSONFuncEnum(), nullptr);  // unset: nothing happens
}

// Three pairs give two calls. The pair with the empty name is passed over, and the second a is
// reported with the value of the first, since the value is found through the name just as when
// reading by position.
TEST(ForEach, ObjectsPassNamesAndTheFirstPairsValue) {
  auto o = TvxJSONobject::Generate(true);
  o->Add(u"a", 1);
  o->Add(u"a", 2);
  o->Add(u"", 3);
  const auto calls = Enumerate(*o);
  ASSERT_EQ(calls.size(), 2u);
  for (const Call& c : calls) {
    EXPECT_EQ(c.name, u"a");
    EXPECT_EQ(c.elem, o->OldGetField(u"a"));
  }
}

TEST(ForEach, CallbackEditingTheContainer) {
  auto list = TvxJSONlist::Generate();
  for (int i = 0; i < 4; ++i) list->Add(i);
  int calls = 0;
  list->ForEach(
      [&](const WideString&, TvxJSONbase*, void*, bool&) {
        if (++calls == 1) {
          // Deleting from the end moves nothing, so positions 0 and 1 keep their elements and the
          // walk makes one more call before it runs out of positions.
          list->Delete(3);
          list->Delete(2);  // positions 2 and 3 fall beyond Count and are skipped
        }
      },
      nullptr);
  EXPECT_EQ(calls, 2);

  calls = 0;
  list->ForEach(
      [&](const WideString&, TvxJSONbase*, void*, bool&) {
        ++calls;
        list->Add(100);  // appended elements are not visited
      },
      nullptr);
  // The number of positions to visit is settled before the first call. Two elements give two calls
  // and two additions, hence a Count of 4; a limit read again on each round would keep growing and
  // the walk would not end.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(list->Count(), 4);
}

// ForEach lets the exception through at the first call, makes no second one and leaves the list as
// it was.
TEST(ForEach, ExceptionsFromTheCallbackPropagate) {
  auto list = TvxJSONlist::Generate();
  list->Add(1);
  list->Add(2);
  int calls = 0;
  EXPECT_THROW(list->ForEach(
                   [&](const WideString&, TvxJSONbase*, void*, bool&) {
                     ++calls;
                     throw std::runtime_error("stop");
                   },
                   nullptr),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(list->Count(), 2);
}

}  // namespace
