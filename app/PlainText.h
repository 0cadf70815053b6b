#pragma once
// Text from outside (answers, status lines, addresses, file names) on its way to the screen:
// made harmless here, and always shown by widgets that take it as plain text.
#include <QString>

class QLabel;
class QMessageBox;

namespace ui {

// Control characters (U+0000-U+001F, DEL, U+0080-U+009F) become U+FFFD, and a text longer than
// 200 characters is cut there and ends with "…", so that no service can fill the screen or
// reach a terminal.
QString PlainOutsideText(const QString& text);

// A tooltip that Qt shows as the characters given: tooltips guess at markup otherwise.
QString PlainToolTip(const QString& text);

}  // namespace ui
