// What the window asks of the Leaflet map beside its three functions: marker clicks and
// right-clicks reported back, popups, a distinct selected marker and fitting the view to the
// markers.
function LinkMarkers() {
  for (var i = 0; i < markerArray.length; i++) {
    var m = markerArray[i];
    if (m.geodemoLinked) continue;
    m.geodemoLinked = true;
    m.bindPopup(GeodemoPlaceText(m.options.title, m.geodemoCoords, i),
                { autoPan: false, minWidth: 220 });
    (function (index, marker) {
      marker.on('click', function () {
        if (markerArray[index] === marker && window.geodemoBridge) {
          window.geodemoBridge.markerClicked(index);
        }
      });
      marker.on('popupopen', function () { geodemoPopupOf = index; });
      marker.on('popupclose', function () { if (geodemoPopupOf === index) geodemoPopupOf = -1; });
    })(i, m);
  }
}

function GeodemoClosePopup() {
  geodemoPopupOf = -1;
  map.closePopup();
}

function GeodemoMark(k, on) {
  if (k < 0 || k >= markerArray.length) return;
  var el = markerArray[k].getElement();
  if (el) { L.DomUtil[on ? 'addClass' : 'removeClass'](el, 'geodemo-selected'); }
  markerArray[k].setZIndexOffset(on ? 1000 : 0);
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

// The places' source beside the tiles' credit; the window sets geodemoDataCredit before the
// page's scripts run and calls this when the provider changes but the page stays.
function GeodemoCreditHtml(text) {
  var span = document.createElement('span');
  span.textContent = text;
  return span.innerHTML;
}

function GeodemoDataCredit(text) {
  var before = typeof geodemoDataCredit === 'string' ? geodemoDataCredit : '';
  geodemoDataCredit = String(text);
  if (typeof map === 'undefined' || !map || !map.attributionControl) return;
  if (before) map.attributionControl.removeAttribution(GeodemoCreditHtml(before));
  if (geodemoDataCredit) map.attributionControl.addAttribution(GeodemoCreditHtml(geodemoDataCredit));
}

GeodemoOnceMapIsMade(function () {
  if (typeof geodemoDataCredit === 'string' && geodemoDataCredit) {
    map.attributionControl.addAttribution(GeodemoCreditHtml(geodemoDataCredit));
  }
});

GeodemoOnceMapIsMade(function () {
  map.on('contextmenu', function (e) {
    var at = e.latlng.wrap();
    GeodemoMapMenu(at.lat, at.lng);
  });
});
