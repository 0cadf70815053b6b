/*
 * Checks conversion between UTF-8 and UTF-16 with handwritten tables, sweeps over lengths and
 * positions, random bytes and a pass over the code points. ReferenceDecode is a plain second
 * decoder kept here as the yardstick. The table of invalid sequences is run through both decoders,
 * which ties the reference to known answers before the sweep and random tests lean on it. The
 * encoder is checked by decoding its output again and, for surrogates that cannot survive a round
 * trip, against fixed bytes.
 */
#include "rtl/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using rtl::DecodeUtf8;
using rtl::EncodeUtf8;

// The unit expected for each ill-formed piece of input; short so that the tables below stay
// readable.
constexpr char16_t R = 0xFFFD;

// The Encoding standard's decoder, step by step, one byte at a time.
std::u16string ReferenceDecode(const std::string& bytes) {
  std::u16string out;
  // Collects the payload bits of the sequence being read.
  uint32_t cp = 0;
  // Continuation bytes the current sequence calls for, and how many have arrived. A needed of 0
  // means the next byte starts a new sequence.
  int needed = 0, seen = 0;
  // Range allowed for the next continuation byte. Some lead bytes narrow it for the byte right
  // after them.
  unsigned lower = 0x80, upper = 0xBF;
  auto emit = [&](uint32_t c) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      // The offset 0x10000 need not be subtracted here, as its low ten bits are zero. U+1F600
      // gives D83D from the line above and DE00 from this one.
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        emit(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // A second byte below A0 would make an overlong form of a code point under U+0800.
        if (b == 0xE0) lower = 0xA0;
        // ED followed by A0 or more would encode a surrogate, D800 to DFFF.
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // The lowest value is then F0 90 80 80, which is U+10000; anything less would be overlong.
        if (b == 0xF0) lower = 0x90;
        // The highest value is then F4 8F BF BF, which is U+10FFFF.
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        // Reached by stray continuation bytes, by C0 and C1, and by F5 to FF. Each such byte gives
        // its own U+FFFD.
        emit(0xFFFD);
      }
      continue;
    }
    // The index is not advanced here, so the byte that broke the sequence is read again as a first
    // byte. E4 B8 'a' gives one U+FFFD and then 'a'. The loop still moves on, because needed is
    // now 0 and the next turn consumes the byte.
    if (b < lower || b > upper) {
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(0xFFFD);
      continue;  // the byte is read again
    }
    ++i;
    // The narrowed range applies to the first continuation byte alone; later ones may be anything
    // from 80 to BF.
    lower = 0x80;
    upper = 0xBF;
    // Appends six bits. For C3 A9, 3 shifted by six is C0, and adding 29 gives E9.
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      emit(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  // Input that ends inside a sequence gives one U+FFFD, however many of its bytes had arrived.
  if (needed != 0) emit(0xFFFD);
  return out;
}

// Takes ints so that bytes above 7F and zero bytes can be listed directly; a zero does not end the
// string.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The cases sit mostly at the edges of each sequence length, and at D7FF and E000 on either side
// of the surrogates.
TEST(Utf8, ValidSequences) {
  EXPECT_EQ(DecodeUtf8(""), u"");
  EXPECT_EQ(DecodeUtf8("abc"), u"abc");
  EXPECT_EQ(DecodeUtf8(B({0x00})), std::u16string(1, u'\0'));
  EXPECT_EQ(DecodeUtf8(B({0x7F})), u"\x7F");
  EXPECT_EQ(DecodeUtf8(B({0xC2, 0x80})), u"\x80");
  EXPECT_EQ(DecodeUtf8(B({0xC3, 0xA9})), u"é");
  EXPECT_EQ(DecodeUtf8(B({0xDF, 0xBF})), u"\u07FF");
  EXPECT_EQ(DecodeUtf8(B({0xE0, 0xA0, 0x80})), u"\u0800");
  EXPECT_EQ(DecodeUtf8(B({0xE4, 0xB8, 0xAD})), u"中");
  EXPECT_EQ(DecodeUtf8(B({0xED, 0x9F, 0xBF})), u"\uD7FF");
  EXPECT_EQ(DecodeUtf8(B({0xEE, 0x80, 0x80})), u"\uE000");
  EXPECT_EQ(DecodeUtf8(B({0xEF, 0xBF, 0xBF})), u"\uFFFF");
  EXPECT_EQ(DecodeUtf8(B({0xF0, 0x90, 0x80, 0x80})), u"\U00010000");
  EXPECT_EQ(DecodeUtf8(B({0xF0, 0x9F, 0x98, 0x80})), u"\U0001F600");
  EXPECT_EQ(DecodeUtf8(B({0xF4, 0x8F, 0xBF, 0xBF})), u"\U0010FFFF");
  EXPECT_EQ(DecodeUtf8("Plaza Espa\xC3\xB1"
                       "a"),
            u"Plaza España");
}

// The decoder does not strip the mark; it comes out as an ordinary U+FEFF.
TEST(Utf8, ByteOrderMarkIsKept) { EXPECT_EQ(DecodeUtf8(B({0xEF, 0xBB, 0xBF, 'x'})), u"\uFEFFx"); }

TEST(Utf8, InvalidSequences) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      // Overlong forms.
      {B({0xC0, 0x80}), {R, R}},
      {B({0xC1, 0xBF}), {R, R}},
      {B({0xE0, 0x80, 0x80}), {R, R, R}},
      {B({0xE0, 0x9F, 0xBF}), {R, R, R}},
      {B({0xF0, 0x80, 0x80, 0x80}), {R, R, R, R}},
      {B({0xF0, 0x8F, 0xBF, 0xBF}), {R, R, R, R}},
      // Surrogates written in UTF-8.
      {B({0xED, 0xA0, 0x80}), {R, R, R}},
      {B({0xED, 0xBF, 0xBF}), {R, R, R}},
      {B({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}), {R, R, R, R, R, R}},
      // Beyond U+10FFFF and bytes that never occur.
      {B({0xF4, 0x90, 0x80, 0x80}), {R, R, R, R}},
      {B({0xF5, 0x80, 0x80, 0x80}), {R, R, R, R}},
      {B({0xF8}), {R}},
      {B({0xFE}), {R}},
      {B({0xFF}), {R}},
      // Lone continuation bytes.
      {B({0x80}), {R}},
      {B({0xBF, 0x80}), {R, R}},
      // Truncated at the end: one U+FFFD for the whole prefix.
      {B({0xC3}), {R}},
      {B({0xE4}), {R}},
      {B({0xE4, 0xB8}), {R}},
      {B({0xF0, 0x9F}), {R}},
      {B({0xF0, 0x9F, 0x98}), {R}},
      {B({'a', 0xF0, 0x9F, 0x98}), {u'a', R}},
      // Broken by a byte that starts something else: that byte is read again.
      {B({0xC3, 'a'}), {R, u'a'}},
      {B({0xE4, 0xB8, 'a'}), {R, u'a'}},
      {B({0xF0, 0x9F, 0x98, 'a'}), {R, u'a'}},
      {B({0xE4, 0xC3, 0xA9}), {R, u'é'}},
      {B({0xF0, 0x9F, 0xE4, 0xB8, 0xAD}), {R, u'中'}},
      {B({0xC3, 0xC3, 0xA9}), {R, u'é'}},
      {B({0xE0, 0xA0, 0xC0}), {R, R}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.in), c.out) << testing::PrintToString(c.in);
    // Holds the reference to the same handwritten answers, since the random test has nothing else
    // to compare with.
    EXPECT_EQ(ReferenceDecode(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, AppendKeepsWhatIsThere) {
  std::u16string out = u"ab";
  rtl::DecodeUtf8Append("c\xC3\xA9", out);
  EXPECT_EQ(out, u"abcé");
  rtl::DecodeUtf8Append("", out);
  EXPECT_EQ(out, u"abcé");
}

// Puts one non-ASCII piece at every position of runs from 0 to 69 letters, so that it falls
// before, on and after any block edge in that span.
TEST(Utf8, AsciiRunsAcrossBlockBoundaries) {
  for (std::size_t len = 0; len < 70; ++len) {
    for (std::size_t pos = 0; pos <= len; ++pos) {
      std::string s;
      for (std::size_t i = 0; i < len; ++i) s.push_back(static_cast<char>('a' + i % 26));
      std::string t = s;
      t.insert(pos, "\xC3\xA9");
      std::u16string expected;
      for (char c : t.substr(0, pos)) expected.push_back(static_cast<char16_t>(c));
      expected += u"é";
      // Skips the two bytes of the inserted character; the rest is ASCII and widens unchanged.
      for (char c : t.substr(pos + 2)) expected.push_back(static_cast<char16_t>(c));
      ASSERT_EQ(DecodeUtf8(t), expected) << len << " " << pos;
      t = s;
      t.insert(pos, "\xFF");
      ASSERT_EQ(DecodeUtf8(t), ReferenceDecode(t)) << len << " " << pos;
    }
  }
}

TEST(Utf8, RandomBytesMatchReference) {
  // A fixed seed, with plain remainders instead of library distributions, gives the same inputs on
  // every run and platform, so a failure can be repeated.
  std::mt19937_64 rng(8);
  const int interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                             0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int i = 0; i < 50000; ++i) {
    std::string s;
    const std::size_t len = rng() % 40;
    for (std::size_t j = 0; j < len; ++j) {
      // Mixes four sources with equal odds. Uniform bytes alone would seldom form long valid
      // sequences or land on the range limits.
      const unsigned pick = static_cast<unsigned>(rng() % 4);
      if (pick == 0) {
        s.push_back(static_cast<char>(interesting[rng() % std::size(interesting)]));
      } else if (pick == 1) {
        s.push_back(static_cast<char>(0x80 + rng() % 0x40));
      } else if (pick == 2) {
        s.push_back(static_cast<char>('a' + rng() % 26));
      } else {
        s.push_back(static_cast<char>(rng() % 256));
      }
    }
    ASSERT_EQ(DecodeUtf8(s), ReferenceDecode(s)) << testing::PrintToString(s);
  }
}

TEST(Utf8, EveryCodePointRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form of their own; the encoder would turn them into U+FFFD and the
    // round trip would fail.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string u;
    if (c >= 0x10000) {
      u.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      u.push_back(static_cast<char16_t>(c));
    }
    const std::string bytes = EncodeUtf8(u);
    // The length must be the shortest possible, stepping up at 80, 800 and 10000 hex.
    ASSERT_EQ(bytes.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
    ASSERT_EQ(DecodeUtf8(bytes), u) << static_cast<uint32_t>(c);
  }
}

TEST(Utf8, EncodeReplacesUnpairedSurrogates) {
  EXPECT_EQ(EncodeUtf8(u"abc"), "abc");
  EXPECT_EQ(EncodeUtf8(u"é中"), "\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(EncodeUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8(std::u16string{char16_t(0xD800), u'a'}),
            "\xEF\xBF\xBD"
            "a");
  // Low before high is not a pair, so each half is replaced separately.
  EXPECT_EQ(EncodeUtf8(std::u16string{char16_t(0xDC00), char16_t(0xD800)}),
            "\xEF\xBF\xBD\xEF\xBF\xBD");
  // The first high surrogate is alone, but it must not use up the second, which forms U+10000 with
  // the low one after it.
  EXPECT_EQ(EncodeUtf8(std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}),
            "\xEF\xBF\xBD\xF0\x90\x80\x80");
  EXPECT_EQ(EncodeUtf8(std::u16string(1, u'\0')), std::string(1, '\0'));
}

}  // namespace
