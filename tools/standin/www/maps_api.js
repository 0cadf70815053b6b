// A small local map script with the part of the maps API that the geodemo map page uses:
// LatLng, Map (panTo, getCenter, getZoom, setZoom), Marker (setMap, getTitle, getPosition, an
// icon and draggable given as options; dragging itself is left out) and MapTypeId. It draws a plain grid in Web Mercator on a canvas filling the map element, writes
// the centre and the zoom, and shows each marker as a pin with its title. The map can be dragged
// and zoomed with the wheel; resting the pointer on a pin shows its title.
// Every change only records itself and asks for one drawing at the next frame; a new marker is
// drawn on its own over what is there, and adding or removing one costs the same however many
// there are: a search that makes thousands of markers one call at a time stays linear.
(function () {
  'use strict';

  var google = (window.google = window.google || {});
  var maps = (google.maps = google.maps || {});

  function toNumber(value, what) {
    var n = typeof value === 'number' ? value : Number(String(value).trim());
    if (String(value).trim() === '' || !isFinite(n)) {
      throw new TypeError('google.maps.LatLng: ' + what + ' is not a number: ' + String(value));
    }
    return n;
  }

  function LatLng(lat, lng) {
    var la = toNumber(lat, 'latitude');
    var ln = toNumber(lng, 'longitude');
    this._lat = Math.max(-90, Math.min(90, la));
    // Wrapped only when outside the range, so that a given longitude comes back exactly.
    this._lng = ln >= -180 && ln <= 180 ? ln : ((((ln + 180) % 360) + 360) % 360) - 180;
  }
  LatLng.prototype.lat = function () { return this._lat; };
  LatLng.prototype.lng = function () { return this._lng; };
  LatLng.prototype.equals = function (other) {
    return !!other && other.lat() === this._lat && other.lng() === this._lng;
  };
  LatLng.prototype.toString = function () { return '(' + this._lat + ', ' + this._lng + ')'; };
  LatLng.prototype.toUrlValue = function (precision) {
    var p = precision === undefined ? 6 : precision;
    return this._lat.toFixed(p) + ',' + this._lng.toFixed(p);
  };

  var MapTypeId = {
    ROADMAP: 'roadmap',
    SATELLITE: 'satellite',
    HYBRID: 'hybrid',
    TERRAIN: 'terrain'
  };

  var TILE = 256;
  var MAX_ZOOM = 21;

  // Web Mercator world coordinates (0..256 at zoom 0).
  function project(latlng) {
    var s = Math.sin((latlng.lat() * Math.PI) / 180);
    s = Math.min(Math.max(s, -0.9999), 0.9999);
    return {
      x: TILE * (0.5 + latlng.lng() / 360),
      y: TILE * (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI))
    };
  }

  function unproject(x, y) {
    var lng = (x / TILE - 0.5) * 360;
    var n = Math.PI - (2 * Math.PI * y) / TILE;
    var lat = (180 / Math.PI) * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n)));
    return new LatLng(lat, lng);
  }

  function fmt(n) { return n.toFixed(5); }

  function Map(element, options) {
    if (!element) throw new TypeError('google.maps.Map: no element to draw into');
    var opts = options || {};
    this._div = element;
    this._center = opts.center instanceof LatLng ? opts.center : new LatLng(0, 0);
    this._zoom = typeof opts.zoom === 'number' ? opts.zoom : 8;
    this._mapTypeId = opts.mapTypeId || MapTypeId.ROADMAP;
    this._markers = new Set();  // in the order they were put on the map
    this._drawPending = false;
    this._fullDraw = false;  // else only this._added needs drawing
    this._added = [];

    var canvas = document.createElement('canvas');
    canvas.style.display = 'block';
    canvas.style.width = '100%';
    canvas.style.height = '100%';
    canvas.style.cursor = 'grab';
    element.innerHTML = '';
    element.appendChild(canvas);
    this._canvas = canvas;

    var self = this;
    var redraw = function () { self._scheduleDraw(true); };
    window.addEventListener('resize', redraw);
    if (typeof ResizeObserver === 'function') new ResizeObserver(redraw).observe(element);
    this._listen();
    this._draw();
  }

  Map.prototype.getDiv = function () { return this._div; };
  Map.prototype.getCenter = function () { return this._center; };
  Map.prototype.setCenter = function (latlng) {
    this._center = new LatLng(latlng.lat(), latlng.lng());
    this._scheduleDraw(true);
  };
  Map.prototype.panTo = function (latlng) { this.setCenter(latlng); };
  Map.prototype.getZoom = function () { return this._zoom; };
  Map.prototype.setZoom = function (zoom) {
    this._zoom = Math.max(0, Math.min(MAX_ZOOM, Math.round(zoom)));
    this._scheduleDraw(true);
  };
  Map.prototype.getMapTypeId = function () { return this._mapTypeId; };

  Map.prototype._scale = function () { return Math.pow(2, this._zoom); };

  // One drawing for however many changes come before it: the whole map when `full`, else the
  // markers added since. A hidden page gets no animation frames, so a timer stands in for them.
  Map.prototype._scheduleDraw = function (full, added) {
    if (full) {
      this._fullDraw = true;
      this._added = [];
    } else if (!this._fullDraw && added) {
      this._added.push(added);
    }
    if (this._drawPending) return;
    this._drawPending = true;
    var self = this;
    var run = function () {
      if (!self._drawPending) return;
      self._drawPending = false;
      if (self._fullDraw) {
        self._fullDraw = false;
        self._added = [];
        self._draw();
      } else {
        self._drawAdded();
      }
    };
    if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(run);
    window.setTimeout(run, 50);
  };

  // Canvas pixel (CSS pixels) of a position.
  Map.prototype._toPixel = function (latlng) {
    var c = project(this._center);
    var p = project(latlng);
    var s = this._scale();
    var w = this._canvas.clientWidth;
    var h = this._canvas.clientHeight;
    var dx = p.x - c.x;
    // The shorter way round the world.
    if (dx > TILE / 2) dx -= TILE;
    if (dx < -TILE / 2) dx += TILE;
    return { x: w / 2 + dx * s, y: h / 2 + (p.y - c.y) * s };
  };

  // The position under a canvas pixel, the inverse of _toPixel.
  Map.prototype._fromPixel = function (x, y) {
    var c = project(this._center);
    var s = this._scale();
    var px = c.x + (x - this._canvas.clientWidth / 2) / s;
    var py = c.y + (y - this._canvas.clientHeight / 2) / s;
    px = ((px % TILE) + TILE) % TILE;
    return unproject(px, Math.max(0, Math.min(TILE, py)));
  };

  Map.prototype._listen = function () {
    var self = this;
    var canvas = this._canvas;
    var drag = null;
    canvas.addEventListener('mousedown', function (e) {
      drag = { x: e.clientX, y: e.clientY, center: project(self._center) };
      canvas.style.cursor = 'grabbing';
    });
    window.addEventListener('mouseup', function () {
      drag = null;
      canvas.style.cursor = 'grab';
    });
    canvas.addEventListener('mousemove', function (e) {
      if (drag) {
        var s = self._scale();
        var x = drag.center.x - (e.clientX - drag.x) / s;
        var y = drag.center.y - (e.clientY - drag.y) / s;
        self._center = unproject(x, Math.max(0, Math.min(TILE, y)));
        self._scheduleDraw(true);
        return;
      }
      var rect = canvas.getBoundingClientRect();
      var hit = self._markerAt(e.clientX - rect.left, e.clientY - rect.top);
      canvas.title = hit ? hit.getTitle() : '';
    });
    canvas.addEventListener('wheel', function (e) {
      e.preventDefault();
      self.setZoom(self._zoom + (e.deltaY < 0 ? 1 : -1));
    }, { passive: false });
  };

  // The marker drawn last, so on top, at the point; without a copy of the set per mouse move.
  Map.prototype._markerAt = function (x, y) {
    var self = this;
    var hit = null;
    this._markers.forEach(function (m) {
      var p = self._toPixel(m.getPosition());
      if (Math.abs(x - p.x) <= 9 && y >= p.y - 30 && y <= p.y + 2) hit = m;
    });
    return hit;
  };

  Map.prototype._gridStep = function () {
    // About 100 px between grid lines, in a round number of degrees.
    var degPerPx = 360 / (TILE * this._scale());
    var want = degPerPx * 100;
    var steps = [0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                 1, 2, 5, 10, 15, 30, 45, 90];
    for (var i = 0; i < steps.length; i++) if (steps[i] >= want) return steps[i];
    return 90;
  };

  Map.prototype._draw = function () {
    var canvas = this._canvas;
    var w = canvas.clientWidth;
    var h = canvas.clientHeight;
    if (w === 0 || h === 0) return;
    var ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
    }
    var g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);

    g.fillStyle = '#e8eef2';
    g.fillRect(0, 0, w, h);

    // Grid of meridians and parallels.
    var step = this._gridStep();
    var tl = unproject(project(this._center).x - w / 2 / this._scale(),
                       Math.max(0, project(this._center).y - h / 2 / this._scale()));
    var br = unproject(project(this._center).x + w / 2 / this._scale(),
                       Math.min(TILE, project(this._center).y + h / 2 / this._scale()));
    g.lineWidth = 1;
    g.font = '10px sans-serif';
    g.textBaseline = 'top';
    var lngFrom = Math.floor((this._center.lng() - (w / 2) * 360 / (TILE * this._scale())) / step);
    var lngTo = Math.ceil((this._center.lng() + (w / 2) * 360 / (TILE * this._scale())) / step);
    for (var i = lngFrom; i <= lngTo && lngTo - lngFrom < 400; i++) {
      var lng = i * step;
      var x = this._toPixel(new LatLng(this._center.lat(), lng)).x;
      g.strokeStyle = i === 0 ? '#9aa9b5' : '#cfd8df';
      g.beginPath();
      g.moveTo(Math.round(x) + 0.5, 0);
      g.lineTo(Math.round(x) + 0.5, h);
      g.stroke();
      g.fillStyle = '#7b8a96';
      g.fillText(+lng.toFixed(4) + '\u00b0', x + 3, h - 14);
    }
    var latFrom = Math.floor(br.lat() / step);
    var latTo = Math.ceil(tl.lat() / step);
    for (var j = latFrom; j <= latTo && latTo - latFrom < 400; j++) {
      var lat = j * step;
      if (lat < -85 || lat > 85) continue;
      var y = this._toPixel(new LatLng(lat, this._center.lng())).y;
      g.strokeStyle = j === 0 ? '#9aa9b5' : '#cfd8df';
      g.beginPath();
      g.moveTo(0, Math.round(y) + 0.5);
      g.lineTo(w, Math.round(y) + 0.5);
      g.stroke();
      g.fillStyle = '#7b8a96';
      g.fillText(+lat.toFixed(4) + '\u00b0', 3, y + 2);
    }

    // Cross-hair at the centre.
    g.strokeStyle = '#55687a';
    g.beginPath();
    g.moveTo(w / 2 - 6, h / 2 + 0.5);
    g.lineTo(w / 2 + 6, h / 2 + 0.5);
    g.moveTo(w / 2 + 0.5, h / 2 - 6);
    g.lineTo(w / 2 + 0.5, h / 2 + 6);
    g.stroke();

    // Titles first, pins on top, so that no title hides a pin.
    var markers = Array.from(this._markers);
    for (var k = 0; k < markers.length; k++) this._drawTitle(g, markers[k]);
    for (var m = 0; m < markers.length; m++) {
      markers[m]._index = m;
      this._drawPin(g, markers[m], m);
    }
    this._drawLabel(g);
  };

  // Markers added since the last drawing, over it.
  Map.prototype._drawAdded = function () {
    var added = this._added;
    this._added = [];
    var canvas = this._canvas;
    if (canvas.clientWidth === 0 || canvas.clientHeight === 0) return;
    var g = canvas.getContext('2d');
    for (var i = 0; i < added.length; i++) {
      if (added[i]._map !== this) continue;
      this._drawTitle(g, added[i]);
      this._drawPin(g, added[i], added[i]._index);
    }
    this._drawLabel(g);
  };

  Map.prototype._drawLabel = function (g) {
    // Centre and zoom.
    var label = 'Centro ' + fmt(this._center.lat()) + ', ' + fmt(this._center.lng()) +
                '   zoom ' + this._zoom + '   (mapa local)';
    g.font = '12px sans-serif';
    var tw = g.measureText(label).width;
    g.fillStyle = 'rgba(255,255,255,0.9)';
    g.fillRect(6, 6, tw + 12, 20);
    g.strokeStyle = '#9aa9b5';
    g.strokeRect(6.5, 6.5, tw + 11, 19);
    g.fillStyle = '#223';
    g.textBaseline = 'middle';
    g.fillText(label, 12, 16);
  };

  Map.prototype._visible = function (p) {
    var w = this._canvas.clientWidth;
    var h = this._canvas.clientHeight;
    return p.x >= -400 && p.x <= w + 400 && p.y >= -40 && p.y <= h + 40;
  };

  // A pin: a round head on a point, numbered in the order the markers were made.
  Map.prototype._drawPin = function (g, marker, index) {
    var p = this._toPixel(marker.getPosition());
    if (!this._visible(p)) return;
    g.fillStyle = '#d93025';
    g.strokeStyle = '#7a1410';
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(p.x, p.y);
    g.bezierCurveTo(p.x - 3, p.y - 10, p.x - 9, p.y - 14, p.x - 9, p.y - 21);
    g.arc(p.x, p.y - 21, 9, Math.PI, 0, false);
    g.bezierCurveTo(p.x + 9, p.y - 14, p.x + 3, p.y - 10, p.x, p.y);
    g.closePath();
    g.fill();
    g.stroke();
    g.fillStyle = '#fff';
    g.font = 'bold 10px sans-serif';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillText(String(index + 1), p.x, p.y - 21);
    g.textAlign = 'left';
  };

  // The title beside its pin, on the right unless it only fits on the left; one line per line.
  Map.prototype._drawTitle = function (g, marker) {
    var p = this._toPixel(marker.getPosition());
    if (!this._visible(p)) return;
    var title = String(marker.getTitle() === undefined ? '' : marker.getTitle());
    var lines = title.split(/\r\n|\r|\n/);
    g.font = '11px sans-serif';
    var tw = 0;
    for (var i = 0; i < lines.length; i++) tw = Math.max(tw, g.measureText(lines[i]).width);
    if (tw === 0) return;
    var w = this._canvas.clientWidth;
    var right = p.x + 12;
    var left = p.x - 12 - tw - 8;
    var bx = right + tw + 8 > w && left >= 0 ? left : right;
    var by = p.y - 30;
    g.fillStyle = 'rgba(255,255,255,0.92)';
    g.fillRect(bx, by, tw + 8, lines.length * 13 + 4);
    g.strokeStyle = '#b0b8c0';
    g.strokeRect(bx + 0.5, by + 0.5, tw + 7, lines.length * 13 + 3);
    g.fillStyle = '#202124';
    g.textBaseline = 'top';
    for (var j = 0; j < lines.length; j++) g.fillText(lines[j], bx + 4, by + 3 + j * 13);
  };

  function Marker(options) {
    var opts = options || {};
    this._position = opts.position instanceof LatLng ? opts.position : null;
    this._title = opts.title;
    this._icon = opts.icon;
    this._draggable = !!opts.draggable;
    this._map = null;
    if (opts.map) this.setMap(opts.map);
  }
  Marker.prototype.getPosition = function () { return this._position; };
  Marker.prototype.setPosition = function (latlng) {
    this._position = latlng;
    if (this._map) this._map._scheduleDraw(true);
  };
  Marker.prototype.getTitle = function () { return this._title; };
  Marker.prototype.setTitle = function (title) {
    this._title = title;
    if (this._map) this._map._scheduleDraw(true);
  };
  Marker.prototype.getMap = function () { return this._map; };
  Marker.prototype.getDraggable = function () { return this._draggable; };
  Marker.prototype.setMap = function (map) {
    if (this._map) {
      this._map._markers.delete(this);
      this._map._scheduleDraw(true);
    }
    this._map = map instanceof Map ? map : null;
    if (this._map && this._position) {
      this._map._markers.add(this);
      this._index = this._map._markers.size - 1;
      this._map._scheduleDraw(false, this);
    }
  };

  maps.LatLng = LatLng;
  maps.Map = Map;
  maps.Marker = Marker;
  maps.MapTypeId = MapTypeId;
})();

// Marker clicks, info windows, marker icons and fitting to bounds: what the window's linked
// views use beside the map page's own three functions.
(function () {
  'use strict';

  var maps = window.google.maps;
  var Map = maps.Map;
  var Marker = maps.Marker;
  var LatLng = maps.LatLng;

  maps.event = {
    addListener: function (target, name, handler) {
      var all = (target._listeners = target._listeners || {});
      (all[name] = all[name] || []).push(handler);
      return { remove: function () {
        var list = all[name];
        var at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      } };
    },
    removeListener: function (listener) { listener.remove(); },
    trigger: function (target, name) {
      var list = (target._listeners && target._listeners[name]) || [];
      var args = Array.prototype.slice.call(arguments, 2);
      list.slice().forEach(function (h) { h.apply(target, args); });
    }
  };

  maps.SymbolPath = { CIRCLE: 0, FORWARD_CLOSED_ARROW: 1 };

  Marker.prototype.getIcon = function () { return this._icon === undefined ? null : this._icon; };
  Marker.prototype.setIcon = function (icon) {
    this._icon = icon;
    if (this._map) this._map._draw();
  };
  Marker.prototype.getZIndex = function () { return this._zIndex; };
  Marker.prototype.setZIndex = function (z) { this._zIndex = z; };

  // A marker with an icon is drawn as a blue ring around its pin.
  var drawPin = Map.prototype._drawPin;
  Map.prototype._drawPin = function (g, marker, index) {
    drawPin.call(this, g, marker, index);
    if (!marker.getIcon()) return;
    var p = this._toPixel(marker.getPosition());
    g.strokeStyle = '#1a73e8';
    g.lineWidth = 3;
    g.beginPath();
    g.arc(p.x, p.y - 21, 12, 0, 2 * Math.PI);
    g.stroke();
    g.lineWidth = 1;
  };

  // A click (not a drag) on a pin is a click on its marker.
  var listen = Map.prototype._listen;
  Map.prototype._listen = function () {
    listen.call(this);
    var self = this;
    var canvas = this._canvas;
    var down = null;
    canvas.addEventListener('mousedown', function (e) { down = { x: e.clientX, y: e.clientY }; });
    canvas.addEventListener('click', function (e) {
      if (down && Math.abs(e.clientX - down.x) + Math.abs(e.clientY - down.y) > 4) return;
      var rect = canvas.getBoundingClientRect();
      var hit = self._markerAt(e.clientX - rect.left, e.clientY - rect.top);
      if (hit) maps.event.trigger(hit, 'click');
    });
    // A right-click on the map, as the service's script reports it.
    canvas.addEventListener('contextmenu', function (e) {
      e.preventDefault();
      var rect = canvas.getBoundingClientRect();
      maps.event.trigger(self, 'rightclick',
                         { latLng: self._fromPixel(e.clientX - rect.left, e.clientY - rect.top) });
    });
  };

  function LatLngBounds(sw, ne) {
    this._sw = null;
    this._ne = null;
    if (sw) this.extend(sw);
    if (ne) this.extend(ne);
  }
  LatLngBounds.prototype.extend = function (latlng) {
    if (this._sw === null) {
      this._sw = new LatLng(latlng.lat(), latlng.lng());
      this._ne = new LatLng(latlng.lat(), latlng.lng());
    } else {
      this._sw = new LatLng(Math.min(this._sw.lat(), latlng.lat()),
                            Math.min(this._sw.lng(), latlng.lng()));
      this._ne = new LatLng(Math.max(this._ne.lat(), latlng.lat()),
                            Math.max(this._ne.lng(), latlng.lng()));
    }
    return this;
  };
  LatLngBounds.prototype.isEmpty = function () { return this._sw === null; };
  LatLngBounds.prototype.getSouthWest = function () { return this._sw; };
  LatLngBounds.prototype.getNorthEast = function () { return this._ne; };
  LatLngBounds.prototype.getCenter = function () {
    return new LatLng((this._sw.lat() + this._ne.lat()) / 2, (this._sw.lng() + this._ne.lng()) / 2);
  };
  LatLngBounds.prototype.contains = function (latlng) {
    return !this.isEmpty() && latlng.lat() >= this._sw.lat() && latlng.lat() <= this._ne.lat() &&
           latlng.lng() >= this._sw.lng() && latlng.lng() <= this._ne.lng();
  };
  maps.LatLngBounds = LatLngBounds;

  // The largest zoom at which the bounds fit the canvas, centred on them.
  Map.prototype.fitBounds = function (bounds) {
    if (!bounds || bounds.isEmpty()) return;
    var w = Math.max(1, this._canvas.clientWidth - 40);
    var h = Math.max(1, this._canvas.clientHeight - 40);
    var sw = this._world(bounds.getSouthWest());
    var ne = this._world(bounds.getNorthEast());
    var dx = Math.max(1e-9, Math.abs(ne.x - sw.x));
    var dy = Math.max(1e-9, Math.abs(sw.y - ne.y));
    var zoom = Math.floor(Math.log(Math.min(w / dx, h / dy)) / Math.LN2);
    this._zoom = Math.max(0, Math.min(21, zoom));
    this.setCenter(bounds.getCenter());
  };
  Map.prototype._world = function (latlng) {
    var s = Math.sin((latlng.lat() * Math.PI) / 180);
    s = Math.min(Math.max(s, -0.9999), 0.9999);
    return { x: 256 * (0.5 + latlng.lng() / 360),
             y: 256 * (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) };
  };

  // An info window: a box over its marker showing its content node.
  function InfoWindow(options) {
    this._content = (options && options.content) || null;
    this._box = null;
    this._map = null;
  }
  InfoWindow.prototype.setContent = function (content) { this._content = content; };
  InfoWindow.prototype.getContent = function () { return this._content; };
  InfoWindow.prototype.open = function (map, anchor) {
    this.close();
    var box = document.createElement('div');
    box.className = 'standin-infowindow';
    box.style.cssText = 'position:absolute;background:#fff;border:1px solid #9aa9b5;' +
                        'padding:4px 6px;font:12px sans-serif;max-width:260px';
    if (this._content && this._content.nodeType) box.appendChild(this._content);
    else box.textContent = String(this._content === null ? '' : this._content);
    var div = map.getDiv();
    if (getComputedStyle(div).position === 'static') div.style.position = 'relative';
    div.appendChild(box);
    var p = map._toPixel(anchor.getPosition());
    box.style.left = Math.round(p.x + 12) + 'px';
    box.style.top = Math.round(p.y - 30) + 'px';
    this._box = box;
    this._map = map;
  };
  InfoWindow.prototype.close = function () {
    if (this._box && this._box.parentNode) this._box.parentNode.removeChild(this._box);
    this._box = null;
    this._map = null;
  };
  InfoWindow.prototype.getMap = function () { return this._map; };
  maps.InfoWindow = InfoWindow;
})();
