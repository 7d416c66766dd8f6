// chunkdump --html: draws the decoded file (the JSON in #veltrask-data) with WebGL2.
//
// World axes as the file has them and as --svg draws them: x to the right, y up, z away
// from the viewer (left-handed); seen from above, x runs to the right and z up the page.
// Every text of the file reaches the page through textContent only.
//
// The state for scripts and tests: <html data-view-ready="true"> once the first frame is
// drawn, with the counts of what the file holds (data-entities, data-cameras, ...) and of
// what is drawn now (data-drawn-entities, ...); window.veltraskView with screenPosition,
// selected, select, setLayer and setSceneChunk.
(function () {
  'use strict';

  var PALETTE = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b',
                 '#e377c2', '#17becf', '#bcbd22', '#393b79', '#ad494a', '#637939'];
  var COLOURS = {
    stat: '#4c8fd6', dynamic: '#f5c518', noLeaf: '#9e9e9e', severalEdge: '#ffffff',
    effect: '#e040fb', camera: '#4dd0e1', treeBox: '#b9c2cc', selected: '#ff2d55',
    axisX: '#ff6b6b', axisY: '#6bdc6b', axisZ: '#6ba8ff'
  };
  var LAYERS = [
    ['static', 'static models'], ['dynamic', 'dynamic models'], ['lights', 'lights'],
    ['effects', 'effects'], ['null-objects', 'null objects'], ['cameras', 'cameras'],
    ['leaves', 'tree leaves and box'], ['axes', 'axes']
  ];
  var TYPE = { model: 1, ambient: 2, directional: 3, point: 4, spot: 5, effect: 6 };
  var CHUNK_TYPE = { background: 1, mainStatic: 2, mainDynamic: 3, foreground: 4 };

  var root = document.documentElement;
  var $ = function (id) { return document.getElementById(id); };

  // --- small helpers ---

  function el(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = String(text);
    return e;
  }
  function rgba(hex, alpha) {
    var n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255, alpha === undefined ? 255 : alpha];
  }
  function num(v) { return typeof v === 'number' && isFinite(v); }
  function vec3(v) { return Array.isArray(v) && v.length === 3 && v.every(num) ? v : null; }
  function get(obj, path) {
    var parts = path.split('/');
    for (var i = 0; i < parts.length && obj !== undefined && obj !== null; ++i) obj = obj[parts[i]];
    return obj;
  }
  // A matrix of three rows [a, b, c, t]: position and the three local axes (columns).
  function placement(m) {
    if (!Array.isArray(m) || m.length !== 3) return null;
    for (var i = 0; i < 3; ++i) if (!Array.isArray(m[i]) || m[i].length !== 4 || !m[i].every(num)) return null;
    var col = function (j) { return [m[0][j], m[1][j], m[2][j]]; };
    return { pos: col(3), x: col(0), y: col(1), z: col(2) };
  }
  function add(a, b, s) { return [a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s]; }
  function sub(a, b) { return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]; }
  function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  function cross(a, b) { return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]; }
  function norm(a) { var l = Math.hypot(a[0], a[1], a[2]); return l > 0 ? [a[0] / l, a[1] / l, a[2] / l] : [0, 0, 1]; }
  function codeText(v) { return v && typeof v === 'object' && 'code' in v ? v.code + ' (' + v.name + ')' : String(v); }

  // Bounds: [min, max] grown by points and boxes.
  function Bounds() { this.min = [Infinity, Infinity, Infinity]; this.max = [-Infinity, -Infinity, -Infinity]; }
  Bounds.prototype.point = function (p) {
    for (var i = 0; i < 3; ++i) { this.min[i] = Math.min(this.min[i], p[i]); this.max[i] = Math.max(this.max[i], p[i]); }
  };
  Bounds.prototype.empty = function () { return !(this.min[0] <= this.max[0]); };

  // --- the data ---

  // Milliseconds since the page's navigation began, for the benchmark.
  var timings = { start: performance.now() };
  var data = JSON.parse($('veltrask-data').textContent);
  timings.parsed = performance.now();
  var scenes = [];   // per scene chunk: path, name, type, visible, objects
  var objects = [];  // everything that can be selected
  var byName = new Map();
  var trees = [];    // with the leaves of each entity
  var ambients = [];
  var splines = [];
  var counts = { entities: 0, cameras: 0, lights: 0, effects: 0, 'null-objects': 0, leaves: 0, 'scene-chunks': 0 };

  function addObject(o) {
    o.id = objects.length;
    objects.push(o);
    if (!byName.has(o.name)) byName.set(o.name, []);
    byName.get(o.name).push(o);
    o.scene.objects.push(o);
  }

  data.scenes.forEach(function (s, index) {
    var type = s.head && s.head.chunk_type ? s.head.chunk_type : null;
    var scene = {
      index: index, path: s.path, objectFile: s.object_file,
      name: s.head ? s.head.scene_name : '', type: type,
      visible: !(type && (type.code === CHUNK_TYPE.background || type.code === CHUNK_TYPE.foreground)),
      objects: [], entities: [], trees: []
    };
    scenes.push(scene);
    if (!s.object_file) counts['scene-chunks'] += 1;

    s.trees.forEach(function (t) {
      var tree = { scene: scene, path: t.path, token: t.token, fields: t.fields, leaves: [], leavesOf: new Map() };
      var boxMin = vec3(t.fields.box_min), boxMax = vec3(t.fields.box_max);
      tree.box = boxMin && boxMax ? [boxMin, boxMax] : null;
      t.leaves.forEach(function (leaf, i) {
        var region = leaf.region ? [vec3(leaf.region.min), vec3(leaf.region.max)] : null;
        tree.leaves.push({ number: i, node: leaf.node, region: region && region[0] && region[1] ? region : null, entities: leaf.entities });
        leaf.entities.forEach(function (e) {
          if (!tree.leavesOf.has(e)) tree.leavesOf.set(e, []);
          var list = tree.leavesOf.get(e);
          if (list[list.length - 1] !== i) list.push(i);
        });
      });
      counts.leaves += t.leaves.length;
      scene.trees.push(tree);
      trees.push(tree);
    });

    s.entities.forEach(function (e, i) {
      counts.entities += 1;
      var f = e.fields || {};
      var typeCode = f.entity_type ? f.entity_type.code : 0;
      var kind = typeCode >= TYPE.ambient && typeCode <= TYPE.spot ? 'light' : typeCode === TYPE.effect ? 'effect' : 'model';
      if (kind === 'light') counts.lights += 1;
      if (kind === 'effect') counts.effects += 1;
      var dynamic = f.dynamic_flag ? f.dynamic_flag.code === 1 : false;
      var o = {
        kind: kind, typeCode: typeCode, dynamic: dynamic, scene: scene, index: i,
        name: get(f, 'common/name') || '', path: e.path, offset: e.offset, fields: f,
        place: placement(get(f, 'common/matrix')), leaves: []
      };
      scene.trees.forEach(function (tree) { o.leaves = o.leaves.concat(tree.leavesOf.get(i) || []); });
      o.tree = scene.trees[0] || null;
      if (kind === 'model') {
        var bmin = vec3(get(f, 'common/custom_box/min')), bmax = vec3(get(f, 'common/custom_box/max'));
        o.layer = dynamic ? 'dynamic' : 'static';
        if (bmin && bmax && bmin[0] <= bmax[0] && bmin[1] <= bmax[1] && bmin[2] <= bmax[2]) {
          o.box = [bmin, bmax];
          o.centre = [(bmin[0] + bmax[0]) / 2, (bmin[1] + bmax[1]) / 2, (bmin[2] + bmax[2]) / 2];
        }
      } else {
        o.layer = kind === 'light' ? 'lights' : 'effects';
        if (typeCode === TYPE.ambient) ambients.push(o);
        else if (o.place) o.centre = o.place.pos;
      }
      addObject(o);
      scene.entities.push(o);
    });

    s.cameras.forEach(function (c) {
      counts.cameras += 1;
      var f = c.fields;
      var o = { kind: 'camera', layer: 'cameras', scene: scene, name: f.name || '', path: c.path, key: c.key, fields: f, place: placement(f.matrix) };
      if (o.place) o.centre = o.place.pos;
      addObject(o);
    });
    s.null_objects.forEach(function (n) {
      counts['null-objects'] += 1;
      var f = n.fields;
      var o = { kind: 'null object', layer: 'null-objects', scene: scene, name: f.name || '', path: n.path, key: n.key, fields: f, place: placement(f.matrix) };
      if (o.place) o.centre = o.place.pos;
      addObject(o);
    });
    s.splines.forEach(function (sp) { splines.push({ scene: scene, fields: sp.fields }); });
  });

  // The tree that frames the first view: the first scene chunk's with a readable box.
  timings.built = performance.now();
  var mainTree = trees.filter(function (t) { return t.box; })[0] || null;

  // --- the state ---

  var layerOn = {};
  LAYERS.forEach(function (l) { layerOn[l[0]] = true; });
  var colouring = 'kind';
  var selected = null;
  var hovered = null;
  var drawn = {};

  function isDrawn(o) {
    return o.scene.visible && layerOn[o.layer] && !!o.centre;
  }

  // --- WebGL ---

  var canvas = $('view');
  var gl = canvas.getContext('webgl2', { antialias: false, preserveDrawingBuffer: true });
  if (!gl) {
    var message = $('message');
    message.hidden = false;
    message.textContent = 'This browser offers no WebGL2: the view cannot be drawn. The panel still lists the file.';
    root.setAttribute('data-view-error', 'no WebGL2');
  }

  function compile(vertex, fragment) {
    var program = gl.createProgram();
    [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]].forEach(function (pair) {
      var shader = gl.createShader(pair[0]);
      gl.shaderSource(shader, '#version 300 es\nprecision highp float;\n' + pair[1]);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
      gl.attachShader(program, shader);
    });
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    program.u = {};
    var n = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS);
    for (var i = 0; i < n; ++i) {
      var name = gl.getActiveUniform(program, i).name;
      program.u[name] = gl.getUniformLocation(program, name);
    }
    return program;
  }

  var FRAG_COLOUR = 'in vec4 vColour; out vec4 outColour; void main() { outColour = vColour; }';
  var programs = gl && {
    // Instanced boxes: a unit cube stretched from min to max of each instance. Only the
    // three sides that face the eye are drawn (a side whose plane the eye lies beyond), so
    // each box costs 18 vertices; each side is shaded by its direction, and its border
    // pixels take the edge colour, so the edges need no line geometry.
    box: compile(
      'layout(location=0) in vec3 aCorner; layout(location=1) in vec3 aAxis;' +
      'layout(location=2) in vec3 aMin; layout(location=3) in vec3 aMax;' +
      'layout(location=4) in vec4 aFill; layout(location=5) in vec4 aEdge;' +
      'uniform mat4 uViewProj; uniform vec3 uEye; out vec4 vFill; out vec4 vEdge; out vec3 vLocal;' +
      'void main() { float e = dot(uEye, aAxis), lo = dot(aMin, aAxis), hi = dot(aMax, aAxis);' +
      '  if (e <= hi && e >= lo) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }' +
      '  float side = e > hi ? 1.0 : 0.0; vec3 c = aCorner + aAxis * side;' +
      '  gl_Position = uViewProj * vec4(aMin + c * (aMax - aMin), 1.0);' +
      '  vec3 normal = aAxis * (side * 2.0 - 1.0);' +
      '  float light = 0.62 + 0.38 * max(dot(normal, normalize(vec3(0.35, 0.85, -0.4))), -0.3);' +
      '  vFill = vec4(aFill.rgb * light, aFill.a); vEdge = aEdge; vLocal = c; }',
      'in vec4 vFill; in vec4 vEdge; in vec3 vLocal; out vec4 outColour;' +
      'void main() { vec3 w = fwidth(vLocal); vec3 border = min(vLocal, 1.0 - vLocal) / max(w, vec3(1e-6));' +
      '  border += (1.0 - step(vec3(1e-5), w)) * 1e9;' + // the side's own axis does not vary
      '  outColour = min(min(border.x, border.y), border.z) < 1.2 ? vEdge : vFill; }'),
    // Lines with a colour per vertex; dashed by the distance along the line.
    line: compile(
      'layout(location=0) in vec3 aPos; layout(location=1) in vec4 aColour; layout(location=2) in float aAlong;' +
      'uniform mat4 uViewProj; out vec4 vColour; out float vAlong;' +
      'void main() { gl_Position = uViewProj * vec4(aPos, 1.0); vColour = aColour; vAlong = aAlong; }',
      'in vec4 vColour; in float vAlong; uniform float uDash; out vec4 outColour;' +
      'void main() { if (uDash > 0.0 && fract(vAlong / uDash) > 0.6) discard; outColour = vColour; }'),
    // Markers: a circle (lights), a diamond (effects) or a square (cameras, null objects).
    point: compile(
      'layout(location=0) in vec3 aPos; layout(location=1) in vec4 aColour; layout(location=2) in float aShape;' +
      'uniform mat4 uViewProj; uniform float uSize; out vec4 vColour; flat out int vShape;' +
      'void main() { gl_Position = uViewProj * vec4(aPos, 1.0); gl_PointSize = uSize; vColour = aColour; vShape = int(aShape); }',
      'in vec4 vColour; flat in int vShape; out vec4 outColour;' +
      'void main() { vec2 q = gl_PointCoord * 2.0 - 1.0; float d = vShape == 0 ? length(q) : vShape == 1 ? abs(q.x) + abs(q.y) : max(abs(q.x), abs(q.y));' +
      '  if (d > 1.0) discard; outColour = d > 0.7 ? vec4(0.08, 0.08, 0.1, 1.0) : vColour; }')
  };

  // The unit cube as three sides, one per axis, each two triangles with that axis's
  // coordinate 0; the vertex shader moves a side to 0 or 1, whichever faces the eye.
  var cube = (function () {
    var faces = [];
    for (var a = 0; a < 3; ++a) {
      var u = (a + 1) % 3, v = (a + 2) % 3, axis = [0, 0, 0];
      axis[a] = 1;
      [[0, 0], [1, 0], [1, 1], [0, 0], [1, 1], [0, 1]].forEach(function (uv) {
        var c = [0, 0, 0];
        c[u] = uv[0]; c[v] = uv[1];
        faces.push.apply(faces, c.concat(axis));
      });
    }
    return { faces: new Float32Array(faces) };
  })();

  // One vertex array per batch: `count` boxes, or `count` line or point vertices.
  function boxBatch(boxes) {
    var n = boxes.length, minmax = new Float32Array(n * 6), colours = new Uint8Array(n * 8);
    boxes.forEach(function (b, i) {
      minmax.set(b.min, i * 6); minmax.set(b.max, i * 6 + 3);
      colours.set(b.fill, i * 8); colours.set(b.edge, i * 8 + 4);
    });
    var batch = { count: n };
    if (!gl) return batch;
    var instanceBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, instanceBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, minmax, gl.STATIC_DRAW);
    var colourBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, colourBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, colours, gl.STATIC_DRAW);
    batch.buffers = [instanceBuffer, colourBuffer];
    var vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    var shape = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, shape);
    gl.bufferData(gl.ARRAY_BUFFER, cube.faces, gl.STATIC_DRAW);
    batch.buffers.push(shape);
    gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 24, 0);
    gl.enableVertexAttribArray(1); gl.vertexAttribPointer(1, 3, gl.FLOAT, false, 24, 12);
    gl.bindBuffer(gl.ARRAY_BUFFER, instanceBuffer);
    gl.enableVertexAttribArray(2); gl.vertexAttribPointer(2, 3, gl.FLOAT, false, 24, 0); gl.vertexAttribDivisor(2, 1);
    gl.enableVertexAttribArray(3); gl.vertexAttribPointer(3, 3, gl.FLOAT, false, 24, 12); gl.vertexAttribDivisor(3, 1);
    gl.bindBuffer(gl.ARRAY_BUFFER, colourBuffer);
    gl.enableVertexAttribArray(4); gl.vertexAttribPointer(4, 4, gl.UNSIGNED_BYTE, true, 8, 0); gl.vertexAttribDivisor(4, 1);
    gl.enableVertexAttribArray(5); gl.vertexAttribPointer(5, 4, gl.UNSIGNED_BYTE, true, 8, 4); gl.vertexAttribDivisor(5, 1);
    batch.vao = vao;
    batch.vertices = cube.faces.length / 6;
    gl.bindVertexArray(null);
    return batch;
  }

  // Vertices of lines or points: position, colour, and the distance along a line or the shape.
  function VertexList() { this.pos = []; this.colour = []; this.extra = []; }
  VertexList.prototype.push = function (p, colour, extra) {
    this.pos.push(p[0], p[1], p[2]); this.colour.push.apply(this.colour, colour); this.extra.push(extra || 0);
  };
  VertexList.prototype.line = function (a, b, colour, dashed) {
    this.push(a, colour, 0); this.push(b, colour, dashed ? Math.hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]) : 0);
  };
  function vertexBatch(list) {
    var batch = { count: list.extra.length };
    if (!gl || !batch.count) return batch;
    batch.vao = gl.createVertexArray();
    gl.bindVertexArray(batch.vao);
    batch.buffers = [[new Float32Array(list.pos), 3, gl.FLOAT, false], [new Uint8Array(list.colour), 4, gl.UNSIGNED_BYTE, true],
                     [new Float32Array(list.extra), 1, gl.FLOAT, false]].map(function (a, i) {
      var buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, a[0], gl.STATIC_DRAW);
      gl.enableVertexAttribArray(i);
      gl.vertexAttribPointer(i, a[1], a[2], a[3], 0, 0);
      return buffer;
    });
    gl.bindVertexArray(null);
    return batch;
  }
  function freeBatch(batch) {
    if (!gl || !batch) return;
    (batch.buffers || []).forEach(function (b) { gl.deleteBuffer(b); });
    if (batch.vao) gl.deleteVertexArray(batch.vao);
  }

  // --- what is drawn: one batch per layer, rebuilt when visibility or colouring change ---

  var batches = {};
  var size = 1; // the diagonal of the framing box: sets the length of axes and frusta

  function leafColour(n) { return PALETTE[n % PALETTE.length]; }

  function modelColours(o) {
    var several = o.leaves.length > 1;
    var fill;
    if (o.dynamic) fill = COLOURS.dynamic;
    else if (!o.leaves.length && o.tree) fill = COLOURS.noLeaf;
    else if (colouring === 'leaf' && o.leaves.length) fill = leafColour(o.leaves[0]);
    else fill = COLOURS.stat;
    var edge;
    if (several) edge = colouring === 'leaf' ? leafColour(o.leaves[o.leaves.length - 1]) : COLOURS.severalEdge;
    else edge = fill;
    var e = rgba(edge);
    if (!several) e = [e[0] * 0.45, e[1] * 0.45, e[2] * 0.45, 255];
    return { fill: rgba(fill), edge: e };
  }

  function lightColour(o) {
    var c = get(o.fields, 'light/colour');
    return Array.isArray(c) && c.length === 4 && c.every(num) ? [c[0], c[1], c[2], 255].map(function (v) { return Math.max(0, Math.min(255, v)); }) : [255, 255, 255, 255];
  }

  function rebuild() {
    Object.keys(batches).forEach(function (k) { freeBatch(batches[k]); });
    batches = {};
    drawn = { entities: 0, cameras: 0, lights: 0, effects: 0, 'null-objects': 0, leaves: 0 };
    var boxes = { static: [], dynamic: [] };
    var points = new VertexList(), lines = new VertexList();
    var axisLength = size * 0.03;
    objects.forEach(function (o) {
      if (!isDrawn(o)) return;
      if (o.kind === 'model') {
        var colours = modelColours(o);
        boxes[o.layer].push({ min: o.box[0], max: o.box[1], fill: colours.fill, edge: colours.edge });
        drawn.entities += 1;
      } else if (o.kind === 'light') {
        points.push(o.centre, lightColour(o), 0);
        drawn.entities += 1; drawn.lights += 1;
        if (o.typeCode === TYPE.spot || o.typeCode === TYPE.directional) {
          var dir = norm(o.place.z), colour = lightColour(o), tip = add(o.centre, dir, axisLength * 2);
          lines.line(o.centre, tip, colour);
          var cutOff = get(o.fields, 'light/angle_attenuation/cut_off');
          if (o.typeCode === TYPE.spot && num(cutOff) && cutOff > 0 && cutOff < 90) {
            var r = norm(o.place.x), u = norm(o.place.y), t = Math.tan(cutOff * Math.PI / 180) * axisLength * 2;
            [[1, 0], [-1, 0], [0, 1], [0, -1]].forEach(function (s) {
              lines.line(o.centre, add(add(tip, r, s[0] * t), u, s[1] * t), colour);
            });
          }
        }
      } else if (o.kind === 'effect') {
        points.push(o.centre, rgba(COLOURS.effect), 1);
        drawn.entities += 1; drawn.effects += 1;
      } else if (o.kind === 'null object') {
        var scaling = vec3(o.fields.scaling) || [1, 1, 1];
        [[o.place.x, COLOURS.axisX], [o.place.y, COLOURS.axisY], [o.place.z, COLOURS.axisZ]].forEach(function (axis, i) {
          lines.line(o.centre, add(o.centre, norm(axis[0]), axisLength * (Math.abs(scaling[i]) || 1)), rgba(axis[1]));
        });
        points.push(o.centre, [235, 235, 235, 255], 2);
        drawn['null-objects'] += 1;
      } else if (o.kind === 'camera') {
        frustum(o, lines);
        points.push(o.centre, rgba(COLOURS.camera), 2);
        drawn.cameras += 1;
      }
    });
    var leafLines = new VertexList(), boxLines = new VertexList();
    if (layerOn.leaves) {
      trees.forEach(function (tree) {
        if (!tree.scene.visible) return;
        tree.leaves.forEach(function (leaf) {
          drawn.leaves += 1;
          if (leaf.region) boxEdges(leafLines, leaf.region, rgba(leafColour(leaf.number)), false);
        });
        if (tree.box) boxEdges(boxLines, tree.box, rgba(COLOURS.treeBox), true);
      });
    }
    batches.static = boxBatch(boxes.static);
    batches.dynamic = boxBatch(boxes.dynamic);
    batches.points = vertexBatch(points);
    batches.lines = vertexBatch(lines);
    batches.leaves = vertexBatch(leafLines);
    batches.treeBox = vertexBatch(boxLines);
    batches.axes = vertexBatch(layerOn.axes ? axesLines() : new VertexList());
    selectionBatch();
    Object.keys(drawn).forEach(function (k) { root.setAttribute('data-drawn-' + k, String(drawn[k])); });
    updateLegendCounts();
    redraw();
  }

  function boxEdges(list, box, colour, dashed) {
    var a = box[0], b = box[1];
    var c = function (i) { return [i & 1 ? b[0] : a[0], i & 2 ? b[1] : a[1], i & 4 ? b[2] : a[2]]; };
    [[0, 1], [2, 3], [4, 5], [6, 7], [0, 2], [1, 3], [4, 6], [5, 7], [0, 4], [1, 5], [2, 6], [3, 7]].forEach(function (e) {
      list.line(c(e[0]), c(e[1]), colour, dashed);
    });
  }

  // A camera's frustum from its matrix (it looks along its local z, up its local y) and
  // its settings, drawn out to its far plane or a quarter of the framing box's diagonal,
  // whichever is nearer.
  function frustum(o, lines) {
    var f = o.fields, p = o.place, colour = rgba(COLOURS.camera);
    var fwd = norm(p.z), right = norm(p.x), up = norm(p.y);
    var near = num(f.near) ? f.near : 0, far = num(f.far) ? f.far : size;
    var depth = Math.max(Math.min(far, size * 0.25), 0);
    var extent = function (d) {
      if (num(f.fov) && num(f.ratio) && f.fov > 0 && f.fov < 180) {
        var h = Math.tan(f.fov * Math.PI / 360) * d;
        return [-h * f.ratio, h * f.ratio, -h, h];
      }
      if ([f.left, f.right, f.bottom, f.top].every(num)) return [f.left, f.right, f.bottom, f.top];
      return null;
    };
    var corners = function (d) {
      var e = extent(d), centre = add(o.centre, fwd, d);
      if (!e) return null;
      return [[e[0], e[2]], [e[1], e[2]], [e[1], e[3]], [e[0], e[3]]].map(function (xy) {
        return add(add(centre, right, xy[0]), up, xy[1]);
      });
    };
    var n = corners(Math.min(near, depth)), d = corners(depth);
    if (!n || !d) { lines.line(o.centre, add(o.centre, fwd, depth), colour); return; }
    for (var i = 0; i < 4; ++i) {
      lines.line(n[i], n[(i + 1) % 4], colour);
      lines.line(d[i], d[(i + 1) % 4], colour);
      lines.line(n[i], d[i], colour);
      lines.line(o.centre, n[i], colour, true);
    }
    // The up side, marked by a small triangle over the far rectangle's top edge.
    var mid = add(d[2], sub(d[3], d[2]), 0.5), apex = add(mid, up, Math.hypot.apply(null, sub(d[2], d[3])) * 0.25);
    lines.line(d[3], apex, colour);
    lines.line(apex, d[2], colour);
  }

  // The world axes along the edges of the framing box from its minimum corner, with ticks.
  var axisLabels = [];
  function axesLines() {
    var list = new VertexList();
    axisLabels = [];
    var box = frameBox();
    if (!box) return list;
    var o = box[0];
    var span = Math.max(box[1][0] - o[0], box[1][1] - o[1], box[1][2] - o[2]);
    var step = tickStep(span), tick = span * 0.015;
    ['x', 'y', 'z'].forEach(function (name, a) {
      var colour = rgba(COLOURS['axis' + name.toUpperCase()]);
      var end = o.slice(); end[a] = Math.max(box[1][a], o[a] + span * 0.05);
      list.line(o, end, colour);
      var label = end.slice(); label[a] += span * 0.04;
      axisLabels.push({ pos: label, text: name, cls: 'axis ' + name });
      var other = a === 1 ? 0 : 1;
      for (var v = Math.ceil(o[a] / step - 1e-9) * step, k = 0; v <= end[a] + step * 1e-9 && k < 40; v += step, ++k) {
        var p = o.slice(); p[a] = v;
        var q = p.slice(); q[other] -= tick;
        list.line(p, q, colour);
        var lp = p.slice(); lp[other] -= tick * 3;
        axisLabels.push({ pos: lp, text: formatTick(v), cls: name });
      }
    });
    return list;
  }
  function tickStep(span) {
    var raw = span / 8, power = Math.pow(10, Math.floor(Math.log10(raw)));
    var factors = [1, 2, 5, 10];
    for (var i = 0; i < factors.length; ++i) if (factors[i] * power >= raw) return factors[i] * power;
    return 10 * power;
  }
  function formatTick(v) { return String(Math.abs(v) < 1e-9 ? 0 : +v.toPrecision(6)); }

  // The selected object's outline, drawn over everything else.
  function selectionBatch() {
    freeBatch(batches.selection);
    var list = new VertexList();
    if (selected && isDrawn(selected)) {
      var colour = rgba(COLOURS.selected);
      if (selected.box) boxEdges(list, selected.box, colour, false);
      else {
        var r = size * 0.012, c = selected.centre;
        boxEdges(list, [[c[0] - r, c[1] - r, c[2] - r], [c[0] + r, c[1] + r, c[2] + r]], colour, false);
      }
    }
    batches.selection = vertexBatch(list);
  }

  // --- the camera: an orbit around a target ---

  var view = { target: [0, 0, 0], distance: 10, yaw: -0.35, pitch: 0.65, fov: 45 };
  var viewProj = new Float32Array(16);
  var basis = null;

  function cameraBasis() {
    var cp = Math.cos(view.pitch), sp = Math.sin(view.pitch), cy = Math.cos(view.yaw), sy = Math.sin(view.yaw);
    var fwd = [cp * sy, -sp, cp * cy];
    var right = [cy, 0, -sy];
    var up = cross(fwd, right);
    var eye = add(view.target, fwd, -view.distance);
    return { fwd: fwd, right: right, up: up, eye: eye };
  }

  function viewport() {
    var dpr = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(canvas.clientWidth * dpr)), h = Math.max(1, Math.round(canvas.clientHeight * dpr));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    return { w: w, h: h, cssW: canvas.clientWidth || 1, cssH: canvas.clientHeight || 1 };
  }

  // The eye space of GL looks down its -z: world x, y, z map to right, up and -forward,
  // which turns the file's left-handed axes into GL's right-handed ones.
  function updateMatrices() {
    var vp = viewport();
    basis = cameraBasis();
    var b = basis, e = b.eye;
    var near = Math.max(view.distance * 0.002, size * 1e-5), far = view.distance + size * 4;
    var t = 1 / Math.tan(view.fov * Math.PI / 360), aspect = vp.cssW / vp.cssH;
    var rows = [b.right, b.up, [-b.fwd[0], -b.fwd[1], -b.fwd[2]]];
    var viewM = [];
    for (var r = 0; r < 3; ++r) viewM.push([rows[r][0], rows[r][1], rows[r][2], -dot(rows[r], e)]);
    var proj = [[t / aspect, 0, 0, 0], [0, t, 0, 0], [0, 0, -(far + near) / (far - near), -2 * far * near / (far - near)], [0, 0, -1, 0]];
    viewM.push([0, 0, 0, 1]);
    for (var i = 0; i < 4; ++i)
      for (var j = 0; j < 4; ++j) {
        var s = 0;
        for (var k = 0; k < 4; ++k) s += proj[i][k] * viewM[k][j];
        viewProj[j * 4 + i] = s; // column-major
      }
    basis.t = t; basis.aspect = aspect; basis.vp = vp;
  }

  // The CSS pixel of a world point inside the canvas, or null behind the eye.
  function project(p) {
    var m = viewProj;
    var x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    var y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    var w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    if (!(w > 0)) return null;
    return [(x / w + 1) / 2 * basis.vp.cssW, (1 - y / w) / 2 * basis.vp.cssH, w];
  }

  function frameOn(min, max) {
    var centre = [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2];
    var radius = Math.max(Math.hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]) / 2, 1e-3);
    view.target = centre;
    updateMatrices();
    // The distance at which a sphere around the box fits the narrower side of the view.
    var k = Math.max(basis.t, basis.t / basis.aspect);
    view.distance = radius * Math.sqrt(1 + k * k);
    redraw();
  }

  // The box the first view shows: the main scene's tree box, else all that is drawn, at
  // least a unit around its centre (one light alone is a point).
  function frameBox() {
    if (mainTree && mainTree.scene.visible) return mainTree.box;
    var b = drawnBounds();
    return b.empty() ? null : atLeastUnit(b);
  }
  function atLeastUnit(b) {
    var min = b.min.slice(), max = b.max.slice();
    for (var a = 0; a < 3; ++a)
      if (max[a] - min[a] < 2) { var c = (min[a] + max[a]) / 2; min[a] = c - 1; max[a] = c + 1; }
    return [min, max];
  }
  function drawnBounds() {
    var b = new Bounds();
    objects.forEach(function (o) {
      if (!isDrawn(o)) return;
      if (o.box) { b.point(o.box[0]); b.point(o.box[1]); } else b.point(o.centre);
    });
    trees.forEach(function (t) { if (t.box && t.scene.visible && layerOn.leaves) { b.point(t.box[0]); b.point(t.box[1]); } });
    return b;
  }
  function frameAll() {
    var b = drawnBounds();
    if (!b.empty()) frameOn.apply(null, atLeastUnit(b));
  }
  function frameSelection() {
    if (!selected || !selected.centre) return;
    if (selected.box) frameOn(selected.box[0], selected.box[1]);
    else {
      var r = size * 0.02, c = selected.centre;
      frameOn([c[0] - r, c[1] - r, c[2] - r], [c[0] + r, c[1] + r, c[2] + r]);
    }
  }

  // --- drawing ---

  var pending = false;
  var firstFrame = true;
  function redraw() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; render(); });
  }

  function drawBoxes(batch) {
    if (!batch || !batch.count) return;
    var p = programs.box;
    gl.useProgram(p);
    gl.uniformMatrix4fv(p.u.uViewProj, false, viewProj);
    gl.uniform3fv(p.u.uEye, basis.eye);
    gl.enable(gl.POLYGON_OFFSET_FILL);
    gl.polygonOffset(1, 1);
    gl.bindVertexArray(batch.vao);
    gl.drawArraysInstanced(gl.TRIANGLES, 0, batch.vertices, batch.count);
    gl.disable(gl.POLYGON_OFFSET_FILL);
  }
  function drawLines(batch, dash, matrix) {
    if (!batch || !batch.count) return;
    var p = programs.line;
    gl.useProgram(p);
    gl.uniformMatrix4fv(p.u.uViewProj, false, matrix || viewProj);
    gl.uniform1f(p.u.uDash, dash || 0);
    gl.bindVertexArray(batch.vao);
    gl.drawArrays(gl.LINES, 0, batch.count);
  }
  function drawPoints(batch) {
    if (!batch || !batch.count) return;
    var p = programs.point;
    gl.useProgram(p);
    gl.uniformMatrix4fv(p.u.uViewProj, false, viewProj);
    // Smaller marks where there are many of them.
    var px = batch.count > 2000 ? 6 : batch.count > 300 ? 8 : 11;
    gl.uniform1f(p.u.uSize, px * (window.devicePixelRatio || 1));
    gl.bindVertexArray(batch.vao);
    gl.drawArrays(gl.POINTS, 0, batch.count);
  }

  function render() {
    updateMatrices();
    if (gl) {
      gl.viewport(0, 0, basis.vp.w, basis.vp.h);
      gl.clearColor(0.11, 0.125, 0.153, 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      drawBoxes(batches.static);
      drawBoxes(batches.dynamic);
      drawLines(batches.leaves);
      drawLines(batches.treeBox, size * 0.01);
      drawLines(batches.lines);
      drawLines(batches.axes);
      gl.disable(gl.DEPTH_TEST);
      drawPoints(batches.points);
      drawLines(batches.selection);
      if (layerOn.axes) drawGizmo();
      else gizmoAxes = null;
      gl.bindVertexArray(null);
    }
    placeLabels();
    if (firstFrame) {
      firstFrame = false;
      Object.keys(counts).forEach(function (k) { root.setAttribute('data-' + k, String(counts[k])); });
      root.setAttribute('data-view-ready', gl ? 'true' : 'false');
      timings.ready = performance.now();
    }
  }

  // The axes in the corner, turned with the view.
  var gizmo = null;
  function drawGizmo() {
    if (!gizmo) {
      var list = new VertexList();
      list.line([0, 0, 0], [1, 0, 0], rgba(COLOURS.axisX));
      list.line([0, 0, 0], [0, 1, 0], rgba(COLOURS.axisY));
      list.line([0, 0, 0], [0, 0, 1], rgba(COLOURS.axisZ));
      gizmo = vertexBatch(list);
    }
    var px = Math.round(90 * (window.devicePixelRatio || 1));
    gl.viewport(0, 0, px, px);
    var b = basis, rows = [b.right, b.up, [-b.fwd[0], -b.fwd[1], -b.fwd[2]]], m = new Float32Array(16);
    for (var r = 0; r < 3; ++r) for (var c = 0; c < 3; ++c) m[c * 4 + r] = rows[r][c] * 0.75 * (r === 2 ? -0.1 : 1);
    m[15] = 1;
    drawLines(gizmo, 0, m);
    gl.viewport(0, 0, b.vp.w, b.vp.h);
    gizmoAxes = [0, 1, 2].map(function (a) { return [rows[0][a], rows[1][a]]; });
  }
  var gizmoAxes = null;

  // --- labels over the canvas: axis names and tick values ---

  var labelLayer = $('labels');
  function placeLabels() {
    while (labelLayer.firstChild) labelLayer.removeChild(labelLayer.firstChild);
    if (layerOn.axes) {
      axisLabels.forEach(function (l) {
        var s = project(l.pos);
        if (!s || s[0] < 0 || s[1] < 0 || s[0] > basis.vp.cssW || s[1] > basis.vp.cssH) return;
        var span = el('span', l.cls, l.text);
        span.style.left = s[0] + 'px'; span.style.top = s[1] + 'px';
        labelLayer.appendChild(span);
      });
    }
    if (gizmoAxes) {
      ['x', 'y', 'z'].forEach(function (name, a) {
        var span = el('span', 'axis ' + name, name);
        span.style.left = (45 + gizmoAxes[a][0] * 45 * 0.95) + 'px';
        span.style.top = (basis.vp.cssH - 45 - gizmoAxes[a][1] * 45 * 0.95) + 'px';
        labelLayer.appendChild(span);
      });
    }
  }

  // --- picking: the marker under the pointer, else the nearest box the ray enters ---

  function pick(x, y) {
    if (!basis) updateMatrices();
    var b = basis;
    var nx = x / b.vp.cssW * 2 - 1, ny = 1 - y / b.vp.cssH * 2;
    var dir = norm(add(add(b.fwd, b.right, nx * b.aspect / b.t), b.up, ny / b.t));
    var best = null, bestT = Infinity;
    objects.forEach(function (o) {
      if (!isDrawn(o) || !o.box) return;
      var t0 = -Infinity, t1 = Infinity;
      for (var a = 0; a < 3; ++a) {
        var inv = 1 / dir[a];
        var ta = (o.box[0][a] - b.eye[a]) * inv, tb = (o.box[1][a] - b.eye[a]) * inv;
        if (isNaN(ta) || isNaN(tb)) { if (b.eye[a] < o.box[0][a] || b.eye[a] > o.box[1][a]) return; continue; }
        t0 = Math.max(t0, Math.min(ta, tb)); t1 = Math.min(t1, Math.max(ta, tb));
      }
      if (t0 > t1 || t1 < 0) return;
      var t = t0 >= 0 ? t0 : t1 + 1e12; // a box around the eye counts only behind every other
      if (t < bestT) { bestT = t; best = o; }
    });
    // Markers are drawn over everything: one within reach of the pointer is taken when
    // its centre is nearer to the pointer than the centre of the box the ray enters.
    var reach = 7, chosen = best;
    var bestDistance = best ? screenDistance(best.centre, x, y) : Infinity;
    objects.forEach(function (o) {
      if (!isDrawn(o) || o.box) return;
      var d = screenDistance(o.centre, x, y);
      if (d <= reach && d < bestDistance) { chosen = o; bestDistance = d; }
    });
    return chosen;
  }
  function screenDistance(p, x, y) {
    var s = project(p);
    return s ? Math.hypot(s[0] - x, s[1] - y) : Infinity;
  }

  // --- the panel ---

  function sceneLabel(scene) {
    if (scene.objectFile) return 'object file (' + scene.path + ')';
    return scene.path + ' "' + scene.name + '"' + (scene.type ? ' (' + scene.type.name + ')' : '');
  }

  function buildPanel() {
    document.title = 'chunkdump: ' + (data.file || 'chunk file');
    $('title').textContent = data.file || 'chunk file';
    $('summary').textContent = data.kind + ' file, ' + data.size + ' bytes, ' + data.byte_order +
      (data.format_version !== null ? ', format version ' + data.format_version : '') + ': ' +
      counts.entities + ' entities (' + counts.lights + ' lights, ' + counts.effects + ' effects), ' +
      counts.cameras + ' cameras, ' + counts['null-objects'] + ' null objects, ' + counts.leaves + ' leaves in ' +
      counts['scene-chunks'] + ' scene chunks';

    var chunks = $('chunks');
    scenes.forEach(function (scene) {
      var label = el('label', 'row');
      var box = el('input');
      box.type = 'checkbox'; box.checked = scene.visible;
      box.setAttribute('data-scene-chunk', String(scene.index));
      box.addEventListener('change', function () { setSceneChunk(scene.index, box.checked); });
      label.appendChild(box);
      label.appendChild(el('span', '', sceneLabel(scene) + ': ' + scene.objects.length + ' objects'));
      chunks.appendChild(label);
      scene.checkbox = box;
    });

    var layers = $('layers');
    LAYERS.forEach(function (l) {
      var label = el('label', 'row');
      var box = el('input');
      box.type = 'checkbox'; box.checked = true;
      box.setAttribute('data-layer', l[0]);
      box.addEventListener('change', function () { setLayer(l[0], box.checked); });
      label.appendChild(box);
      label.appendChild(el('span', '', l[1]));
      var count = el('span', 'muted');
      count.setAttribute('data-count-of', l[0]);
      label.appendChild(count);
      layers.appendChild(label);
    });
    $('colouring').addEventListener('change', function (e) { colouring = e.target.value; rebuild(); buildLegend(); });

    buildLegend();
    buildUnplaced();
    var findings = $('findings');
    data.problems.concat(data.notes).forEach(function (f, i) {
      var problem = i < data.problems.length;
      findings.appendChild(el('div', 'finding' + (problem ? ' problem' : ''),
                              (problem ? '' : 'note: ') + 'offset ' + f.offset + ', ' + f.path + ': ' + f.message));
    });
    if (!findings.firstChild) findings.appendChild(el('p', 'muted', 'none: the file is sound'));
  }

  function legendRow(parent, swatchClass, colour, text, border) {
    var row = el('div', 'row');
    var swatch = el('span', 'swatch ' + (swatchClass || ''));
    if (colour) swatch.style.background = colour;
    if (border) swatch.style.borderColor = border;
    row.appendChild(swatch);
    row.appendChild(el('span', '', text));
    parent.appendChild(row);
    return row;
  }

  function buildLegend() {
    var legend = $('legend');
    while (legend.firstChild) legend.removeChild(legend.firstChild);
    if (colouring === 'leaf') {
      legendRow(legend, '', PALETTE[0], 'static model in one leaf: the colour of its leaf');
      legendRow(legend, '', PALETTE[0], 'static model in several leaves: the colour of its first leaf, edges in that of its last', PALETTE[1]);
    } else {
      legendRow(legend, '', COLOURS.stat, 'static model (its custom box)');
      legendRow(legend, '', COLOURS.stat, 'static model in several leaves: white edges', COLOURS.severalEdge);
    }
    legendRow(legend, '', COLOURS.noLeaf, 'static model in no leaf of its scene chunk\'s tree: grey');
    legendRow(legend, '', COLOURS.dynamic, 'dynamic model');
    legendRow(legend, 'round', '#ffffff', 'light, in its own colour (spot and directional lights: a line along their direction)');
    legendRow(legend, 'diamond', COLOURS.effect, 'effect');
    legendRow(legend, '', '#ebebeb', 'null object: its axes x, y, z in red, green, blue');
    legendRow(legend, 'outline', null, 'camera: frustum from its matrix and settings, drawn to its far plane or a quarter of the view\'s size', COLOURS.camera);
    legendRow(legend, 'outline', null, 'tree leaf: the region the tree\'s halving rule gives it, in the leaf\'s colour', PALETTE[2]);
    legendRow(legend, 'dashed', null, 'the tree\'s box');
    if (ambients.length) {
      legend.appendChild(el('p', '', 'Ambient lights, which have no position (click one to select it):'));
      ambients.forEach(function (o) {
        var row = legendRow(legend, 'round', 'rgb(' + lightColour(o).slice(0, 3).join(',') + ')', o.name + ' in ' + sceneLabel(o.scene));
        row.classList.add('ambient');
        row.style.cursor = 'pointer';
        row.addEventListener('click', function () { select(o); });
      });
    }
    legend.appendChild(el('p', 'muted', 'Axes as the file has them and --svg draws them: x to the right, y up, z away from the viewer (left-handed); from above (key T), x runs to the right and z up the screen, as on the xz picture.'));
    trees.forEach(function (tree) {
      var title = el('p', '', 'Leaves of ' + tree.path + ' (' + tree.leaves.length + ')');
      legend.appendChild(title);
      if (tree.leaves.length > 64) {
        legend.appendChild(el('p', 'muted', 'too many leaves to list: select a model to see its leaves'));
        return;
      }
      tree.leaves.forEach(function (leaf) {
        var names = leaf.entities.map(function (i) { var e = tree.scene.entities[i]; return e ? e.name : '#' + i + ' (no such entity)'; });
        legendRow(legend, '', leafColour(leaf.number), 'leaf ' + leaf.number + ': ' + (names.length ? names.join(', ') : 'empty'));
      });
    });
  }

  function buildUnplaced() {
    var box = $('unplaced');
    if (splines.length) {
      box.appendChild(el('p', '', 'Splines (the file stores their names and files, no points):'));
      var list = el('ul', 'plain');
      splines.forEach(function (sp) {
        list.appendChild(el('li', '', String(sp.fields.name) + ': ' + String(sp.fields.file) + ' (' + sceneLabel(sp.scene) + ')'));
      });
      box.appendChild(list);
    }
    var missing = objects.filter(function (o) { return !o.centre && ambients.indexOf(o) < 0; });
    if (missing.length)
      box.appendChild(el('p', 'muted', missing.length + ' objects without a readable box or matrix are not drawn'));
    if (!box.firstChild) box.appendChild(el('p', 'muted', 'nothing: every object has a place'));
  }

  function updateLegendCounts() {
    var per = {};
    objects.forEach(function (o) { if (isDrawn(o)) per[o.layer] = (per[o.layer] || 0) + 1; });
    per.leaves = drawn.leaves;
    document.querySelectorAll('[data-count-of]').forEach(function (span) {
      var k = span.getAttribute('data-count-of');
      span.textContent = per[k] !== undefined ? '(' + per[k] + ')' : '';
    });
  }

  // The fields as --json names them, one row per value; data-field holds the path.
  function fieldRows(table, value, path, depth) {
    Object.keys(value).forEach(function (key) {
      var v = value[key], p = path ? path + '/' + key : key;
      var row = el('tr');
      row.setAttribute('data-field', p);
      var th = el('th', '', key);
      th.style.paddingLeft = (depth * 12) + 'px';
      row.appendChild(th);
      table.appendChild(row);
      if (v !== null && typeof v === 'object' && !('code' in v && 'name' in v) && !isFlat(v)) {
        row.className = 'group';
        row.appendChild(el('td'));
        if (Array.isArray(v)) {
          var items = {};
          v.forEach(function (item, i) { items['[' + i + ']'] = item; });
          fieldRows(table, items, p, depth + 1);
        } else fieldRows(table, v, p, depth + 1);
      } else row.appendChild(el('td', '', valueText(v)));
    });
  }
  function isFlat(v) {
    return Array.isArray(v) && v.every(function (x) { return x === null || typeof x !== 'object' || isFlat(x); });
  }
  function valueText(v) {
    if (typeof v === 'string') return JSON.stringify(v);
    if (Array.isArray(v)) return '[' + v.map(valueText).join(', ') + ']';
    return codeText(v);
  }

  function showSelection() {
    var box = $('selection');
    while (box.firstChild) box.removeChild(box.firstChild);
    if (!selected) { box.appendChild(el('p', 'muted', 'Nothing selected: click an object.')); return; }
    var o = selected;
    var kind = o.kind === 'model' ? (o.dynamic ? 'dynamic' : 'static') + ' model' : o.kind === 'light' ? (o.fields.entity_type ? o.fields.entity_type.name : 'light') : o.kind;
    box.appendChild(el('p', 'name', o.name)).style.fontWeight = 'bold';
    box.appendChild(el('p', '', kind + ' in scene chunk ' + sceneLabel(o.scene)));
    box.appendChild(el('p', 'muted', o.key ? o.key + ' of ' + o.path : o.path + ' at offset ' + o.offset));
    if (o.kind === 'model' || o.kind === 'light' || o.kind === 'effect') {
      var leaves = el('p', 'leaves');
      leaves.setAttribute('data-leaves', o.leaves.join(','));
      if (!o.tree) leaves.textContent = 'its scene chunk has no tree';
      else if (!o.leaves.length) leaves.textContent = 'in no leaf of ' + o.tree.path;
      else leaves.textContent = (o.leaves.length === 1 ? 'leaf ' : 'leaves ') + o.leaves.join(', ') + ' of ' + o.tree.path;
      box.appendChild(leaves);
    }
    if (!o.centre) box.appendChild(el('p', 'muted', o.typeCode === TYPE.ambient ? 'an ambient light has no position' : 'not drawn: no readable box or matrix'));
    var table = el('table', 'fields');
    fieldRows(table, o.fields || {}, '', 0);
    box.appendChild(table);
  }

  function select(o) {
    selected = o || null;
    showSelection();
    selectionBatch();
    redraw();
  }

  function find(name) {
    var list = byName.get(String(name));
    if (!list) return null;
    return list.filter(isDrawn)[0] || list[0];
  }

  function setLayer(layer, visible) {
    if (!(layer in layerOn)) throw new Error('no layer ' + layer + ' (layers: ' + Object.keys(layerOn).join(', ') + ')');
    layerOn[layer] = !!visible;
    document.querySelectorAll('[data-layer]').forEach(function (box) { if (box.getAttribute('data-layer') === layer) box.checked = !!visible; });
    rebuild();
  }
  function setSceneChunk(index, visible) {
    var scene = scenes[index];
    if (!scene) throw new Error('no scene chunk ' + index);
    scene.visible = !!visible;
    scene.checkbox.checked = !!visible;
    rebuild();
  }

  // --- the mouse and the keys ---

  var tip = $('hover');
  var drag = null;
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  canvas.addEventListener('mousedown', function (e) {
    drag = { x: e.clientX, y: e.clientY, button: e.button, shift: e.shiftKey, moved: false };
    canvas.classList.add('dragging');
    canvas.focus();
  });
  window.addEventListener('mouseup', function (e) {
    canvas.classList.remove('dragging');
    if (drag && !drag.moved && drag.button === 0) {
      var r = canvas.getBoundingClientRect();
      select(pick(e.clientX - r.left, e.clientY - r.top));
    }
    drag = null;
  });
  window.addEventListener('mousemove', function (e) {
    var r = canvas.getBoundingClientRect();
    if (drag) {
      var dx = e.clientX - drag.x, dy = e.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 2) drag.moved = true;
      if (!drag.moved) return;
      drag.x = e.clientX; drag.y = e.clientY;
      if (drag.button === 2 || drag.button === 1 || drag.shift) {
        var scale = view.distance / basis.t / (basis.vp.cssH / 2);
        view.target = add(add(view.target, basis.right, -dx * scale), basis.up, dy * scale);
      } else {
        view.yaw += dx * 0.008;
        view.pitch = Math.max(-Math.PI / 2, Math.min(Math.PI / 2, view.pitch + dy * 0.008));
      }
      tip.hidden = true;
      redraw();
      return;
    }
    var x = e.clientX - r.left, y = e.clientY - r.top;
    if (x < 0 || y < 0 || x > r.width || y > r.height) { tip.hidden = true; return; }
    hoverAt(x, y);
  });
  var hoverPending = null;
  function hoverAt(x, y) {
    if (hoverPending) { hoverPending = [x, y]; return; }
    hoverPending = [x, y];
    requestAnimationFrame(function () {
      var p = hoverPending; hoverPending = null;
      hovered = pick(p[0], p[1]);
      if (!hovered) { tip.hidden = true; return; }
      tip.textContent = hovered.name + ' (' + (hovered.kind === 'model' ? (hovered.dynamic ? 'dynamic' : 'static') + ' model' : hovered.kind) + ')';
      tip.style.left = (p[0] + 14) + 'px'; tip.style.top = (p[1] + 12) + 'px';
      tip.hidden = false;
    });
  }
  canvas.addEventListener('mouseleave', function () { tip.hidden = true; });
  canvas.addEventListener('wheel', function (e) {
    e.preventDefault();
    view.distance *= Math.exp(Math.max(-1, Math.min(1, e.deltaY * 0.0015)));
    redraw();
  }, { passive: false });
  window.addEventListener('keydown', function (e) {
    if (e.target && (e.target.tagName === 'INPUT' || e.target.tagName === 'SELECT')) return;
    var k = e.key.toLowerCase();
    if (k === 'a') frameAll();
    else if (k === 'f') frameSelection();
    else if (k === 't') { view.pitch = Math.PI / 2; view.yaw = 0; redraw(); }
    else if (k === 'escape') select(null);
  });
  window.addEventListener('resize', redraw);

  // --- start ---

  window.veltraskView = {
    // The on-screen pixel [x, y] (CSS pixels of the window) of an object's centre, or null
    // when it is not drawn or lies outside the view.
    screenPosition: function (name) {
      var o = find(name);
      if (!o || !isDrawn(o)) return null;
      updateMatrices();
      var s = project(o.centre);
      if (!s || s[0] < 0 || s[1] < 0 || s[0] > basis.vp.cssW || s[1] > basis.vp.cssH) return null;
      var r = canvas.getBoundingClientRect();
      return [r.left + s[0], r.top + s[1]];
    },
    get selected() { return selected ? selected.name : null; },
    select: function (name) { var o = name === null ? null : find(name); select(o); return !!o; },
    setLayer: setLayer,
    setSceneChunk: setSceneChunk,
    layers: LAYERS.map(function (l) { return l[0]; }),
    frameAll: frameAll,
    frameSelection: frameSelection,
    timings: timings
  };

  buildPanel();
  var first = frameBox();
  if (first) {
    size = Math.max(Math.hypot(first[1][0] - first[0][0], first[1][1] - first[0][1], first[1][2] - first[0][2]), 1e-3);
  }
  rebuild();
  timings.batched = performance.now();
  if (first) frameOn(first[0], first[1]);
  redraw();
})();
