// The pages of chunkdump --html in a real browser (Debian's chromium, headless, software
// WebGL2): for the shipped examples, a scene whose names try to break out of the page and
// a generated level of 10,000 entities, each converted by this build's veltrask.
//   node view.test.mjs <build dir> [<source dir>]
// Exit status 77 (CTest's "skipped") when chromium or the npm packages are missing.
// Screenshots go to <build dir>/browser-artefacts/ for a person to look at.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { here, missingPrerequisite, launch, openView, viewState, pixelSpread, tools } from './browser.mjs';
import { hostileScene, hostileNames, largeScene } from './scenes.mjs';

const reason = missingPrerequisite();
if (reason) {
  console.log(`skipped: ${reason}`);
  process.exit(77);
}

const buildDir = path.resolve(process.argv[2] || path.join(here, '..', '..', 'build'));
const sourceDir = path.resolve(process.argv[3] || path.join(here, '..', '..'));
const artefacts = path.join(buildDir, 'browser-artefacts');
fs.mkdirSync(artefacts, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrask-browser-'));
const { convert, json, html } = tools(buildDir);

// --- what the page must show, worked out from the file's own JSON dump ---

const TYPE_AMBIENT = 2, TYPE_EFFECT = 6;
const isLight = (code) => code >= 2 && code <= 5;
const finite = (v) => Array.isArray(v) && v.length === 3 && v.every(Number.isFinite);

function entityKind(fields) {
  const code = fields.entity_type?.code ?? 0;
  return isLight(code) ? 'light' : code === TYPE_EFFECT ? 'effect' : 'model';
}

// Whether an entity has a mark in the view: a model with a sound box, a light other than
// an ambient one, an effect.
function entityDrawn(fields) {
  const kind = entityKind(fields), box = fields.common && fields.common.custom_box;
  if (kind === 'model')
    return !!box && finite(box.min) && finite(box.max) && box.min.every((v, i) => v <= box.max[i]);
  return fields.entity_type.code !== TYPE_AMBIENT && Array.isArray(fields.common?.matrix);
}

function sceneChunks(dump) {
  const children = (chunk, token) => chunk.children.filter((c) => c.token === token);
  // A chunk whose header is damaged is not decoded: the dump shows its payload in hex.
  const decoded = (c) => !('payload' in c.fields);
  const chunks = dump.kind === 'object' ? [dump.root] : children(dump.root, 'SCEN').filter(decoded);
  return chunks.map((chunk, index) => {
    const head = children(chunk, 'HEAD')[0];
    const type = head?.fields.chunk_type?.code ?? null;
    const records = (token, prefix) => children(chunk, token).flatMap((c) =>
      Object.entries(c.fields).filter(([key]) => key.startsWith(prefix)).map(([, value]) => value));
    const trees = [...children(chunk, 'BSTR'), ...children(chunk, 'OCTR')];
    const leavesOf = (tree) => (tree.children.find((c) => c.token === 'BSPD' || c.token === 'OCTD') || { fields: { leaves: [] } }).fields.leaves;
    return {
      index, type,
      // Background and foreground chunks are hidden at first.
      visible: dump.kind === 'object' || (type !== 1 && type !== 4),
      entities: [...children(chunk, 'ENTY'), ...children(chunk, 'OBJS').flatMap((o) => children(o, 'ENTY'))]
        .filter(decoded).map((e) => e.fields),
      cameras: records('CAMS', 'camera_'),
      nullObjects: records('NULO', 'null_object_'),
      leaves: trees.flatMap(leavesOf),
      treeLeaves: trees.length ? leavesOf(trees[0]) : null
    };
  });
}

function expectedCounts(dump) {
  const chunks = sceneChunks(dump);
  const all = chunks.flatMap((c) => c.entities);
  const held = {
    entities: all.length,
    cameras: chunks.reduce((n, c) => n + c.cameras.length, 0),
    lights: all.filter((f) => entityKind(f) === 'light').length,
    effects: all.filter((f) => entityKind(f) === 'effect').length,
    'null-objects': chunks.reduce((n, c) => n + c.nullObjects.length, 0),
    leaves: chunks.reduce((n, c) => n + c.leaves.length, 0),
    'scene-chunks': dump.kind === 'object' ? 0 : chunks.length
  };
  return { held, drawn: drawnCounts(chunks, () => true) };
}

// The drawn counts when only the entities `shown` accepts (and the chunks visible) count.
function drawnCounts(chunks, shown, layers = {}) {
  const on = (layer) => layers[layer] !== false;
  const visible = chunks.filter((c) => c.visible);
  const entities = visible.flatMap((c) => c.entities).filter((f) => entityDrawn(f) && shown(f));
  const layerOf = (f) => { const k = entityKind(f); return k === 'model' ? (f.dynamic_flag?.code === 1 ? 'dynamic' : 'static') : k === 'light' ? 'lights' : 'effects'; };
  const drawn = entities.filter((f) => on(layerOf(f)));
  return {
    entities: drawn.length,
    lights: drawn.filter((f) => entityKind(f) === 'light').length,
    effects: drawn.filter((f) => entityKind(f) === 'effect').length,
    cameras: on('cameras') ? visible.reduce((n, c) => n + c.cameras.length, 0) : 0,
    'null-objects': on('null-objects') ? visible.reduce((n, c) => n + c.nullObjects.length, 0) : 0,
    leaves: on('leaves') ? visible.reduce((n, c) => n + c.leaves.length, 0) : 0
  };
}

function pick(state, prefix) {
  const out = {};
  for (const [key, value] of Object.entries(state)) if (key.startsWith(prefix)) out[key.slice(prefix.length)] = value;
  return out;
}
const heldState = (state) => { const s = pick(state, ''); return Object.fromEntries(Object.entries(s).filter(([k]) => !k.startsWith('drawn-') && k !== 'view-ready')); };
const drawnState = (state) => pick(state, 'drawn-');

// The rows the panel shows for a record's fields: the JSON dump's keys by path, a value
// per leaf ("1 (model)" for a code, strings quoted, flat arrays in brackets).
function fieldRows(fields, prefix = '') {
  const rows = [];
  const flat = (v) => Array.isArray(v) && v.every((x) => x === null || typeof x !== 'object' || flat(x));
  const text = (v) => typeof v === 'string' ? JSON.stringify(v) : Array.isArray(v) ? `[${v.map(text).join(', ')}]`
    : v && typeof v === 'object' ? `${v.code} (${v.name})` : String(v);
  for (const [key, value] of Object.entries(fields)) {
    const p = prefix ? `${prefix}/${key}` : key;
    const code = value && typeof value === 'object' && 'code' in value && 'name' in value;
    if (value && typeof value === 'object' && !code && !flat(value)) {
      rows.push([p, '']);
      const items = Array.isArray(value) ? Object.fromEntries(value.map((v, i) => [`[${i}]`, v])) : value;
      rows.push(...fieldRows(items, p));
    } else rows.push([p, text(value)]);
  }
  return rows;
}

// Every object the view draws, with what selecting it must show.
function drawnObjects(dump) {
  const out = [];
  for (const chunk of sceneChunks(dump)) {
    if (!chunk.visible) continue;
    chunk.entities.forEach((fields, index) => {
      if (!entityDrawn(fields)) return;
      const leaves = chunk.treeLeaves && chunk.treeLeaves.flatMap((leaf, i) => leaf.entities.some((e) => e.index === index) ? [i] : []);
      out.push({ name: fields.common.name, fields, leaves, kind: entityKind(fields) });
    });
    chunk.cameras.forEach((fields) => out.push({ name: fields.name, fields, kind: 'camera' }));
    chunk.nullObjects.forEach((fields) => out.push({ name: fields.name, fields, kind: 'null object' }));
  }
  return out;
}

// --- the browser ---

async function screenPosition(page, name) {
  return page.evaluate((n) => window.veltraskView.screenPosition(n), name);
}

async function clickAndCheck(page, object) {
  const position = await screenPosition(page, object.name);
  assert.ok(position, `${object.name} has no position on screen`);
  await page.mouse.click(position[0], position[1]);
  const selected = await page.evaluate(() => window.veltraskView.selected);
  assert.equal(selected, object.name, `a click at [${position}] on ${object.name}`);
  const panel = await page.evaluate(() => ({
    name: document.querySelector('#selection .name').textContent,
    leaves: document.querySelector('#selection .leaves') && document.querySelector('#selection .leaves').getAttribute('data-leaves'),
    rows: [...document.querySelectorAll('#selection tr[data-field]')].map((tr) => [tr.getAttribute('data-field'), tr.querySelector('td').textContent])
  }));
  assert.equal(panel.name, object.name);
  assert.deepEqual(panel.rows, fieldRows(object.fields), `the fields of ${object.name}`);
  if (object.leaves) assert.equal(panel.leaves, object.leaves.join(','), `the leaves of ${object.name}`);
}

// The 3D view alone, without the labels over it.
async function canvasShot(page) {
  await page.evaluate(() => { for (const id of ['labels', 'keys', 'hover']) document.getElementById(id).style.visibility = 'hidden'; });
  const shot = await (await page.$('#view')).screenshot({ type: 'png' });
  await page.evaluate(() => { for (const id of ['labels', 'keys', 'hover']) document.getElementById(id).style.visibility = ''; });
  return shot;
}
const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// --- the cases ---

function writeDocument(name, text) {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
}

const cases = [
  { name: 'harbour', xml: () => path.join(sourceDir, 'examples', 'harbour.xml') },
  { name: 'crate', xml: () => path.join(sourceDir, 'examples', 'crate.xml') },
  { name: 'sparks', xml: () => path.join(sourceDir, 'examples', 'sparks.xml') },
  { name: 'hostile', xml: () => writeDocument('hostile.xml', hostileScene()), hostile: true },
  { name: 'large', xml: () => writeDocument('large.xml', largeScene(10000)), clicks: ['probe', 'probe_dynamic', 'probe_light'] }
];

let browser;
before(async () => { browser = await launch(); });

// Damaged and hostile chunk files (the decoder's fixtures): their pages still open, draw
// what could be decoded and count what the decoder found.
test('the pages of damaged files open with the counts of their decoding', async () => {
  const dir = path.join(sourceDir, 'tests', 'fixtures', 'chunkdump', 'hostile');
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.bin')).sort();
  const outDir = fs.mkdtempSync(path.join(work, 'damaged-'));
  let opened = 0;
  for (const name of files) {
    const file = path.join(outDir, name);
    fs.copyFileSync(path.join(dir, name), file);
    const dump = json(file);
    if (dump.kind !== 'scene' && dump.kind !== 'object') continue; // nothing to draw: no page
    const view = await openView(browser, html(file, file + '.html'));
    const state = await viewState(view.page);
    assert.deepEqual([view.errors, view.dialogs], [[], []], name);
    assert.deepEqual(heldState(state), expectedCounts(dump).held, name);
    await view.page.close();
    ++opened;
  }
  assert.ok(opened >= 5, `only ${opened} of ${files.length} files have a page`);
});
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

for (const c of cases) {
  describe(c.name, () => {
    let dump, view, page, expected, objects;
    before(async () => {
      const outDir = fs.mkdtempSync(path.join(work, `${c.name}-`));
      const file = convert(c.xml(), outDir);
      dump = json(file);
      expected = expectedCounts(dump);
      objects = drawnObjects(dump);
      view = await openView(browser, html(file, path.join(outDir, `${c.name}.html`)));
      page = view.page;
    });
    after(async () => { if (page) await page.close(); });

    test('is ready with the counts of the file\'s own decoding', async () => {
      const state = await viewState(page);
      assert.equal(state['view-ready'], 'true');
      assert.deepEqual(heldState(state), expected.held);
      assert.deepEqual(drawnState(state), expected.drawn);
      assert.ok(expected.held.entities > 0);
    });

    test('draws a picture that is not blank', async () => {
      await page.screenshot({ path: path.join(artefacts, `${c.name}.png`) });
      const spread = await pixelSpread(browser, await canvasShot(page));
      assert.ok(spread.ink >= 1000 && spread.colours >= 4, `the view is nearly one colour: ${JSON.stringify(spread)}`);
    });

    test('a click on an object selects it and shows its fields and leaves', async () => {
      // The large level in its first view; the others seen from above (key T) and framed
      // whole (key A), so that no box stands in front of another's centre and the cameras
      // are in the view too.
      const chosen = c.clicks ? objects.filter((o) => c.clicks.includes(o.name)) : objects;
      if (!c.clicks) {
        await page.focus('#view');
        await page.keyboard.press('t');
        await page.keyboard.press('a');
      }
      assert.equal(chosen.length, c.clicks ? c.clicks.length : objects.length);
      for (const object of chosen) await clickAndCheck(page, object);
      // Hovering names what is under the pointer.
      const first = chosen[0], position = await screenPosition(page, first.name);
      await page.mouse.move(position[0], position[1]);
      await nextFrame(page);
      const tip = await page.$eval('#hover', (e) => ({ hidden: e.hidden, text: e.textContent }));
      assert.equal(tip.hidden, false);
      assert.ok(tip.text.startsWith(first.name + ' ('), tip.text);
      // Escape clears the selection.
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => window.veltraskView.selected), null);
    });

    test('hidden layers and scene chunks leave the counts of what is drawn', async () => {
      const chunks = sceneChunks(dump);
      const layers = {};
      const check = async (what) => assert.deepEqual(drawnState(await viewState(page)), drawnCounts(chunks, () => true, layers), what);
      const staticModel = objects.find((o) => o.kind === 'model' && o.fields.dynamic_flag.code === 0);
      const before = staticModel && await screenPosition(page, staticModel.name);

      await page.evaluate(() => window.veltraskView.setLayer('static', false));
      layers.static = false;
      await check('static models hidden');
      if (staticModel) {
        assert.equal(await screenPosition(page, staticModel.name), null);
        await page.mouse.click(before[0], before[1]);
        assert.notEqual(await page.evaluate(() => window.veltraskView.selected), staticModel.name, 'a hidden model was picked');
      }
      // The checkbox, clicked as a person would.
      await page.click('input[data-layer="lights"]');
      layers.lights = false;
      await check('lights hidden by their checkbox');
      for (const layer of ['dynamic', 'effects', 'null-objects', 'cameras', 'leaves', 'axes']) {
        await page.evaluate((l) => window.veltraskView.setLayer(l, false), layer);
        layers[layer] = false;
        await check(`${layer} hidden`);
      }
      // With nothing drawn the view is one colour: the measure of the picture above can tell.
      await nextFrame(page);
      const blank = await pixelSpread(browser, await canvasShot(page));
      assert.equal(blank.ink, 0, `every layer hidden, yet ${JSON.stringify(blank)}`);

      for (const layer of Object.keys(layers)) {
        await page.evaluate((l) => window.veltraskView.setLayer(l, true), layer);
        delete layers[layer];
      }
      await check('every layer shown again');
      // Each scene chunk's checkbox turned over, then back.
      for (const round of ['turned over', 'turned back'])
        for (const chunk of chunks) {
          await page.click(`input[data-scene-chunk="${chunk.index}"]`);
          chunk.visible = !chunk.visible;
          await check(`scene chunk ${chunk.index} ${round}`);
        }
    });

    test('runs and shows nothing the file\'s texts could inject', async () => {
      const found = await page.evaluate(() => ({
        elements: document.querySelectorAll('img, svg, iframe, object, embed, b, i, u, title ~ script').length,
        scripts: document.querySelectorAll('script').length,
        title: document.title
      }));
      assert.deepEqual(view.dialogs, [], 'a dialog was opened');
      assert.deepEqual(view.errors, [], 'the page threw');
      assert.equal(found.elements, 0);
      assert.equal(found.scripts, 2);
      assert.equal(found.title, `chunkdump: ${dump.file}`);
      if (!c.hostile) return;
      // The names show as text: the model when selected, the scene in its chunk's label,
      // the spline's file in the list of what is not drawn.
      assert.ok(await page.evaluate((n) => window.veltraskView.select(n), hostileNames.model));
      const texts = await page.evaluate(() => ({
        name: document.querySelector('#selection .name').textContent,
        chunks: document.getElementById('chunks').textContent,
        unplaced: document.getElementById('unplaced').textContent,
        legend: document.getElementById('legend').textContent
      }));
      assert.equal(texts.name, hostileNames.model);
      assert.ok(texts.chunks.includes(`"${hostileNames.scene}"`), texts.chunks);
      assert.ok(texts.unplaced.includes(hostileNames.splineFile), texts.unplaced);
      assert.ok(texts.legend.includes(hostileNames.model), 'the leaf list names the model');
      for (const name of [hostileNames.dynamic, hostileNames.light, hostileNames.camera, hostileNames.nullObject])
        assert.ok(objects.some((o) => o.name === name), `the file holds ${name}`);
      assert.deepEqual(view.dialogs, []);
    });

    if (c.name === 'harbour')
      test('axes as --svg draws them: x to the right, z up the screen from above', async () => {
        const at = async (name) => screenPosition(page, name);
        await page.focus('#view');
        await page.keyboard.press('a');
        // The first view looks along +z: east of west on screen, the far warehouse higher.
        assert.ok((await at('pier_east'))[0] > (await at('pier_west'))[0]);
        await page.keyboard.press('t');
        await page.keyboard.press('a');
        const west = await at('pier_west'), east = await at('pier_east'), tower = await at('lighthouse_twr');
        assert.ok(east[0] > west[0], `x: pier_east at [${east}], pier_west at [${west}]`);
        // The tower (z 80) stands north of the pier's centre (z 25): higher on the screen.
        assert.ok(tower[1] < west[1] - 50, `z: lighthouse_twr at [${tower}], pier_west at [${west}]`);
        assert.ok(Math.abs(tower[0] - west[0]) < Math.abs(east[0] - west[0]) / 2);
      });

    if (c.name === 'harbour')
      test('an ambient light is listed, not placed; F frames the selection, A all', async () => {
        assert.equal(await screenPosition(page, 'harbour_amb'), null);
        // A click on its line in the legend selects it.
        const ambient = await page.$$eval('#legend .ambient', (rows) => rows.map((r) => r.textContent));
        assert.deepEqual(ambient, ['harbour_amb in CHNK/SCEN[1] "harbour" (main dynamic)']);
        await page.click('#legend .ambient');
        assert.equal(await page.evaluate(() => window.veltraskView.selected), 'harbour_amb');
        await page.evaluate(() => window.veltraskView.select('boat'));
        await page.focus('#view');
        await page.keyboard.press('f');
        await nextFrame(page);
        const box = await page.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
        const boat = await screenPosition(page, 'boat');
        assert.ok(Math.hypot(boat[0] - box[0], boat[1] - box[1]) < 2, `boat at [${boat}], centre [${box}]`);
        await page.keyboard.press('a');
        await nextFrame(page);
        const rect = await page.$eval('#view', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; });
        for (const o of objects) {
          const p = await screenPosition(page, o.name);
          assert.ok(p && p[0] >= rect[0] && p[0] <= rect[2] && p[1] >= rect[1] && p[1] <= rect[3], `${o.name} at [${p}] after A`);
        }
        // A drag orbits the view and selects nothing.
        await page.keyboard.press('Escape');
        const start = await screenPosition(page, 'boat');
        await page.mouse.move(400, 400);
        await page.mouse.down();
        await page.mouse.move(480, 430, { steps: 5 });
        await page.mouse.up();
        assert.notDeepEqual(await screenPosition(page, 'boat'), start);
        assert.equal(await page.evaluate(() => window.veltraskView.selected), null);
      });
  });
}
