// Reading an answer's bytes as they came gives what reading the text of its lines gives, for
// every provider; a summary reading keeps what a batch writes and fails where the full one does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "geocode/Provider.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/google/Google.h"
#include "geocode/providers/nominatim/Nominatim.h"
#include "geocode/providers/pelias/Pelias.h"
#include "geocode/providers/photon/Photon.h"
#include "rtl/Strings.h"
#include "tests/geocode/TestSupport.h"

namespace geotest {
namespace {

using namespace std::string_literals;
using geocode::AnswerStatus;
using geocode::PlaceParts;
using geocode::Provider;

// Reads the same answers in two ways and requires the same result, whether that is a list of
// places or an error. Outcome runs one reading and flattens its status, exception and places into
// a string through Describe, so a single comparison covers success and failure alike. The inputs
// are the fixture files plus answers made up by Oddities, OsmPlaces and Features. One test sets
// decoded text against raw bytes for each provider; another sets a summary reading against a full
// one. Numbers are printed with 17 significant digits, so doubles that differ at all give
// different text.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Everything a place holds, on one line.
std::string Describe(const TPlace& p, PlaceParts parts) {
  // These fields are what both kinds of reading must keep, so they come first and are printed for
  // either.
  std::string out = Utf8(p.GeoFormatedAddr()) + "|" + Number(p.GeoGeometry().Lat) + "," +
                    Number(p.GeoGeometry().Lon) + "|" + Utf8(p.GeoType().CommaText()) + "|" +
                    (p.PartialMatch() ? "partial" : "whole");
  // What follows is held by a full reading only; printing it would make every summary comparison
  // differ.
  if (parts == PlaceParts::kSummary) return out;
  for (const TAddrComp& c : p.GeoAddrComp()) {
    out +=
        "|" + Utf8(c.AddrCompType.CommaText()) + "=" + Utf8(c.LongName) + "/" + Utf8(c.ShortName);
  }
  for (const TPlaceDetail& d : p.Details()) out += "|" + Utf8(d.Name) + ":" + Utf8(d.Text);
  if (const std::optional<TGeoBounds>& b = p.Bounds()) {
    out += "|box " + Number(b->South) + " " + Number(b->West) + " " + Number(b->North) + " " +
           Number(b->East);
  }
  return out;
}

// What a reading gave: its status, its error (type and words), its places.
std::string Outcome(const std::function<void(AnswerStatus&, TObjectList&)>& read,
                    PlaceParts parts = PlaceParts::kAll) {
  // Status and places live outside the try block, so what a reading had filled in before it threw
  // is part of the comparison.
  AnswerStatus status;
  TObjectList places;
  std::string error;
  try {
    read(status, places);
  } catch (const std::exception& e) {
    // The name is that of the exception's actual type, so two errors with the same words but
    // different classes still count as different.
    error = std::string(typeid(e).name()) + ": " + e.what();
  }
  std::string out =
      "status " + Utf8(status.Status) + " (" + Utf8(status.ErrorMessage) + ") error " + error;
  for (const auto& p : places) out += "\n  " + Describe(*p, parts);
  return out;
}

struct Reader {
  const char* name;
  std::unique_ptr<Provider> provider;
};

// The addresses only satisfy the constructors: the tests hand text or bytes straight to the
// reading methods. Each reader is moved in by push_back because its unique_ptr cannot be copied.
std::vector<Reader> Readers() {
  std::vector<Reader> r;
  r.push_back({"google", std::make_unique<geocode::GoogleProvider>("http://127.0.0.1:1", "k")});
  r.push_back({"osm", std::make_unique<geocode::NominatimProvider>("http://127.0.0.1:1", "")});
  r.push_back({"photon", std::make_unique<geocode::PhotonProvider>("http://127.0.0.1:1", "")});
  r.push_back({"pelias", std::make_unique<geocode::PeliasProvider>("http://127.0.0.1:1", "")});
  r.push_back({"offline", std::make_unique<geocode::GazetteerProvider>()});
  return r;
}

// Answers whose bytes and lines differ: breaks of every kind inside and outside strings, a NUL,
// invalid UTF-8 (next to a break, too), a byte order mark, nothing at all, no JSON.
std::vector<std::string> Oddities() {
  const std::string osm =
      R"([{"lat":"40.4","lon":"-3.7","display_name":"X","category":"highway","type":"primary",)"
      R"("address":{"road":"R","country":"España","country_code":"es"}}])";
  const std::string google =
      R"({"status":"OK","results":[{"formatted_address":"X","types":["route"],)"
      R"("address_components":[],"geometry":{"location":{"lat":1.5,"lng":2.5}}}]})";
  std::vector<std::string> out;
  for (const std::string& base : {osm, google}) {
    // Points at the X itself, just past its opening quote, so that replacing one character puts
    // the sample inside the string.
    const std::size_t x = base.find("\"X\"") + 1;
    // Two samples put a break in the middle of a character: between the two bytes of an accented
    // e, and before the last of the three bytes of the euro sign. The last one mixes escapes with
    // a real line feed.
    for (const char* inside : {"a\nb", "a\r\nb", "a\rb", "a\n\rb", "\xC3\n\xA9", "\xE2\x82\r\xAC",
                               "\xFF\xFE", "caf\xC3\xA9", "\\u00e9\\n\n"}) {
      out.push_back(std::string(base).replace(x, 1, inside));
    }
    std::string crlf;
    for (const char c : base) {
      crlf += c;
      // In both bases commas stand only between members, so these breaks all fall outside strings.
      if (c == ',') crlf += "\r\n";
    }
    out.push_back(crlf);
    out.push_back(base + "\n");
    out.push_back(base + "\r");
    // The s suffix keeps the NUL and what follows it; as a plain literal the text would end before
    // its first character.
    out.push_back(base + "\0 trailing"s);
    // After 20 bytes the first base has just closed the key "lon", while the second is inside the
    // key "results", so the NUL falls once outside a string and once within.
    out.push_back(base.substr(0, 20) + "\0"s + base.substr(20));
    out.push_back("\xEF\xBB\xBF" + base);
  }
  for (const std::string& s : {""s, "\0"s, " \n "s, "\r\n"s, "<html>"s, "[1,"s, "\"\n\""s}) {
    out.push_back(s);
  }
  return out;
}

// Pairs a name for failure messages with the bytes: the file name for a fixture, "odd 1" and so on
// for the made ones.
std::vector<std::pair<std::string, std::string>> Answers() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : std::filesystem::directory_iterator(kFixtureDir)) {
    if (f.path().extension() == ".json") {
      out.emplace_back(f.path().filename().string(), ReadFixture(f.path().filename().string()));
    }
  }
  int n = 0;
  for (std::string& s : Oddities()) out.emplace_back("odd " + std::to_string(++n), std::move(s));
  return out;
}

TEST(AnswerBytes, EveryReaderReadsTheBytesAsItReadsTheLines) {
  const std::vector<std::pair<std::string, std::string>> answers = Answers();
  // Oddities alone gives 37: 15 for each of two bases and 7 more. The check therefore passes only
  // if at least four fixture files were found.
  ASSERT_GT(answers.size(), 40U);
  for (const Reader& r : Readers()) {
    for (const auto& [name, bytes] : answers) {
      // Each answer goes through both directions, even one made for the other; being refused is
      // fine as long as both readings refuse it alike.
      for (const bool reverse : {false, true}) {
        const Provider& p = *r.provider;
        // Decoding happens outside Outcome, so only the provider's own errors are compared.
        const rtl::UString lines = rtl::DecodeLineText(bytes);
        const std::string asLines = Outcome([&](AnswerStatus& s, TObjectList& places) {
          reverse ? p.ReadReverse(lines, s, places) : p.ReadSearch(lines, s, places);
        });
        const std::string asBytes = Outcome([&](AnswerStatus& s, TObjectList& places) {
          reverse ? p.ReadReverseBytes(bytes, s, places) : p.ReadSearchBytes(bytes, s, places);
        });
        EXPECT_EQ(asBytes, asLines) << r.name << (reverse ? " reverse " : " search ") << name;
      }
    }
  }
}

// The cases above are not all refused: breaks inside a string come out as the lines have them.
TEST(AnswerBytes, ABreakInsideAStringIsReadAsTheLinesHaveIt) {
  const geocode::NominatimProvider osm("http://127.0.0.1:1", "");
  AnswerStatus status;
  TObjectList places;
  // The line feed sits in an ordinary literal between two raw ones, so it reaches the reader as a
  // real break inside the name. The expected result has it as \r\n.
  osm.ReadSearchBytes(R"([{"lat":"1","lon":"2","display_name":"a)"
                      "\n"
                      R"(b"}])",
                      status, places);
  ASSERT_EQ(places.size(), 1U);
  EXPECT_EQ(places[0]->GeoFormatedAddr(), u"a\r\nb");
}

// Places whose members are of every kind the reading checks, and answers that fail it.
std::vector<std::string> OsmPlaces() {
  // An empty address leaves the member out altogether. The extra text comes after the bounding
  // box, so a second "boundingbox" in it makes a repeated member.
  const auto place = [](const std::string& address, const std::string& more = "") {
    return R"([{"lat":"40.4","lon":"-3.7","display_name":"Sol","category":"place",)"
           R"("type":"square","osm_id":7,"boundingbox":["40.1","40.5","-3.8","-3.6"])" +
           more + (address.empty() ? "" : ",\"address\":" + address) + "}]";
  };
  // Values of the wrong kind stand where text is expected: numbers, null, objects, arrays, true.
  // Nothing here says which are refused, only that both readings must agree.
  return {place(R"({"road":"Gran Vía","country":"España","country_code":"es"})"),
          place(R"({"house_number":12,"postcode":28013})"),
          place(R"({"road":null})"),
          place(R"({"road":{"name":"x"}})"),
          place(R"({"road":["x","y"]})"),
          place(R"({"road":true})"),
          place(R"({"country_code":""," country_code":7,"country_code":{"x":1}})"),
          place(R"({"country_code":["es"],"country":"España"})"),
          place(R"("Gran Vía")"),
          place(R"([])"),
          place(""),
          place(R"({})", R"(,"boundingbox":["x",1,2])"),
          place(R"({})", R"(,"boundingbox":"none","importance":{"a":[1,2]})"),
          R"([{"lat":"x","lon":"-3.7","display_name":"Sol","address":{}}])",
          R"([{"lat":"1","lon":"2","address":{}}])",
          R"([{"lat":"1","lon":"2","display_name":3,"type":null,"address":{}}])",
          R"({"error":"Unable to geocode"})"};
}

// GeoJSON features (Photon's and Pelias's) whose properties are of every kind they read.
std::vector<std::string> Features() {
  // The first argument continues the open properties object and so must begin with a comma; the
  // second goes after its closing brace, into the feature itself.
  const auto feature = [](const std::string& props, const std::string& more = "") {
    return R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
           R"("geometry":{"type":"Point","coordinates":[-3.7,40.4]},"properties":{)"
           R"("name":"Sol","label":"Sol, Madrid","layer":"venue","osm_key":"place",)"
           R"("osm_value":"square","country":"España","countrycode":"es","country_a":"ESP")" +
           props + "}" + more + "}]}";
  };
  std::vector<std::string> out;
  for (const char* name :
       {"housenumber", "street", "city", "postalcode", "postcode", "country", "country_code",
        "countrycode", "osm_id", "type", "confidence", "gid", "label", "layer", "osm_key"}) {
    // Fifteen names times six values make 90 features. Names the base already has, such as
    // "country" or "label", then occur twice, so repeated members are tried as well.
    for (const char* value : {"12", "null", "\"\"", "{\"a\":1}", "[1,2]", "true"}) {
      out.push_back(feature(std::string(",\"") + name + "\":" + value));
    }
  }
  // A box with a word among its numbers and one value short; the next line gives an extent that is
  // no array.
  out.push_back(feature("", R"(,"bbox":[1,"x",3])"));
  out.push_back(feature(R"(,"extent":"none")"));
  return out;
}

TEST(AnswerBytes, ASummaryReadingKeepsTheSummaryAndFailsWhereTheFullOneFails) {
  // Adds to the made answers each fixture whose file name starts with the provider's prefix.
  const auto answers = [](const std::vector<std::string>& made, const char* prefix) {
    std::vector<std::string> out = made;
    for (const auto& f : std::filesystem::directory_iterator(kFixtureDir)) {
      if (f.path().filename().string().starts_with(prefix)) {
        out.push_back(ReadFixture(f.path().filename().string()));
      }
    }
    return out;
  };
  // Photon and Pelias are given the same features, so each also meets properties meant for the
  // other.
  const std::vector<std::string> features = Features();
  // Holds factories, not providers, because each case needs two of the same kind: one left as made
  // and one switched to the summary.
  std::vector<std::tuple<std::function<std::unique_ptr<Provider>()>, std::vector<std::string>>>
      cases;
  cases.emplace_back(
      [] { return std::make_unique<geocode::NominatimProvider>("http://127.0.0.1:1", ""); },
      answers(OsmPlaces(), "osm_"));
  cases.emplace_back(
      [] { return std::make_unique<geocode::PhotonProvider>("http://127.0.0.1:1", ""); },
      answers(features, "photon_"));
  cases.emplace_back(
      [] { return std::make_unique<geocode::PeliasProvider>("http://127.0.0.1:1", ""); },
      answers(features, "pelias_"));
  for (const auto& [make, texts] : cases) {
    const std::unique_ptr<Provider> full = make();
    const std::unique_ptr<Provider> summary = make();
    summary->SetParts(PlaceParts::kSummary);
    for (const std::string& bytes : texts) {
      for (const bool reverse : {false, true}) {
        // Both outcomes are described in summary form, since the full reading holds more than the
        // other can.
        const auto outcome = [&](const Provider& p) {
          return Outcome(
              [&](AnswerStatus& s, TObjectList& places) {
                reverse ? p.ReadReverseBytes(bytes, s, places)
                        : p.ReadSearchBytes(bytes, s, places);
              },
              PlaceParts::kSummary);
        };
        // The error is part of the text, so when the full reading fails over a detail that the
        // summary does not keep, the summary reading must fail too, with the same type and words.
        EXPECT_EQ(outcome(*summary), outcome(*full))
            << full->Name() << (reverse ? " reverse " : " search ") << bytes;
      }
    }
  }
}

}  // namespace
}  // namespace geotest
