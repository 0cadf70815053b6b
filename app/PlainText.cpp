/*
 * Makes outside text fit to show: unsafe characters are replaced and the length is capped, and
 * tooltips are escaped.
 */
#include "app/PlainText.h"

#include "rtl/PlainText.h"

namespace ui {
namespace {
constexpr auto kMaxOutsideChars = static_cast<qsizetype>(rtl::kSafeMessageChars);
}  // namespace

QString PlainOutsideText(const QString& text) {
  QString out;
  out.reserve(std::min(text.size(), kMaxOutsideChars + 1));
  for (const QChar c : text) {
    // Tested before adding, so exactly 200 characters pass whole and a 201st brings the ellipsis
    // instead.
    if (out.size() == kMaxOutsideChars) {
      if (out.back().isHighSurrogate()) {
        out.chop(1);  // never half a character
      }
      out += QChar(0x2026);
      return out;
    }
    const char16_t u = c.unicode();
    out += rtl::IsUnsafeCharacter(u) ? QChar(QChar::ReplacementCharacter) : c;
  }
  return out;
}

QString PlainToolTip(const QString& text) {
  // Wrapped in tags, an empty text would no longer count as no tooltip.
  if (text.isEmpty()) {
    return {};
  }
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace ui
