// A batch's rows on the map, apart from the search's markers (markerArray is never touched):
// one draggable marker per row, keyed by the row's number and coloured by its mark. The Leaflet
// page clusters them; the Google page draws plain markers, its map script having no clustering
// of its own. The window sends rows in chunks of [row, lat, lng, mark, title]; a title is the
// row's address, outside text, and enters the page only as text.
var geodemoBatch = null;

var kGeodemoBatchMarks = ['found', 'doubtful', 'failed', 'manual'];
var kGeodemoBatchColours = ['#2e7d32', '#f9a825', '#c62828', '#1565c0'];

function GeodemoBatchReportClick(row) {
  if (window.geodemoBridge) window.geodemoBridge.batchMarkerClicked(row);
}

function GeodemoBatchReportMove(row, lat, lng) {
  if (window.geodemoBridge) window.geodemoBridge.batchMarkerMoved(row, lat, lng);
}

// A popup's content: the address and where the marker is, as text.
function GeodemoBatchText(title, lat, lng) {
  var div = document.createElement('div');
  div.style.whiteSpace = 'pre-line';
  div.textContent = title + '\n' + lat.toFixed(5) + ', ' + lng.toFixed(5);
  return div;
}

// Checked before anything changes, so that a bad chunk leaves the layer as it was.
function GeodemoBatchCheck(points) {
  if (!Array.isArray(points)) throw new TypeError('the rows are not a list');
  for (var i = 0; i < points.length; i++) {
    var p = points[i];
    if (!Array.isArray(p) || p.length !== 5 || !Number.isInteger(p[0]) || p[0] < 0 ||
        typeof p[1] !== 'number' || !(Math.abs(p[1]) <= 90) || typeof p[2] !== 'number' ||
        !(Math.abs(p[2]) <= 180) || kGeodemoBatchMarks[p[3]] === undefined ||
        typeof p[4] !== 'string') {
      throw new TypeError('row entry ' + i + ' is not [row, lat, lng, mark, title]');
    }
  }
}

// ---- Leaflet, with Leaflet.markercluster ----

function GeodemoBatchLeaflet() {
  var self = {
    rows: new Map(), selected: -1, busy: false, queue: [], icons: {}, group: null
  };
  // A chunked add goes on after its call returns; what comes after it waits, in order.
  self.run = function (op) {
    if (self.busy) self.queue.push(op); else op();
  };
  self.group = L.markerClusterGroup({
    chunkedLoading: true,
    chunkProgress: function (done, total) {
      if (done < total) return;
      // The group still draws the last chunk after this call.
      setTimeout(function () {
        self.busy = false;
        while (!self.busy && self.queue.length > 0) self.queue.shift()();
      }, 0);
    }
  });
  self.group.on('click', function (e) {
    var m = e.layer;
    if (!m || m.geodemoRow === undefined || self.rows.get(m.geodemoRow) !== m) return;
    var at = m.getLatLng();
    L.popup({ autoPan: false, minWidth: 220 })
      .setLatLng(at)
      .setContent(GeodemoBatchText(m.options.title, at.lat, at.lng))
      .openOn(map);
    GeodemoBatchReportClick(m.geodemoRow);
  });
  self.group.addTo(map);

  self.icon = function (mark, selected) {
    var key = mark + (selected ? ':s' : '');
    if (!self.icons[key]) {
      self.icons[key] = L.divIcon({
        className: 'geodemo-batch geodemo-batch-' + kGeodemoBatchMarks[mark] +
                   (selected ? ' geodemo-batch-selected' : ''),
        iconSize: selected ? [20, 20] : [14, 14],
        html: ''
      });
    }
    return self.icons[key];
  };

  function dropped(e) {
    var m = e.target;
    if (self.rows.get(m.geodemoRow) !== m) return;
    var at = m.getLatLng().wrap();
    GeodemoBatchReportMove(m.geodemoRow, at.lat, at.lng);
  }

  function setTitle(m, title) {
    m.options.title = title;
    if (m._icon) m._icon.title = title;
  }

  self.add = function (points) {
    var fresh = [];
    var moved = [];
    for (var i = 0; i < points.length; i++) {
      var p = points[i];
      var row = p[0];
      var m = self.rows.get(row);
      if (m === undefined) {
        m = L.marker([p[1], p[2]], {
          icon: self.icon(p[3], row === self.selected), title: p[4], draggable: true,
          zIndexOffset: row === self.selected ? 1000 : 0
        });
        m.geodemoRow = row;
        m.geodemoMark = p[3];
        m.on('dragend', dropped);
        self.rows.set(row, m);
        fresh.push(m);
        continue;
      }
      if (m.geodemoMark !== p[3]) {
        m.geodemoMark = p[3];
        m.setIcon(self.icon(p[3], row === self.selected));
      }
      if (m.options.title !== p[4]) setTitle(m, p[4]);
      var at = m.getLatLng();
      if (at.lat !== p[1] || at.lng !== p[2]) moved.push([m, L.latLng(p[1], p[2])]);
    }
    // The group finds a marker by where it was: out first, moved, then in again with the new.
    if (moved.length > 0) {
      self.group.removeLayers(moved.map(function (x) { return x[0]; }));
      for (var k = 0; k < moved.length; k++) {
        moved[k][0].setLatLng(moved[k][1]);
        fresh.push(moved[k][0]);
      }
    }
    if (fresh.length > 0) {
      self.busy = true;
      self.group.addLayers(fresh);
    }
  };

  self.remove = function (row) {
    var m = self.rows.get(row);
    if (m === undefined) return;
    self.rows.delete(row);
    if (self.selected === row) self.selected = -1;
    self.group.removeLayer(m);
  };

  self.clear = function () {
    self.rows.clear();
    self.selected = -1;
    self.group.clearLayers();
  };

  self.mark = function (row, on) {
    var m = self.rows.get(row);
    if (m === undefined) return null;
    m.setIcon(self.icon(m.geodemoMark, on));
    m.setZIndexOffset(on ? 1000 : 0);
    return m;
  };

  // The marker's cluster is opened (zoomed into, or spread out) until the marker shows.
  self.select = function (row) {
    if (self.selected !== -1) self.mark(self.selected, false);
    self.selected = -1;
    var m = self.mark(row, true);
    if (m === null) return;
    self.selected = row;
    self.group.zoomToShowLayer(m);
  };

  self.fit = function () {
    var bounds = self.group.getBounds();
    if (bounds.isValid()) {
      map.fitBounds(bounds, { padding: [30, 30], maxZoom: 16, animate: false });
    }
  };

  // What is drawn inside the map's view now: single markers and clusters.
  self.counts = function () {
    var view = map.getBounds();
    var markers = 0;
    var clusters = 0;
    self.group._featureGroup.eachLayer(function (l) {
      if (!view.contains(l.getLatLng())) return;
      if (l instanceof L.MarkerCluster) clusters++; else markers++;
    });
    return { rows: self.rows.size, markers: markers, clusters: clusters,
             pending: self.busy || self.queue.length > 0 || !!self.group._inZoomAnimation ||
                      !!map._animatingZoom };
  };
  return self;
}

// ---- Google ----

function GeodemoBatchGoogle() {
  var maps = google.maps;
  var self = { rows: new Map(), selected: -1 };
  self.run = function (op) { op(); };
  var info = null;

  self.icon = function (mark, selected) {
    if (!maps.SymbolPath) return undefined;
    return {
      path: maps.SymbolPath.CIRCLE, scale: selected ? 9 : 6,
      fillColor: kGeodemoBatchColours[mark], fillOpacity: 1,
      strokeColor: selected ? '#202124' : '#ffffff', strokeWeight: 2
    };
  };

  function link(m) {
    if (!maps.event || !maps.event.addListener) return;
    maps.event.addListener(m, 'click', function () {
      if (self.rows.get(m.geodemoRow) !== m) return;
      if (maps.InfoWindow) {
        if (info === null) info = new maps.InfoWindow();
        var p = m.getPosition();
        info.setContent(GeodemoBatchText(String(m.getTitle()), p.lat(), p.lng()));
        info.open(map, m);
      }
      GeodemoBatchReportClick(m.geodemoRow);
    });
    maps.event.addListener(m, 'dragend', function () {
      if (self.rows.get(m.geodemoRow) !== m) return;
      var p = m.getPosition();
      GeodemoBatchReportMove(m.geodemoRow, p.lat(), p.lng());
    });
  }

  self.add = function (points) {
    for (var i = 0; i < points.length; i++) {
      var p = points[i];
      var row = p[0];
      var at = new maps.LatLng(p[1], p[2]);
      var m = self.rows.get(row);
      if (m === undefined) {
        m = new maps.Marker({
          position: at, map: map, title: p[4], draggable: true,
          icon: self.icon(p[3], row === self.selected)
        });
        m.geodemoRow = row;
        m.geodemoMark = p[3];
        link(m);
        self.rows.set(row, m);
        continue;
      }
      if (m.geodemoMark !== p[3]) {
        m.geodemoMark = p[3];
        if (m.setIcon) m.setIcon(self.icon(p[3], row === self.selected));
      }
      if (m.getTitle() !== p[4] && m.setTitle) m.setTitle(p[4]);
      if (!m.getPosition().equals(at)) m.setPosition(at);
    }
  };

  self.remove = function (row) {
    var m = self.rows.get(row);
    if (m === undefined) return;
    self.rows.delete(row);
    if (self.selected === row) self.selected = -1;
    m.setMap(null);
  };

  self.clear = function () {
    self.rows.forEach(function (m) { m.setMap(null); });
    self.rows.clear();
    self.selected = -1;
    if (info !== null) info.close();
  };

  self.mark = function (row, on) {
    var m = self.rows.get(row);
    if (m === undefined) return null;
    if (m.setIcon) m.setIcon(self.icon(m.geodemoMark, on));
    if (m.setZIndex) m.setZIndex(on ? 1000 : 0);
    return m;
  };

  self.select = function (row) {
    if (self.selected !== -1) self.mark(self.selected, false);
    self.selected = -1;
    var m = self.mark(row, true);
    if (m === null) return;
    self.selected = row;
    map.panTo(m.getPosition());
  };

  self.fit = function () {
    if (self.rows.size === 0 || !maps.LatLngBounds || !map.fitBounds) return;
    var bounds = new maps.LatLngBounds();
    self.rows.forEach(function (m) { bounds.extend(m.getPosition()); });
    map.fitBounds(bounds);
  };

  self.counts = function () {
    return { rows: self.rows.size, markers: self.rows.size, clusters: 0, pending: false };
  };
  return self;
}

// The layer of this page, made on first use once the map exists.
function GeodemoBatchLayer() {
  if (geodemoBatch !== null) return geodemoBatch;
  if (typeof map === 'undefined' || map === null) throw new Error('the map is not ready');
  if (typeof L !== 'undefined' && map instanceof L.Map) {
    if (!L.markerClusterGroup) throw new Error('marker clustering is missing');
    geodemoBatch = GeodemoBatchLeaflet();
  } else {
    geodemoBatch = GeodemoBatchGoogle();
  }
  return geodemoBatch;
}

function GeodemoBatchAdd(points) {
  var layer = GeodemoBatchLayer();
  GeodemoBatchCheck(points);
  layer.run(function () { layer.add(points); });
}

function GeodemoBatchRemove(row) {
  var layer = GeodemoBatchLayer();
  var r = Number(row);
  layer.run(function () { layer.remove(r); });
}

function GeodemoBatchSelect(row) {
  var layer = GeodemoBatchLayer();
  var r = Number(row);
  layer.run(function () { layer.select(r); });
}

function GeodemoBatchFit() {
  var layer = GeodemoBatchLayer();
  layer.run(function () { layer.fit(); });
}

function GeodemoBatchClear() {
  var layer = GeodemoBatchLayer();
  layer.run(function () { layer.clear(); });
}

// For tests and the benchmark: rows held, single markers and clusters drawn in the view, and
// whether work is still on its way; as JSON text.
function GeodemoBatchCounts() {
  return JSON.stringify(GeodemoBatchLayer().counts());
}
