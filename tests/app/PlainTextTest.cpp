// Outside text on the screen: harmless characters, and never taken as markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <memory>

#include "app/MessageLoop.h"
#include "app/PlainText.h"
#include "app/Unit1.h"
#include "tests/app/AppTestSupport.h"

namespace {

TEST(PlainOutsideText, ReplacesControlCharactersAndCutsLongText) {
  const QString fffd(QChar(QChar::ReplacementCharacter));
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {QStringLiteral("Gran Vía <b>1</b>"), QStringLiteral("Gran Vía <b>1</b>")},
      {QStringLiteral("a\x1b[31mred\x07"),
       QStringLiteral("a") + fffd + QStringLiteral("[31mred") + fffd},
      {QStringLiteral("tab\tline\nret\r"),
       QStringLiteral("tab") + fffd + QStringLiteral("line") + fffd + QStringLiteral("ret") + fffd},
      {QString(QChar(0)) + QChar(0x7f) + QChar(0x80) + QChar(0x9f) + QChar(0xa0),
       fffd + fffd + fffd + fffd + QChar(0xa0)},
      // Bidirectional overrides and the line separators would reorder or break the line.
      {QStringLiteral("a") + QChar(0x202e) + QStringLiteral("cba") + QChar(0x2066) + QChar(0x2028),
       QStringLiteral("a") + fffd + QStringLiteral("cba") + fffd + fffd},
      {QString(200, QLatin1Char('x')), QString(200, QLatin1Char('x'))},
      {QString(201, QLatin1Char('x')), QString(200, QLatin1Char('x')) + QChar(0x2026)},
      {QString(90000, QLatin1Char('y')), QString(200, QLatin1Char('y')) + QChar(0x2026)},
      // A character outside the BMP is kept whole or dropped whole.
      {QString(199, QLatin1Char('z')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QLatin1Char('z'),
       QString(199, QLatin1Char('z')) + QChar(0x2026)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::PlainOutsideText(c.in), c.out) << c.in.left(40).toStdString();
  }
}

TEST(PlainOutsideText, ToolTipShowsMarkupAsCharacters) {
  // Qt takes the tooltip as markup, and what that markup renders is the characters given.
  const QString tip = ui::PlainToolTip(QStringLiteral("<h1>x</h1> & <a href='y'>z</a>"));
  EXPECT_TRUE(Qt::mightBeRichText(tip));
  QTextDocument doc;
  doc.setHtml(tip);
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("<h1>x</h1> & <a href='y'>z</a>"));
  EXPECT_TRUE(ui::PlainToolTip(QString()).isEmpty());
}

// The real message box, as the message loop puts it up for a failed search.
TEST(ErrorBox, ServersHtmlStatusLineIsShownLiterally) {
  const apptest::WindowOnStandIn window;
  TForm1& form = *window.form;
  ASSERT_TRUE(apptest::WaitForMap(form));

  Qt::TextFormat format = Qt::AutoText;
  QString text;
  ASSERT_TRUE(apptest::WithModal<QMessageBox>(
      [&] { apptest::Search(form, QStringLiteral("fault:htmlstatus")); },
      [&](QMessageBox& box) {
        format = box.textFormat();
        text = box.text();
        box.accept();
      },
      20000));

  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_TRUE(text.contains(QStringLiteral("403 <h1>Your key expired</h1><a href='")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("renew</a><img src='file:///"))) << text.toStdString();

  // A box made for any message is plain text too, with control characters replaced.
  const std::unique_ptr<QMessageBox> box =
      ui::MakeErrorBox(nullptr, QStringLiteral("<b>bold</b>\x1b]0;title\x07\nsecond line"));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->text(), QStringLiteral("<b>bold</b>\uFFFD]0;title\uFFFD\nsecond line"));
}

}  // namespace
