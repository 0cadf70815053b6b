// What the window asks of the Google map beside the page's three functions: marker clicks
// reported back, info windows, a distinct selected marker and fitting the view to the markers.
// The page relies on nothing of the map script beyond what its three functions use, so each
// of these does what the loaded script allows and no more.
var geodemoInfo = null;

function GeodemoInfoContent(marker, index) {
  var p = marker.getPosition();
  return GeodemoPlaceText(String(marker.getTitle()), p.lat().toFixed(5) + ', ' + p.lng().toFixed(5),
                          index);
}

function GeodemoHas(name) {
  return typeof google !== 'undefined' && !!google.maps && !!google.maps[name];
}

function LinkMarkers() {
  if (markerArray.length === 0 || !GeodemoHas('event') || !google.maps.event.addListener) return;
  for (var i = 0; i < markerArray.length; i++) {
    var m = markerArray[i];
    if (m.geodemoLinked) continue;
    m.geodemoLinked = true;
    (function (index, marker) {
      google.maps.event.addListener(marker, 'click', function () {
        if (markerArray[index] !== marker) return;
        if (GeodemoHas('InfoWindow')) {
          if (geodemoInfo === null) geodemoInfo = new google.maps.InfoWindow();
          geodemoInfo.setContent(GeodemoInfoContent(marker, index));
          geodemoInfo.open(map, marker);
          geodemoPopupOf = index;
        }
        if (window.geodemoBridge) window.geodemoBridge.markerClicked(index);
      });
    })(i, m);
  }
}

// Closing the one info window again after the user closed it does no harm, so its own close
// button needs no listener.
function GeodemoClosePopup() {
  geodemoPopupOf = -1;
  if (geodemoInfo !== null) geodemoInfo.close();
}

function GeodemoMark(k, on) {
  if (k < 0 || k >= markerArray.length) return;
  var m = markerArray[k];
  if (!m.setIcon || !GeodemoHas('SymbolPath')) return;
  m.setIcon(on ? {
    path: google.maps.SymbolPath.CIRCLE, scale: 9, fillColor: '#1a73e8', fillOpacity: 1,
    strokeColor: '#ffffff', strokeWeight: 2
  } : null);
  if (m.setZIndex) m.setZIndex(on ? 1000 : 0);
}

function FitToMarkers() {
  if (markerArray.length === 0 || !GeodemoHas('LatLngBounds') || !map.fitBounds) return;
  var bounds = new google.maps.LatLngBounds();
  for (var i = 0; i < markerArray.length; i++) bounds.extend(markerArray[i].getPosition());
  map.fitBounds(bounds);
}

function FitBounds(South, West, North, East) {
  if (!GeodemoHas('LatLngBounds') || !map.fitBounds) return;
  map.fitBounds(new google.maps.LatLngBounds(new google.maps.LatLng(South, West),
                                             new google.maps.LatLng(North, East)));
}

GeodemoOnceMapIsMade(function () {
  if (!GeodemoHas('event')) return;
  google.maps.event.addListener(map, 'rightclick', function (e) {
    if (e && e.latLng) GeodemoMapMenu(e.latLng.lat(), e.latLng.lng());
  });
});
