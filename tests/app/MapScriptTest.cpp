// The map page text and the script texts handed to it.
#include <gtest/gtest.h>

#include <string>

#include "app/map/GoogleMapPage.h"
#include "app/map/MapScript.h"

namespace {

// Checks, without a browser, the script calls and the page text built for the Google map. Input
// and output pairs pin down string escaping, argument quoting and percent encoding, and the page
// is searched for the parts it must contain. U8 turns UTF-16 into plain ASCII first, so that a
// mismatch can be read on a console of whatever encoding.
std::string U8(const rtl::UString& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The number is decimal, one per UTF-16 unit: ñ gives <U+241>, and U+1F600 gives two marks,
      // 55357 and 56832.
      out += "<U+" + std::to_string(static_cast<int>(c)) + ">";
    }
  }
  return out;
}

TEST(MapScript, TitlesAreWrittenAsJavaScriptStringLiterals) {
  struct Case {
    const char16_t* title;
    const char16_t* literal;
  };
  const Case cases[] = {
      {u"", u"\"\""},
      {u"Gran Vía, Madrid", u"\"Gran Vía, Madrid\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"a\\b", u"\"a\\\\b\""},
      {u"a\nb\rc", u"\"a\\nb\\rc\""},
      {u"\r\n", u"\"\\r\\n\""},
      {u"tab\there", u"\"tab\\u0009here\""},
      {u"\x01\x1f ", u"\"\\u0001\\u001f \""},
      {u"a\u2028b\u2029c", u"\"a\\u2028b\\u2029c\""},
      {u"'single' </script>", u"\"'single' </script>\""},
      {u"\u00f1\u20ac\U0001F600", u"\"\u00f1\u20ac\U0001F600\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(ui::JsStringLiteral(c.title)), U8(c.literal)) << U8(c.title);
  }
}

TEST(MapScript, CallsHaveTheirArgumentsQuotedAndSeparated) {
  EXPECT_EQ(U8(ui::DeleteMarkersScript()), "DeleteMarkers()");
  EXPECT_EQ(U8(ui::MakeMarkerScript(u"40.42003", u"-3.70585", u"Gran Vía, \"Madrid\"")),
            U8(u"MakeMarker(\"40.42003\", \"-3.70585\", \"Gran Vía, \\\"Madrid\\\"\")"));
  EXPECT_EQ(U8(ui::MakeMarkerScript(u"0.00000", u"0.00000", u"x\ny")),
            "MakeMarker(\"0.00000\", \"0.00000\", \"x\\ny\")");
  EXPECT_EQ(U8(ui::CenterMapScript(u"41.38506", u"2.17340")),
            "CenterMap(\"41.38506\", \"2.17340\")");
}

TEST(MapScript, ScriptAddressCarriesTheKeyPercentEncoded) {
  // An empty key leaves the parameter out altogether instead of sending "key=".
  EXPECT_EQ(ui::MapScriptUrl("http://127.0.0.1:8080", ""),
            "http://127.0.0.1:8080/maps/api/js?sensor=false");
  EXPECT_EQ(ui::MapScriptUrl("https://maps.example/", ""),
            "https://maps.example/maps/api/js?sensor=false");
  // Encoding works on UTF-8 bytes, so ñ becomes two escapes, %C3%B1; an unescaped & would have
  // started a new parameter.
  EXPECT_EQ(ui::MapScriptUrl("https://maps.example", "k&y=1/+ ñ"),
            "https://maps.example/maps/api/js?sensor=false&key=k%26y%3D1%2F%2B%20%C3%B1");
  EXPECT_EQ(ui::MapScriptUrl("http://127.0.0.1:9/sub dir", "abc-_.~"),
            "http://127.0.0.1:9/sub%20dir/maps/api/js?sensor=false&key=abc-_.~");
}

TEST(MapScript, PageIsOneLineOfAsciiLoadingTheMapScript) {
  const std::string page = ui::MapPageHtml("https://maps.example", "secret");
  EXPECT_EQ(page.find('\n'), std::string::npos);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  for (const char ch : page) {
    // Where char is signed, a stray byte such as 0xC3 would otherwise be printed as -61 instead of
    // 195.
    const auto c = static_cast<unsigned char>(ch);
    ASSERT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
  }
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // Inside the src attribute the & of the address has to appear as &amp;.
  for (const char* part : {
           "<meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable=no\"",
           "html { height: 100% }",
           "body { height: 100%; margin: 0px; padding: 0px }",
           "#map_canvas { height: 100% }",
           "<script type=\"text/javascript\" "
           "src=\"https://maps.example/maps/api/js?sensor=false&amp;key=secret\"></script>",
           "var map = null;",
           "var markerArray = [];",
           "function DeleteMarkers()",
           "function MakeMarker(Lat, Lng, titulo)",
           "function CenterMap(Lat, Lng)",
           "map.panTo(latlng);",
           "function initialize()",
           "zoom: 8",
           "google.maps.MapTypeId.ROADMAP",
           "<body onload=\"initialize()\">",
           "<div id=\"map_canvas\" style=\"width:100%; height:100%\"></div>",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(ui::MapPageHtml("https://maps.example", "").find("key="), std::string::npos);
}

}  // namespace
