#pragma once
// A picture of the window after one search, for the documentation.
#include <QString>
#include <QStringList>

class TForm1;

// Waits until the map is drawn, types `address` and presses "Buscar" as a user would, lets the
// map redraw and saves the window as shown on its screen to `file` (PNG). Returns an empty text,
// or what went wrong.
QString TakeScreenshot(TForm1& form, const QString& address, const QString& file);

// Opens the preferences dialog over the shown window and saves it to `file` (PNG).
QString TakePreferencesScreenshot(TForm1& form, const QString& file);

// The scenes TakeSceneScreenshot knows, each what a user does and sees:
//   linked     a click on a marker: its tab, its row and its popup
//   details    the "Detalles" page of the second place
//   whats-here the map's menu after a right-click, and (in FILE-result.png) its answer
//   copy       a tab's copy menu
//   export     the "Exportar…" dialog with the source's terms
//   history    the addresses searched before, offered in the field
//   cancelled  Esc during a lookup the service never answers
//   batch-map  the Leaflet map with a made-up batch of 10,000 rows, clustered
QStringList ScreenshotScenes();
QString TakeSceneScreenshot(TForm1& form, const QString& scene, const QString& file);
