// Scene documents for the browser tests: one whose texts try to break out of the page,
// and a generated large level.
function attr(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}
function transformation(x, y, z, ry = 0) {
  return `<TRANSFORMATION><TRANSLATION x="${x}" y="${y}" z="${z}"/><ROTATION x="0" y="${ry}" z="0"/>` +
    '<SCALING x="1" y="1" z="1"/></TRANSFORMATION>';
}
function model(name, isStatic, [x, y, z], [sx, sy, sz]) {
  return `<ENTITY name="${attr(name)}" type="model" static="${isStatic}">${transformation(x, y, z)}` +
    `<CUSTOM_BBOX minx="${x - sx / 2}" miny="${y}" minz="${z - sz / 2}" maxx="${x + sx / 2}" maxy="${y + sy}" maxz="${z + sz / 2}"/>` +
    `<MODEL filename="models/${attr(name)}.mdl"/></ENTITY>\n`;
}
function pointLight(name, [x, y, z]) {
  return `<ENTITY name="${attr(name)}" type="pointlight" static="false">${transformation(x, y, z)}` +
    '<COLOR r="255" g="210" b="120" a="255"/><RANGE value="20"/><DIST_ATTEN fnc="gentle" dist="15" bright="1"/></ENTITY>\n';
}
function effect(name, [x, y, z]) {
  return `<ENTITY name="${attr(name)}" type="effect" static="false">${transformation(x, y, z)}` +
    '<DESCRIPTION archivefile="fx/smoke.arc" texturefile="fx/smoke.tex" effectname="smoke"/>' +
    '<PLAYBACK length="2.5" paused="false" looped="true"/></ENTITY>\n';
}
function nullObject(name, [x, y, z]) {
  return `<NULLOBJECT name="${attr(name)}">${transformation(x, y, z, 30)}</NULLOBJECT>\n`;
}
function camera(name, [x, y, z]) {
  return `<CAMERA name="${attr(name)}" type="persp"><SETTINGS fov="60" ratio="1.5" near="1" far="400"/>` +
    `${transformation(x, y, z)}</CAMERA>\n`;
}

// Texts of the file that would run script or add markup if the page wrote them as HTML.
export const hostileNames = {
  scene: '</title><script>alert(3)</script>',
  model: '</script><img src=x onerror=alert(1)>',
  dynamic: '<svg onload=alert(2)>\u2028x',
  light: '<b onmouseover=alert(5)>l</b>',
  camera: '<i>cam</i>&amp;',
  nullObject: '"\'><u>n</u>',
  splineFile: '</script><img src=y onerror=alert(4)>'
};

export function hostileScene() {
  const n = hostileNames;
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<SCENE name="${attr(n.scene)}" type="main">\n` +
    `<CAMERASET>${camera(n.camera, [0, 8, -40])}</CAMERASET>\n` +
    `<SPLINESET><SPLINE name="spl" file="${attr(n.splineFile)}"/></SPLINESET>\n` +
    `<NULLOBJECTSET>${nullObject(n.nullObject, [12, 2, 0])}</NULLOBJECTSET>\n` +
    '<ENTITYSET>\n' +
    model(n.model, true, [0, 0, 0], [10, 6, 10]) +
    model('plain_neighbour', true, [-20, 0, 10], [6, 3, 6]) +
    model(n.dynamic, false, [18, 0, 14], [4, 4, 4]) +
    pointLight(n.light, [-10, 9, -6]) +
    '</ENTITYSET>\n</SCENE>\n';
}

// A level of `count` entities on a square grid (x and z from about -500 to 500): models
// of varying heights, three in five static, and every 29th cell a point light and every
// 31st an effect floating above the grid; four null objects and two cameras. The cell in
// the middle of the front row (smallest z) is the static model "probe", the one behind
// it the dynamic model "probe_dynamic", and a light "probe_light" stands in front of it.
export function largeScene(count) {
  const side = Math.ceil(Math.sqrt(count)), step = 1000 / side;
  const parts = [];
  let made = 0;
  const probe = Math.floor(side / 2);
  parts.push(pointLight('probe_light', [-500 + probe * step, 20, -500 - 3 * step]));
  made += 1;
  for (let j = 0; j < side && made < count; ++j)
    for (let i = 0; i < side && made < count; ++i, ++made) {
      const x = Math.round((-500 + i * step) * 100) / 100, z = Math.round((-500 + j * step) * 100) / 100;
      const k = j * side + i, h = 2 + (k * 7919) % 13;
      if (j === 0 && i === probe) parts.push(model('probe', true, [x, 0, z], [step * 0.6, 8, step * 0.6]));
      else if (j === 1 && i === probe) parts.push(model('probe_dynamic', false, [x, 0, z], [step * 0.6, 6, step * 0.6]));
      else if (j > 1 && k % 29 === 0) parts.push(pointLight(`light_${k}`, [x, 30, z]));
      else if (j > 1 && k % 31 === 0) parts.push(effect(`fx_${k}`, [x, 30, z]));
      else parts.push(model(`m_${k}`, k % 5 < 3, [x, 0, z], [step * 0.6, h, step * 0.6]));
    }
  const nulls = [0, 1, 2, 3].map((q) => nullObject(`null_${q}`, [-400 + q * 250, 40, 400])).join('');
  return '<?xml version="1.0" encoding="UTF-8"?>\n<SCENE name="generated" type="main">\n' +
    `<CAMERASET>${camera('overview', [0, 300, -700])}${camera('street', [100, 2, -520])}</CAMERASET>\n` +
    `<NULLOBJECTSET>${nulls}</NULLOBJECTSET>\n<ENTITYSET>\n${parts.join('')}</ENTITYSET>\n</SCENE>\n`;
}
