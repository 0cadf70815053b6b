// What the window asks of the Leaflet map beside its three functions: marker clicks reported
// back, popups, a distinct selected marker and fitting the view to the markers.
var geodemoSelected = -1;

function GeodemoPopup(text, coords) {
  var div = document.createElement('div');
  div.style.whiteSpace = 'pre-line';
  div.textContent = text + '\n' + coords;
  return div;
}

function LinkMarkers() {
  for (var i = 0; i < markerArray.length; i++) {
    var m = markerArray[i];
    if (m.geodemoLinked) continue;
    m.geodemoLinked = true;
    m.bindPopup(GeodemoPopup(m.options.title, m.geodemoCoords), { autoPan: false });
    (function (index, marker) {
      marker.on('click', function () {
        if (markerArray[index] === marker && window.geodemoBridge) {
          window.geodemoBridge.markerClicked(index);
        }
      });
    })(i, m);
  }
}

function SelectMarker(i) {
  var index = Number(i);
  for (var k = 0; k < markerArray.length; k++) {
    var el = markerArray[k].getElement();
    var on = k === index;
    if (el) { L.DomUtil[on ? 'addClass' : 'removeClass'](el, 'geodemo-selected'); }
    markerArray[k].setZIndexOffset(on ? 1000 : 0);
  }
  geodemoSelected = index >= 0 && index < markerArray.length ? index : -1;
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
