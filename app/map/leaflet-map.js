// The Leaflet map page's own script: the same globals and the same three functions as the
// Google page, so that the window drives both alike. The tile address comes from the page
// (geodemoTileUrl) before this script runs.
var map = null;
var markerArray = [];

function DeleteMarkers() {
  for (var i = 0; i < markerArray.length; i++) { markerArray[i].remove(); }
  markerArray = [];
}

function MakeMarker(Lat, Lng, titulo) {
  var latlng = L.latLng(Lat, Lng);
  var aMarker = L.marker(latlng, { title: titulo });
  aMarker.addTo(map);
  // What the popup shows: the coordinates as the window wrote them.
  aMarker.geodemoCoords = String(Lat) + ', ' + String(Lng);
  markerArray[markerArray.length] = aMarker;
}

// Without animation: a pan started while another animation runs (a zoom the user began) is
// dropped by Leaflet, and the place must end up in the centre whatever the map was doing.
function CenterMap(Lat, Lng) {
  var latlng = L.latLng(Lat, Lng);
  map.panTo(latlng, { animate: false });
}

// Meridians and parallels drawn under the tiles: what shows where no tile could be loaded.
var GeodemoGrid = L.GridLayer.extend({
  createTile: function (coords) {
    var size = this.getTileSize();
    var tile = document.createElement('canvas');
    tile.width = size.x;
    tile.height = size.y;
    var g = tile.getContext('2d');
    var nw = this._map.unproject(coords.scaleBy(size), coords.z);
    var se = this._map.unproject(coords.add([1, 1]).scaleBy(size), coords.z);
    // About four lines per tile, in a round number of degrees.
    var span = Math.abs(se.lng - nw.lng);
    var steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 45];
    var step = 90;
    for (var i = 0; i < steps.length; i++) { if (steps[i] >= span / 4) { step = steps[i]; break; } }
    g.fillStyle = '#eef2f4';
    g.fillRect(0, 0, size.x, size.y);
    g.strokeStyle = '#c4ced6';
    g.fillStyle = '#7b8a96';
    g.font = '10px sans-serif';
    g.lineWidth = 1;
    var map = this._map;
    var origin = coords.scaleBy(size);
    var x0 = Math.ceil(nw.lng / step);
    for (var lx = x0; lx * step <= se.lng; lx++) {
      var px = map.project([nw.lat, lx * step], coords.z).x - origin.x;
      g.beginPath();
      g.moveTo(Math.round(px) + 0.5, 0);
      g.lineTo(Math.round(px) + 0.5, size.y);
      g.stroke();
      g.fillText(+(lx * step).toFixed(3) + '\u00b0', px + 2, size.y - 4);
    }
    var y0 = Math.ceil(se.lat / step);
    for (var ly = y0; ly * step <= nw.lat; ly++) {
      var py = map.project([ly * step, nw.lng], coords.z).y - origin.y;
      g.beginPath();
      g.moveTo(0, Math.round(py) + 0.5);
      g.lineTo(size.x, Math.round(py) + 0.5);
      g.stroke();
      g.fillText(+(ly * step).toFixed(3) + '\u00b0', 2, py - 2);
    }
    return tile;
  }
});

// One line on the map when tiles cannot be fetched (no network, a wrong tile address).
var GeodemoNotice = L.Control.extend({
  options: { position: 'bottomleft' },
  onAdd: function () {
    var div = L.DomUtil.create('div', 'geodemo-notice');
    div.id = 'geodemo_notice';
    div.textContent = 'No se pueden cargar los mapas de fondo';
    div.style.display = 'none';
    div.style.background = 'rgba(255,255,255,0.9)';
    div.style.padding = '2px 6px';
    div.style.font = '12px sans-serif';
    div.style.color = '#333';
    return div;
  }
});

function initialize() {
  var latlng = L.latLng(0, 0);
  map = L.map('map_canvas', { center: latlng, zoom: 8, worldCopyJump: true });
  map.attributionControl.setPrefix('Leaflet');
  new GeodemoGrid({ zIndex: 0 }).addTo(map);
  var notice = new GeodemoNotice();
  notice.addTo(map);
  var tiles = L.tileLayer(geodemoTileUrl, {
    zIndex: 1,
    maxZoom: 19,
    attribution: '\u00a9 OpenStreetMap contributors'
  });
  tiles.on('tileerror', function () {
    document.getElementById('geodemo_notice').style.display = 'block';
  });
  tiles.on('tileload', function () {
    document.getElementById('geodemo_notice').style.display = 'none';
  });
  tiles.addTo(map);
}
