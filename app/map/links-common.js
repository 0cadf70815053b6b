// What both map pages share of the calls the window makes beside the three functions: the
// selected marker, the place text of a popup, and the reports back through the web channel.
// Each page's own links script supplies GeodemoMark(k, on), which draws marker k distinct or
// plain.
var geodemoSelected = -1;
// The marker whose popup is open, or -1; each page's links script keeps it and supplies
// GeodemoClosePopup().
var geodemoPopupOf = -1;

// Only the marker that was selected and the one that is change, so that a tab change costs the
// same with two thousand markers as with two. An open popup of another place closes: it would
// speak of a place no longer selected.
function SelectMarker(i) {
  var index = Number(i);
  if (geodemoSelected !== index) GeodemoMark(geodemoSelected, false);
  geodemoSelected = index >= 0 && index < markerArray.length ? index : -1;
  GeodemoMark(geodemoSelected, true);
  if (geodemoPopupOf !== -1 && geodemoPopupOf !== geodemoSelected) GeodemoClosePopup();
}

// A popup's content: the place's text and where it is, as text. A right-click in it asks the
// window for the place's copy menu, not the map's menu.
function GeodemoPlaceText(text, coords, index) {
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

// Runs `attach` once the page's own load handler, which makes the map, has run.
function GeodemoOnceMapIsMade(attach) {
  window.addEventListener('load', function () {
    setTimeout(function () {
      if (typeof map !== 'undefined' && map) attach();
    }, 0);
  });
}

// A right-click on the map at (lat, lng) offers what is at that point.
function GeodemoMapMenu(lat, lng) {
  if (window.geodemoBridge) window.geodemoBridge.mapMenu(lat, lng);
}
