// Lookups against the stand-in service: the request on the wire, the events, the places read
// and the summary handed to AfterGetValues.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "rtl/NumberFormat.h"

namespace geotest {
namespace {

using Lines = std::vector<std::string>;

// A full search target is kPath, the encoded address, kFixed and then the key, if there is one.
const std::string kPath = "/maps/api/geocode/json?address=";
const std::string kFixed = "&sensor=false&region=es";

using GeoCodeTest = StandInTest;

TEST_F(GeoCodeTest, LookupFiresEventsInOrderAndReadsThePlace) {
  auto gc = Client();
  // What each event sees of the client tells that the stages run in their order.
  std::vector<std::string> seen;
  // Notes what the client holds at the moment of the event. Comparing these notes shows which
  // stage has filled which member, which the event names alone would not.
  auto state = [&seen](const char* name, TGeoCode* s) {
    seen.push_back(std::string(name) + " count=" + std::to_string(s->Count()) + " status=" +
                   Utf8(s->GeoStatus()) + " lines=" + std::to_string(s->Data().Count()));
  };
  const std::string fixture = ReadFixture("plaza_espana.json");
  // Counting line feeds gives the number of lines because the expected count takes the fixture's
  // last line to be ended by one too.
  const auto fixtureLines = std::count(fixture.begin(), fixture.end(), '\n');
  rtl::UString received;
  gc->BeforeProcess = [&](TGeoCode* s) { state("BeforeProcess", s); };
  gc->AfterGetData = [&](TGeoCode* s, const rtl::UString& all) {
    EXPECT_EQ(s, gc.get());
    received = all;
    state("AfterGetData", s);
  };
  gc->AfterGetValues = [&](TGeoCode* s, const rtl::TStrings&) { state("AfterGetValues", s); };
  gc->AfterProcess = [&](TGeoCode* s) { state("AfterProcess", s); };

  Lookup(*gc, u"Plaza España");

  const std::string n = std::to_string(fixtureLines);
  // The lines are there at AfterGetData while count and status are still blank, so the answer is
  // read between AfterGetData and AfterGetValues. A handler of AfterGetData cannot count on places
  // or status.
  EXPECT_EQ(seen, (Lines{"BeforeProcess count=0 status= lines=0",
                         "AfterGetData count=0 status= lines=" + n,
                         "AfterGetValues count=1 status=OK lines=" + n,
                         "AfterProcess count=1 status=OK lines=" + n}));
  EXPECT_EQ(received, FixtureAsData("plaza_espana.json"));
  EXPECT_EQ(gc->Data().Text(), received);
  EXPECT_EQ(gc->Direccion(), u"Plaza España");

  ASSERT_EQ(gc->Count(), 1);
  const TPlace& p = *gc->GeoList()[0];
  EXPECT_EQ(p.GeoFormatedAddr(), u"Plaza de España, 28008 Madrid, España");
  EXPECT_EQ(p.GeoType().Items(), std::vector<rtl::UString>{u"route"});
  ASSERT_EQ(p.GeoAddrComp().size(), 6u);
  const TAddrComp& province = p.GeoAddrComp()[2];
  EXPECT_EQ(province.LongName, u"Madrid");
  // Long and short name differ here, Madrid and M, so a reader that mixed up the two would be
  // caught.
  EXPECT_EQ(province.ShortName, u"M");
  EXPECT_EQ(province.AddrCompType.Items(),
            (std::vector<rtl::UString>{u"administrative_area_level_2", u"political"}));
  EXPECT_EQ(p.GeoAddrComp()[4].ShortName, u"ES");
  // The place keeps the coordinate as the service gave it; only the summary cuts it to five
  // decimals.
  EXPECT_EQ(p.GeoGeometry().Lat, 40.4233807);
  EXPECT_EQ(p.GeoGeometry().Lon, -3.7122567);
}

// A client keeps its connection from lookup to lookup, as the window's one client does; a
// client of its own has its own.
TEST_F(GeoCodeTest, LookupsOfOneClientShareOneConnection) {
  const auto gc = Client();
  Lookup(*gc, u"Plaza España");
  Lookup(*gc, u"Gran Via");
  // A reverse lookup goes through the same connection as the searches, so four requests count as
  // one connection.
  gc->ExecuteReverse(40.4168, -3.7038);
  Lookup(*gc, u"Nowhere");
  EXPECT_EQ(gc->GeoStatus(), u"ZERO_RESULTS");
  EXPECT_EQ(server.Connections(), 1u);
  const auto other = Client();
  Lookup(*other, u"Gran Via");
  EXPECT_EQ(server.Connections(), 2u);
}

TEST_F(GeoCodeTest, AddressIsPercentEncodedAsUtf8InTheQuery) {
  // A blank becomes "+", so a real plus sign must go out as %2B to stay distinct. Other characters
  // outside letters, digits and -._~ are written byte by byte from their UTF-8 form: ñ is two
  // bytes, %C3%B1, and the emoji, a surrogate pair in UTF-16, is four, %F0%9F%98%80.
  const struct {
    rtl::UString address;
    std::string encoded;
    rtl::UString shown = {};  // line 1's value when it is not the address as typed
  } cases[] = {
      {u"Plaza España", "Plaza+Espa%C3%B1a"},
      {u"a&b=c#d?e", "a%26b%3Dc%23d%3Fe"},
      {u"  two  blanks ", "++two++blanks+"},
      {u"AZaz09-._~", "AZaz09-._~"},
      {u"1/2\\3+4%5", "1%2F2%5C3%2B4%255"},
      {u"Ñandú €", "%C3%91and%C3%BA+%E2%82%AC"},
      {u"\U0001F600\t\"", "%F0%9F%98%80%09%22", u"\U0001F600 \""},
  };
  auto gc = Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    gc->Clear();
    rec.Reset();
    Lookup(*gc, c.address);
    EXPECT_EQ(server.RequestTargets().back(), kPath + c.encoded + kFixed);
    // The summary shows the address as typed, on one line.
    ASSERT_FALSE(rec.values.empty());
    // Only the emoji case sets shown: its tab turns into a blank in the summary, while Direccion
    // still returns the tab.
    EXPECT_EQ(rec.values[0], u"Dirección buscada=" + (c.shown.empty() ? c.address : c.shown));
    EXPECT_EQ(gc->Direccion(), c.address);
  }
  EXPECT_EQ(server.RequestTargets().size(), std::size(cases));
}

TEST_F(GeoCodeTest, ApiKeyIsSentLastAndOnlyWhenSet) {
  auto gc = Client();
  // The reference is to the provider the client uses, so a key set through it takes effect from
  // the next lookup on, without installing a provider again.
  geocode::GoogleProvider& google = UseGoogle(*gc, server.BaseUrl());
  Lookup(*gc, u"Nowhere");
  // Holds characters that would break up the query if sent raw: "&" must become %26, the blank
  // "+", "/" %2F and ñ %C3%B1.
  google.SetApiKey("s3cr&t key/ñ");
  Lookup(*gc, u"Nowhere");
  google.SetApiKey("");
  Lookup(*gc, u"Nowhere");
  EXPECT_EQ(
      server.RequestTargets(),
      (Lines{kPath + "Nowhere" + kFixed, kPath + "Nowhere" + kFixed + "&key=s3cr%26t+key%2F%C3%B1",
             kPath + "Nowhere" + kFixed}));
}

TEST_F(GeoCodeTest, SettingsComeFromTheEnvironmentAtConstruction) {
  // Declared outside the block so that the client outlives the two environment settings. The
  // lookup further down runs after they have ended and must still use the values read at
  // construction.
  std::unique_ptr<TGeoCode> gc;
  {
    ScopedEnv url("GEODEMO_SERVICE_URL", server.BaseUrl());
    ScopedEnv key("GEODEMO_API_KEY", "env-key");
    gc = std::make_unique<TGeoCode>();
  }
  // Casting the pointer yields null when the provider is of another type, which the assertion
  // below reports before anything is dereferenced.
  const auto* google = dynamic_cast<const geocode::GoogleProvider*>(&gc->Provider());
  ASSERT_NE(google, nullptr);
  EXPECT_EQ(google->ServiceUrl(), server.BaseUrl());
  EXPECT_EQ(google->ApiKey(), "env-key");
  Lookup(*gc, u"Nowhere");
  EXPECT_EQ(server.RequestTargets(), Lines{kPath + "Nowhere" + kFixed + "&key=env-key"});
}

// The lines are split only when asked for: a client that binds no AfterGetData must still hold
// the same lines, read the same places, and give the lines of its latest answer.
TEST_F(GeoCodeTest, LinesAreTheAnswersWhetherOrNotAHandlerTookThem) {
  auto told = Client();
  rtl::UString received;
  told->AfterGetData = [&](TGeoCode*, const rtl::UString& all) { received = all; };
  auto untold = Client();
  Lookup(*told, u"Plaza España");
  Lookup(*untold, u"Plaza España");
  // Compares the split lines one by one; the check after it compares the joined text with what the
  // handler received.
  EXPECT_EQ(untold->Data().Items(), told->Data().Items());
  EXPECT_EQ(untold->Data().Text(), received);
  ASSERT_EQ(untold->Count(), 1);
  EXPECT_EQ(untold->GeoList()[0]->GeoFormatedAddr(), told->GeoList()[0]->GeoFormatedAddr());

  // By now the lines of the first answer have been asked for and split. Two more lookups follow,
  // so a client that went on giving those old lines, or the ones of the "Nowhere" answer in
  // between, would be found out here. The places of all three lookups pile up, but Data holds the
  // latest answer only.
  Lookup(*untold, u"Nowhere");
  Lookup(*untold, u"Plaza España");
  EXPECT_EQ(untold->Data().Text(), received);
  // Swaps in an empty list and hands the previous one to the caller, who owns it from then on. It
  // must hold the lines of the latest answer.
  const std::unique_ptr<rtl::TStrings> taken = untold->SetData(std::make_unique<rtl::TStrings>());
  EXPECT_EQ(taken->Text(), received);
  EXPECT_EQ(untold->Data().Count(), 0);
}

TEST_F(GeoCodeTest, ConstructorWithAddressLooksUpAtOnceAndClearResets) {
  // The constructor with an address sends its request at once, which leaves no chance to install a
  // provider afterwards. The service address has to be in the environment beforehand.
  ScopedEnv url("GEODEMO_SERVICE_URL", server.BaseUrl());
  // Keeps a key from the surrounding environment out of the request, since the expected target has
  // none.
  ScopedEnv key("GEODEMO_API_KEY", std::nullopt);
  TGeoCode gc(u"Plaza España");
  EXPECT_EQ(gc.GeoStatus(), u"OK");
  EXPECT_EQ(gc.Count(), 1);
  EXPECT_GT(gc.Data().Count(), 0);
  EXPECT_EQ(server.RequestTargets(), Lines{kPath + "Plaza+Espa%C3%B1a" + kFixed});

  // This client was not made by Client(), so the recorder is bound by hand. It is bound before
  // Clear on purpose: the last check needs handlers that have been through a Clear.
  rec.Bind(gc);
  gc.Clear();
  EXPECT_EQ(gc.Direccion(), u"");
  EXPECT_EQ(gc.GeoStatus(), u"");
  EXPECT_EQ(gc.Count(), 0);
  EXPECT_EQ(gc.Data().Count(), 0);
  // The events stay bound.
  Lookup(gc, u"Nowhere");
  EXPECT_EQ(rec.events, kAllEvents);
}

TEST_F(GeoCodeTest, EmptyAddressSendsNothingAndChangesNothing) {
  auto gc = Client();
  // Gives the client an answer, a status and a place, so that "changes nothing" is tested against
  // something that could be lost.
  Lookup(*gc, u"origen");
  const rtl::UString data = gc->Data().Text();
  rec.Reset();

  Lookup(*gc, u"");
  EXPECT_TRUE(rec.events.empty());
  // The one request is that of the first lookup.
  EXPECT_EQ(server.RequestTargets().size(), 1u);
  EXPECT_EQ(gc->Data().Text(), data);
  EXPECT_EQ(gc->GeoStatus(), u"OK");
  EXPECT_EQ(gc->Count(), 1);
}

TEST_F(GeoCodeTest, StatusOtherThanOkWithoutResultsGivesTwoSummaryLines) {
  const struct {
    rtl::UString address;
    rtl::UString status;
  } cases[] = {
      {u"Nowhere", u"ZERO_RESULTS"},
      {u"denied", u"REQUEST_DENIED"},
      {u"somewhere else entirely", u"ZERO_RESULTS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.address));
    // A new client for each case, because places left from an earlier lookup would show up in
    // Count and in the summary.
    auto gc = Client();
    rec.Reset();
    Lookup(*gc, c.address);
    EXPECT_EQ(rec.events, kAllEvents);
    EXPECT_EQ(gc->GeoStatus(), c.status);
    EXPECT_EQ(gc->Count(), 0);
    // Compares the whole summary: the address line and the status line, with no "Resultado=" block
    // after them.
    EXPECT_EQ(rec.values, (std::vector<rtl::UString>{u"Dirección buscada=" + c.address,
                                                     u"Resultado consulta=" + c.status}));
  }
}

// Builds the summary expected for the "Gran Via" answer. Only the character between whole part and
// decimals depends on sep. The indentation shows the nesting: three blanks for the members of a
// place, six for a component's types or a coordinate, nine for a component's names.
Lines GranViaSummary(const std::string& sep) {
  // Joins key, whole part, separator and decimals; the sign belongs to the whole part. With a
  // comma, "-3" and "70585" give "      Longitud=-3,70585".
  auto coord = [&sep](const char* key, const char* whole, const char* decimals) {
    return std::string(key) + whole + sep + decimals;
  };
  return {
      "Dirección buscada=Gran Via",
      "Resultado consulta=OK",
      "Resultado=1",
      "   Tipo=route",
      "   Dirección devuelta=Gran Vía, Madrid, España",
      "   Desglose=",
      "      Tipo=route",
      "         Descripción=Gran Vía",
      "      Tipo=neighborhood,political",
      "         Descripción=Centro",
      "         Abreviatura=centro",
      "      Tipo=locality,political",
      "         Descripción=Madrid",
      "      Tipo=country,political",
      "         Descripción=España",
      "         Abreviatura=ES",
      "   Coordenadas=",
      coord("      Latitud=", "40", "42003"),
      coord("      Longitud=", "-3", "70585"),
      "Resultado=2",
      "   Tipo=route",
      "   Dirección devuelta=Gran Via de les Corts Catalanes, Barcelona, España",
      "   Desglose=",
      "      Tipo=route",
      "         Descripción=Gran Via de les Corts Catalanes",
      "      Tipo=locality,political",
      "         Descripción=Barcelona",
      "      Tipo=administrative_area_level_1,political",
      "         Descripción=Cataluña",
      "         Abreviatura=CT",
      "   Coordenadas=",
      coord("      Latitud=", "41", "38506"),
      coord("      Longitud=", "2", "17340"),
      "Resultado=3",
      "   Tipo=route,point_of_interest",
      "   Dirección devuelta=Gran Vía de Don Diego López de Haro, Bilbao, España",
      "   Desglose=",
      "      Tipo=route",
      "         Descripción=Gran Vía de Don Diego López de Haro",
      "         Abreviatura=Gran Vía",
      "      Tipo=locality,political",
      "         Descripción=Bilbao",
      "   Coordenadas=",
      coord("      Latitud=", "43", "26301"),
      coord("      Longitud=", "-2", "93499"),
  };
}

TEST_F(GeoCodeTest, SummaryOfThreePlacesUsesTheProcessDecimalSeparator) {
  for (const char16_t sep : {u'.', u','}) {
    // Set before the lookup because the summary is written during it, and made anew in each pass
    // so that both separators are tried.
    const rtl::DecimalSeparatorScope scope(sep);
    auto gc = Client();
    rec.Reset();
    Lookup(*gc, u"Gran Via");
    EXPECT_EQ(Utf8(rec.values), GranViaSummary(sep == u'.' ? "." : ","));
    ASSERT_EQ(gc->Count(), 3);
    // Seven decimals survive in the place, whereas the summary shows 43.26301, and reading the
    // number does not depend on the separator in force.
    EXPECT_EQ(gc->GeoList()[2]->GeoGeometry().Lat, 43.2630126);
  }
}

TEST_F(GeoCodeTest, EscapedAndNonAsciiTextSurvivesIntoPlaceAndSummary) {
  auto gc = Client();
  Lookup(*gc, u"comillas");
  ASSERT_EQ(gc->Count(), 1);
  const TPlace& p = *gc->GeoList()[0];
  EXPECT_EQ(p.GeoFormatedAddr(), u"Rúa \"Ñandú\" 1\\B\nCoruña");
  EXPECT_EQ(p.GeoAddrComp()[0].LongName, u"Rúa \"Ñandú\"");
  // Types are joined by commas, so a type that has a comma, a blank or a quote-like separator of
  // its own must be set apart: "a,b" and "calle con nombre" appear in quotes. The line feed inside
  // the address becomes a blank here, although the place above keeps it.
  EXPECT_EQ(
      Utf8(rec.values),
      (Lines{"Dirección buscada=comillas", "Resultado consulta=OK", "Resultado=1",
             "   Tipo=street_address,\"a,b\"", "   Dirección devuelta=Rúa \"Ñandú\" 1\\B Coruña",
             "   Desglose=", "      Tipo=route,\"calle con nombre\"",
             "         Descripción=Rúa \"Ñandú\"", "         Abreviatura=Rúa Ñandú",
             "      Tipo=locality,political", "         Descripción=A Coruña",
             "   Coordenadas=", "      Latitud=43.36234", "      Longitud=-8.41154"}));
  // Data keeps the answer's own text, escapes and all.
  const auto& lines = gc->Data().Items();
  // Looks for the line as it stands in the JSON text, indentation included. In this literal a
  // doubled backslash is one backslash of the answer, so the escapes are still undecoded in Data.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      u"         \"formatted_address\" : \"Rúa \\\"Ñandú\\\" 1\\\\B\\nCoruña\","),
            lines.end());
}

TEST_F(GeoCodeTest, TwoLookupsWithoutClearAppendPlaces) {
  auto gc = Client();
  Lookup(*gc, u"origen");
  rec.Reset();
  Lookup(*gc, u"Plaza España");

  // Text and status belong to the last answer alone, whereas the list of places grows in the order
  // of the lookups.
  EXPECT_EQ(gc->Data().Text(), FixtureAsData("plaza_espana.json"));
  EXPECT_EQ(gc->GeoStatus(), u"OK");
  ASSERT_EQ(gc->Count(), 2);
  EXPECT_EQ(gc->GeoList()[0]->GeoFormatedAddr(), u"Océano Atlántico");
  EXPECT_EQ(gc->GeoList()[1]->GeoFormatedAddr(), u"Plaza de España, 28008 Madrid, España");
  // A place without types or components: its block goes straight to the coordinates.
  ASSERT_GT(rec.values.size(), 10u);
  // The summary covers every place the client holds, not just the new ones. "Resultado=1" is
  // therefore the place of the first lookup, under the address of the second.
  EXPECT_EQ(Utf8(std::vector<rtl::UString>(rec.values.begin(), rec.values.begin() + 10)),
            (Lines{"Dirección buscada=Plaza España", "Resultado consulta=OK", "Resultado=1",
                   "   Tipo=", "   Dirección devuelta=Océano Atlántico",
                   "   Desglose=", "   Coordenadas=", "      Latitud=0.00000",
                   "      Longitud=0.00000", "Resultado=2"}));
  // The last line belongs to the newly added place: -3.7122567 rounded to five decimals.
  EXPECT_EQ(Utf8(rec.values.back()), "      Longitud=-3.71226");
}

TEST_F(GeoCodeTest, LineEndsOfTheAnswerAreMadeUniform) {
  const rtl::UString expected = FixtureAsData("plaza_espana.json");
  // The three answers differ in their line ends but must reach the handler as one and the same
  // text.
  for (const char* address : {"Plaza España", "fault:lf", "fault:cr"}) {
    SCOPED_TRACE(address);
    auto gc = Client();
    rec.Reset();
    Lookup(*gc, rtl::DecodeUtf8(address));
    ASSERT_TRUE(rec.data.has_value());
    EXPECT_EQ(*rec.data, expected);
    EXPECT_EQ(gc->Count(), 1);
  }
  auto gc = Client();
  rec.Reset();
  Lookup(*gc, u"fault:oneline");
  // An answer of a single line is handed over with "\\r\\n" at its end. Comparing the optional
  // itself makes the check fail cleanly, instead of dereferencing nothing, if the handler was
  // never called.
  EXPECT_EQ(rec.data, rtl::UString(u"{\"results\":[],\"status\":\"ONE_LINE\"}\r\n"));
  EXPECT_EQ(gc->GeoStatus(), u"ONE_LINE");
}

TEST_F(GeoCodeTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  auto gc = Client();
  Lookup(*gc, u"fault:badutf8");
  ASSERT_EQ(gc->Count(), 1);
  // Replacement happens without failing the reading: the text around the bad bytes is kept, and
  // the place is read as usual.
  EXPECT_EQ(gc->GeoList()[0]->GeoFormatedAddr(), u"Caf\uFFFD Central \uFFFD Madrid");
  EXPECT_EQ(gc->GeoList()[0]->GeoAddrComp()[0].ShortName, u"Caf\uFFFD");
}

// A type of its own lets EXPECT_THROW prove that the handler's exception reaches the caller as
// thrown, neither swallowed nor turned into one of the library's errors.
struct HandlerError : std::runtime_error {
  HandlerError() : std::runtime_error("handler failed") {}
};

TEST_F(GeoCodeTest, HandlerThatThrowsEndsTheLookupThere) {
  // Each row tells how far the lookup got. A throw from BeforeProcess comes before the request;
  // one from AfterGetData leaves the lines but no status or place; the last two events come after
  // the reading, so their rows have both.
  const struct {
    const char* thrower;
    std::size_t requests;
    const char16_t* status;
    int count;
  } cases[] = {
      {"BeforeProcess", 0, u"", 0},
      {"AfterGetData", 1, u"", 0},
      {"AfterGetValues", 1, u"OK", 1},
      {"AfterProcess", 1, u"OK", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thrower);
    // The server lives through all cases while the clients do not, so requests are counted as a
    // difference.
    const std::size_t requestsBefore = server.RequestTargets().size();
    auto gc = Client();
    rec.Reset();
    // Made a std::string so that the comparisons in the handlers are by content and not by
    // pointer.
    const std::string thrower = c.thrower;
    // Each handler records its event before it may throw, so the throwing stage is itself part of
    // the expected list.
    gc->BeforeProcess = [this, &thrower](TGeoCode*) {
      rec.events.push_back("BeforeProcess");
      if (thrower == "BeforeProcess") throw HandlerError();
    };
    gc->AfterGetData = [this, &thrower](TGeoCode*, const rtl::UString&) {
      rec.events.push_back("AfterGetData");
      if (thrower == "AfterGetData") throw HandlerError();
    };
    gc->AfterGetValues = [this, &thrower](TGeoCode*, const rtl::TStrings&) {
      rec.events.push_back("AfterGetValues");
      if (thrower == "AfterGetValues") throw HandlerError();
    };
    gc->AfterProcess = [this, &thrower](TGeoCode*) {
      rec.events.push_back("AfterProcess");
      if (thrower == "AfterProcess") throw HandlerError();
    };
    gc->SetDireccion(u"Plaza España");
    EXPECT_THROW(gc->Execute(), HandlerError);

    const auto last = std::find(kAllEvents.begin(), kAllEvents.end(), thrower);
    // The events expected are those up to and including the thrower, hence last + 1. For
    // AfterGetData that is BeforeProcess and AfterGetData.
    EXPECT_EQ(rec.events, Lines(kAllEvents.begin(), last + 1));
    EXPECT_EQ(server.RequestTargets().size() - requestsBefore, c.requests);
    EXPECT_EQ(gc->Data().Count() > 0, c.requests > 0);
    EXPECT_EQ(gc->GeoStatus(), c.status);
    EXPECT_EQ(gc->Count(), c.count);
  }
}

// Outside text with line breaks, controls or separators in it must not make summary lines of
// its own, while the request still carries the address as typed.
TEST_F(GeoCodeTest, EveryValueOfTheSummaryStaysOnItsLine) {
  auto gc = Client();
  Lookup(*gc, u"x\nResultado consulta=FAKE");
  // On the wire the line feed is %0A and the equals sign %3D, so the text stays a single query
  // value.
  EXPECT_EQ(server.RequestTargets().back(), kPath + "x%0AResultado+consulta%3DFAKE" + kFixed);
  EXPECT_EQ(gc->Direccion(), u"x\nResultado consulta=FAKE");
  EXPECT_EQ(Utf8(rec.values), (Lines{"Dirección buscada=x Resultado consulta=FAKE",
                                     "Resultado consulta=ZERO_RESULTS"}));

  rec.Reset();
  gc->Clear();
  Lookup(*gc, u"fault:forged");
  // Each break or control character is replaced by one blank: "\\r\\n" leaves two before
  // "Resultado", and U+2029, U+0085 and the escape character leave three before "[2J". A type that
  // holds a blank after this is put in quotes, as "street_address x" is.
  EXPECT_EQ(Utf8(rec.values),
            (Lines{"Dirección buscada=fault:forged", "Resultado consulta=OK Resultado=1",
                   "Resultado=1", "   Tipo=\"street_address x\"",
                   "   Dirección devuelta=Calle Mayor 1  Resultado consulta=FAKE   [2J",
                   "   Desglose=", "      Tipo=\"route Resultado=7\"",
                   "         Descripción=Calle Mayor Resultado=9",
                   "         Abreviatura=C/     Abreviatura=FAKE",
                   "   Coordenadas=", "      Latitud=40.41530", "      Longitud=-3.70890"}));
  // The places keep the service's text as it came.
  ASSERT_EQ(gc->Count(), 1);
  EXPECT_EQ(gc->GeoList()[0]->GeoFormatedAddr(),
            u"Calle Mayor 1\r\nResultado consulta=FAKE\u2029\u0085\u001b[2J");
  EXPECT_EQ(gc->GeoStatus(), u"OK\nResultado=1");
}

TEST_F(GeoCodeTest, ErrorMessageHoldsTheServicesOwnWords) {
  const struct {
    const char* address;
    const char16_t* status;
    const char16_t* message;
  } cases[] = {
      {"denied", u"REQUEST_DENIED", u"The provided API key is invalid."},
      {"Plaza España", u"OK", u""},
      {"fault:hostilemessage", u"REQUEST_DENIED",
       u"\u001b]0;pwned\u0007\u001b[31mThe provided API key is invalid.\u001b[0m\nResultado "
       u"consulta=OK"},
      // A refusal without "results" is read as such, with or without the service's words.
      {"fault:noresults", u"UNKNOWN_ERROR", u""},
      {"fault:overlimit", u"OVER_QUERY_LIMIT", u"Please wait."},
  };
  auto gc = Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    gc->Clear();
    gc->SetDireccion(rtl::DecodeUtf8(c.address));
    // A refusal by the service is not an exception; callers learn of it from GeoStatus and
    // ErrorMessage.
    EXPECT_NO_THROW(gc->Execute());
    EXPECT_EQ(gc->GeoStatus(), c.status);
    // The message comes back as sent, escape sequences and line feed included, unlike the values
    // of the summary. Code that prints it has to deal with them itself.
    EXPECT_EQ(gc->ErrorMessage(), c.message);
  }
  // Fetches a message first, so that the Clear after it has one to drop.
  Lookup(*gc, u"denied");
  gc->Clear();
  EXPECT_EQ(gc->ErrorMessage(), u"");
}

}  // namespace
}  // namespace geotest
