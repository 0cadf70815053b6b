#pragma once
// A place as text for other programs: its coordinates (always with a point), its address, a
// geo: URI and an OpenStreetMap link; and the menu that copies them.
#include <QPoint>
#include <QString>

class QMenu;
class QWidget;
class TPlace;
struct TGeoGeometry;

namespace ui {

// "40.41650, -3.70260"
QString CoordinatesText(const TGeoGeometry& where);
// "geo:40.41650,-3.70260"
QString GeoUri(const TGeoGeometry& where);
// "https://www.openstreetmap.org/?mlat=40.41650&mlon=-3.70260#map=17/40.41650/-3.70260"
QString OsmLink(const TGeoGeometry& where);

// Puts the text on the clipboard.
void CopyText(const QString& text);

// The copy entries for `place` ("Copiar coordenadas", ...), added to `menu`. The texts are
// taken now: the menu does not keep the place.
void AddCopyActions(QMenu& menu, const TPlace& place);
// Those entries as a menu over `on` at `pos` (in its coordinates); returns when it closes.
void ShowCopyMenu(const TPlace& place, QWidget* on, QPoint pos);

// Ctrl+C where CopyKey does not take it: the focused field's selected text (all of it when
// nothing is selected), the focused cell, or else the coordinates of `selected`, if any.
void CopyFocusedText(const TPlace* selected);

}  // namespace ui
