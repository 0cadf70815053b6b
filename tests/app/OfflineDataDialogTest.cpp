// "Datos sin conexión…": imports off the window's thread into a real index, a failed one that
// leaves the list as it was, a cancel, removal, and the offline provider seeing the data at once.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "app/dialogs/OfflineDataDialog.h"
#include "app/dialogs/PreferencesDialog.h"
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/gazetteer/index/Search.h"
#include "rtl/Utf8.h"

namespace {

constexpr const char* kRow =
    "9100001\tVentanilla de Prueba\tVentanilla de Prueba\t\t41.1\t-4.2\tP\tPPL\tES\t\t29\t\t\t\t"
    "500\t\t800\tEurope/Madrid\t2024-01-01\n";

// The stream is a temporary, so it is flushed and closed by the end of that statement, before an
// import can open the path.
QString WriteFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
  const QString path = dir.filePath(QString::fromUtf8(name));
  std::ofstream(path.toStdString(), std::ios::binary) << text;
  return path;
}

// Each cell read must hold an item, since item() gives null for one never set.
QStringList Column(const QTableWidget& t, int col) {
  QStringList out;
  for (int r = 0; r < t.rowCount(); ++r) out << t.item(r, col)->text();
  return out;
}

// The spy counts only signals emitted after it is made, so call this right after ImportFiles,
// before anything else runs the event loop. It returns false if 30 seconds pass without the
// signal.
bool WaitForImport(ui::OfflineDataDialog& d) {
  QSignalSpy finished(&d, &ui::OfflineDataDialog::ImportFinished);
  return finished.wait(30000);
}

TEST(OfflineDataDialog, ImportsListsAndRemovesWhileTheProviderSeesTheChange) {
  QTemporaryDir dir;
  const std::filesystem::path index = dir.filePath(QStringLiteral("offline.sqlite")).toStdString();
  ui::OfflineDataDialog d(index);
  EXPECT_EQ(d.Sources()->rowCount(), 0);
  EXPECT_FALSE(d.RemoveButton()->isEnabled());

  // Made before the import and kept to the end, so the later searches show that one open searcher
  // notices both the added and the removed source.
  gazetteer::Searcher searcher(index);
  static const geocode::CityIndex english("C");
  const geocode::GazetteerProvider provider(&english, &searcher);
  // This also shows that an answer without matches does not echo the query, which the later checks
  // for the name rely on.
  EXPECT_EQ(provider.AnswerSearch(u"Ventanilla de Prueba").find("Ventanilla"), std::string::npos);

  d.ImportFiles({WriteFile(dir, "ES.txt", kRow)});
  EXPECT_TRUE(d.Importing());
  EXPECT_FALSE(d.ImportButton()->isEnabled());
  ASSERT_TRUE(WaitForImport(d));
  EXPECT_EQ(d.LastError(), QString());
  EXPECT_EQ(Column(*d.Sources(), 0), QStringList{QStringLiteral("ES.txt")});
  EXPECT_EQ(Column(*d.Sources(), 2), QStringList{QStringLiteral("1")});
  EXPECT_NE(provider.AnswerSearch(u"Ventanilla de Prueba").find("Ventanilla"), std::string::npos);

  // A bad line: the message names the file and line, and the list stays as it was.
  d.ImportFiles({WriteFile(dir, "bad.txt", std::string(kRow) + "9100002\tCorto\n")});
  ASSERT_TRUE(WaitForImport(d));
  const QString bad = dir.filePath(QStringLiteral("bad.txt:2"));
  EXPECT_TRUE(d.LastError().startsWith(
      bad + QStringLiteral(" no se puede importar: los datos sin conexión siguen como estaban\n")))
      << d.LastError().toStdString();
  EXPECT_TRUE(d.LastError().contains(QStringLiteral("bad.txt:2: expected 19")))
      << d.LastError().toStdString();
  // The same source twice: the window's own way to remove it is named.
  d.ImportFiles({dir.filePath(QStringLiteral("ES.txt"))});
  // ES.txt is still on disk from the first import. The clash is on the bare file name, which is
  // what the list shows.
  ASSERT_TRUE(WaitForImport(d));
  EXPECT_EQ(d.LastError(), QStringLiteral("Los datos sin conexión ya tienen una fuente llamada "
                                          "«ES.txt»: quítela antes con «Quitar»"));
  EXPECT_EQ(Column(*d.Sources(), 0), QStringList{QStringLiteral("ES.txt")});
  EXPECT_TRUE(d.ImportButton()->isEnabled());

  d.Sources()->selectRow(0);
  ASSERT_TRUE(d.RemoveButton()->isEnabled());
  d.RemoveButton()->click();
  // Checked without a wait: unlike an import, removal is complete when the click returns.
  EXPECT_EQ(d.Sources()->rowCount(), 0);
  EXPECT_EQ(provider.AnswerSearch(u"Ventanilla de Prueba").find("Ventanilla"), std::string::npos);
}

TEST(OfflineDataDialog, ACancelledImportAddsNothing) {
  QTemporaryDir dir;
  const std::filesystem::path index = dir.filePath(QStringLiteral("offline.sqlite")).toStdString();
  std::string many;
  // Each row is 111 bytes, so the file is about 11 MB, to keep the import busy until the cancel on
  // the next statement reaches it.
  for (int i = 0; i < 100000; ++i) many += kRow;
  ui::OfflineDataDialog d(index);
  d.ImportFiles({WriteFile(dir, "big.txt", many)});
  d.CancelImport();
  // A cancelled import also ends with ImportFinished, and its outcome is read from LastError like
  // that of a failure.
  ASSERT_TRUE(WaitForImport(d));
  EXPECT_EQ(d.LastError(), QStringLiteral("Importación de %1 cancelada: los datos sin conexión "
                                          "siguen como estaban")
                               .arg(dir.filePath(QStringLiteral("big.txt"))));
  EXPECT_EQ(d.Sources()->rowCount(), 0);
}

TEST(OfflineDataDialog, PreferencesOpenIt) {
  const ui::PreferencesDialog prefs(ui::PreferencesInput{});
  const auto* box = prefs.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  QStringList texts;
  for (const QAbstractButton* b : box->buttons()) texts << b->text();
  // Only the button's exact caption is checked; the button is not clicked.
  EXPECT_TRUE(texts.contains(QStringLiteral("Datos sin conexión…")))
      << texts.join(',').toStdString();
}

}  // namespace
