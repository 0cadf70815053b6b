// An answer with thousands of places: every view gets all of them, and the map page is ready
// for the next search straight away.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "FormControls.h"
#include "app/Unit1.h"
#include "tests/app/AppTestSupport.h"

namespace {

TEST(LargeAnswer, TwoThousandPlacesThenTheNextSearchWorks) {
  const apptest::WindowOnStandIn window;
  TForm1& form = *window.form;
  ASSERT_TRUE(apptest::WaitForMap(form));

  apptest::ErrorCatcher errors;
  apptest::Search(form, QStringLiteral("many:2000"));
  ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  ASSERT_EQ(tsPlaces(form)->count(), 2000);
  EXPECT_EQ(tsPlaces(form)->tabText(1999), QStringLiteral("Resultado 2000"));
  EXPECT_EQ(tsPlaces(form)->TabIndex(), 0);
  const std::vector<apptest::MarkerInfo> markers = apptest::Markers(form);
  ASSERT_EQ(markers.size(), 2000u);
  EXPECT_EQ(markers[1999].title, QStringLiteral("Lugar 2000, Madrid, España"));
  EXPECT_TRUE(markers[1999].onMap);
  EXPECT_DOUBLE_EQ(apptest::Centre(form).lat, 40.0);

  // The page answers at once: the next searches' calls all succeed, and only their markers
  // are left.
  for (const char* address : {"Gran Via", "many:2000", "comillas"}) {
    SCOPED_TRACE(address);
    apptest::Search(form, QString::fromLatin1(address));
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
    EXPECT_EQ(apptest::Markers(form).size(), static_cast<size_t>(form.Session().GeoCode().Count()));
  }
  EXPECT_EQ(tsPlaces(form)->count(), 1);
}

}  // namespace
