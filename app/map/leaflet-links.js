// What the window asks of the Leaflet map beside its three functions: marker clicks and
// right-clicks reported back, popups, a distinct selected marker and fitting the view to the
// markers.
var geodemoSelected = -1;

// A right-click in a popup asks the window for the place's copy menu, not the map's menu.
function GeodemoPopup(text, coords, index) {
  var div = document.createElement('div');
  div.style.whiteSpace = 'pre-line';
  div.textContent = text + '\n' + coords;
  div.addEventListener('contextmenu', function (e) {
    e.preventDefault();
    e.stopPropagation();
    if (window.geodemoBridge) window.geodemoBridge.markerMenu(index);
  });
  return div;
}

function LinkMarkers() {
  for (var i = 0; i < markerArray.length; i++) {
    var m = markerArray[i];
    if (m.geodemoLinked) continue;
    m.geodemoLinked = true;
    m.bindPopup(GeodemoPopup(m.options.title, m.geodemoCoords, i), { autoPan: false, minWidth: 220 });
    (function (index, marker) {
      marker.on('click', function () {
        if (markerArray[index] === marker && window.geodemoBridge) {
          window.geodemoBridge.markerClicked(index);
        }
      });
    })(i, m);
  }
}

// Only the marker that was selected and the one that is change, so that a tab change costs the
// same with two thousand markers as with two.
function GeodemoMark(k, on) {
  if (k < 0 || k >= markerArray.length) return;
  var el = markerArray[k].getElement();
  if (el) { L.DomUtil[on ? 'addClass' : 'removeClass'](el, 'geodemo-selected'); }
  markerArray[k].setZIndexOffset(on ? 1000 : 0);
}

function SelectMarker(i) {
  var index = Number(i);
  if (geodemoSelected !== index) GeodemoMark(geodemoSelected, false);
  geodemoSelected = index >= 0 && index < markerArray.length ? index : -1;
  GeodemoMark(geodemoSelected, true);
}

function FitToMarkers() {
  if (markerArray.length === 0) return;
  var bounds = L.latLngBounds([]);
  for (var i = 0; i < markerArray.length; i++) bounds.extend(markerArray[i].getLatLng());
  map.fitBounds(bounds, { padding: [30, 30], maxZoom: 16, animate: false });
}

function FitBounds(South, West, North, East) {
  map.fitBounds(L.latLngBounds(L.latLng(South, West), L.latLng(North, East)), { animate: false });
}

// A right-click on the map offers what is at that point; the page's own script makes the map
// in its load handler, so this looks once that has run.
window.addEventListener('load', function () {
  setTimeout(function () {
    if (typeof map === 'undefined' || !map || !map.on) return;
    map.on('contextmenu', function (e) {
      var at = e.latlng.wrap();
      if (window.geodemoBridge) window.geodemoBridge.mapMenu(at.lat, at.lng);
    });
  }, 0);
});
