#pragma once
// Shared pieces of the geocoding tests: a stand-in server per test, an event recorder and
// environment overrides that are put back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geocode/GeoCode.h"
#include "geocode/providers/google/Google.h"
#include "rtl/Utf8.h"
#include "tests/TestFiles.h"
#include "tools/standin/StandInServer.h"

namespace geotest {

inline const std::string kFixtureDir = GEODEMO_SOURCE_DIR "/tools/standin/fixtures";

inline std::string ReadFixture(const std::string& name) {
  return testfiles::ReadWholeFile(kFixtureDir + "/" + name);
}

// The fixture as the client hands it on: decoded, every line ended by CR LF.
inline rtl::UString FixtureAsData(const std::string& name) {
  rtl::UString out;
  for (const char16_t c : rtl::DecodeUtf8(ReadFixture(name))) {
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

inline std::string Utf8(const rtl::UString& s) { return rtl::EncodeUtf8(s); }

inline std::vector<std::string> Utf8(const std::vector<rtl::UString>& lines) {
  std::vector<std::string> out;
  for (const rtl::UString& l : lines) out.push_back(rtl::EncodeUtf8(l));
  return out;
}

// Sets (or with nullopt removes) an environment variable and puts the old state back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : fName(std::move(name)) {
    if (const char* old = std::getenv(fName.c_str())) fOld = old;
    if (value) {
      ::setenv(fName.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(fName.c_str());
    }
  }
  ~ScopedEnv() {
    if (fOld) {
      ::setenv(fName.c_str(), fOld->c_str(), 1);
    } else {
      ::unsetenv(fName.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string fName;
  std::optional<std::string> fOld;
};

// Records which events fired, in order, and what the two data events received.
struct Recorder {
  std::vector<std::string> events;
  std::optional<rtl::UString> data;
  std::vector<rtl::UString> values;

  void Bind(TGeoCode& gc) {
    gc.BeforeProcess = [this](TGeoCode*) { events.push_back("BeforeProcess"); };
    gc.AfterGetData = [this](TGeoCode*, const rtl::UString& all) {
      events.push_back("AfterGetData");
      data = all;
    };
    gc.AfterGetValues = [this](TGeoCode*, const rtl::TStrings& all) {
      events.push_back("AfterGetValues");
      values = all.Items();
    };
    gc.AfterProcess = [this](TGeoCode*) { events.push_back("AfterProcess"); };
  }
  void Reset() {
    events.clear();
    data.reset();
    values.clear();
  }
};

inline const std::vector<std::string> kAllEvents = {"BeforeProcess", "AfterGetData",
                                                    "AfterGetValues", "AfterProcess"};

// Gives the client a Google provider aimed at `url`; the provider returned is the client's.
inline geocode::GoogleProvider& UseGoogle(TGeoCode& gc, std::string url, std::string key = {}) {
  auto provider = std::make_unique<geocode::GoogleProvider>(std::move(url), std::move(key));
  geocode::GoogleProvider& kept = *provider;
  gc.SetProvider(std::move(provider));
  return kept;
}

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { server.Start(); }
  void TearDown() override { server.Stop(); }

  // A client aimed at the stand-in, without a key whatever the environment says.
  std::unique_ptr<TGeoCode> Client() {
    auto gc = std::make_unique<TGeoCode>();
    UseGoogle(*gc, server.BaseUrl());
    rec.Bind(*gc);
    return gc;
  }

  static void Lookup(TGeoCode& gc, const rtl::UString& address) {
    gc.SetDireccion(address);
    gc.Execute();
  }

  std::string Where() const { return "127.0.0.1:" + std::to_string(server.Port()); }

  standin::StandInServer server{kFixtureDir, kFixtureDir + "/no-www"};
  Recorder rec;
};

}  // namespace geotest
