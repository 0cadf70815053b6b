#pragma once
// A picture of the window after one search, for the documentation.
#include <QString>

class TForm1;

// Waits until the map is drawn, types `address` and presses "Buscar" as a user would, lets the
// map redraw and saves the window as shown on its screen to `file` (PNG). Returns an empty text,
// or what went wrong.
QString TakeScreenshot(TForm1& form, const QString& address, const QString& file);

// Opens the preferences dialog over the shown window and saves it to `file` (PNG).
QString TakePreferencesScreenshot(TForm1& form, const QString& file);
