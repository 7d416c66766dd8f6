// Debian's chromium, headless with software WebGL2, driven by puppeteer-core; and the
// tools of a build. Shared by the browser tests and the page benchmark.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));

// The browser: VELTRASK_CHROMIUM, else `chromium` on PATH; null when there is none.
export function findChromium() {
  if (process.env.VELTRASK_CHROMIUM) return process.env.VELTRASK_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// Why the browser tests cannot run here, or null when they can.
export function missingPrerequisite() {
  if (!findChromium()) return 'no chromium on PATH (scripts/setup.sh installs Debian\'s chromium)';
  if (!fs.existsSync(path.join(here, 'node_modules', 'puppeteer-core')))
    return 'no tests/browser/node_modules (scripts/setup.sh runs npm ci there)';
  return null;
}

// A headless chromium with a fresh profile; close() ends it and removes the profile.
export async function launch() {
  const { default: puppeteer } = await import('puppeteer-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrask-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, pipe: true, args,
    // Its standard error is noisy even when all is well: it is not looked at.
    dumpio: false, protocolTimeout: 300000
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try { await close(); } finally { fs.rmSync(profile, { recursive: true, force: true }); }
  };
  return browser;
}

// Opens a page of chunkdump --html and waits for its first frame; the dialogs it opens
// (it should open none) are collected and dismissed.
export async function openView(browser, file, { width = 1280, height = 800, timeout = 120000 } = {}) {
  const page = await browser.newPage();
  const dialogs = [], errors = [];
  page.on('dialog', async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setViewport({ width, height });
  const started = Date.now();
  await page.goto('file://' + path.resolve(file), { waitUntil: 'load', timeout });
  await page.waitForSelector('html[data-view-ready="true"]', { timeout });
  return { page, dialogs, errors, readyMs: Date.now() - started };
}

// The <html> attributes data-*, as numbers where they are numbers.
export async function viewState(page) {
  return page.evaluate(() => {
    const state = {};
    for (const a of document.documentElement.attributes)
      if (a.name.startsWith('data-')) state[a.name.slice(5)] = /^\d+$/.test(a.value) ? Number(a.value) : a.value;
    return state;
  });
}

// The spread of a PNG's pixels, decoded by the browser in a blank page: the standard
// deviation of the luminance, the number of distinct colours (up to 4096), and `ink`, the
// number of pixels not of the most frequent colour (the background).
export async function pixelSpread(browser, png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = canvas.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      const d = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let n = 0, sum = 0, squares = 0;
      const colours = new Map();
      for (let i = 0; i < d.length; i += 4) {
        const l = 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
        sum += l; squares += l * l; ++n;
        const colour = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        if (colours.has(colour) || colours.size < 4096) colours.set(colour, (colours.get(colour) || 0) + 1);
      }
      const background = Math.max(...colours.values());
      return { stddev: Math.sqrt(Math.max(0, squares / n - (sum / n) ** 2)), colours: colours.size, ink: n - background, pixels: n };
    }, Buffer.from(png).toString('base64'));
  } finally {
    await page.close();
  }
}

// The tools of a build directory. chunkdump runs in the file's own directory, so that the
// dump and the page name the file as "harbour.scene"; its status 1 (a damaged file) is no
// failure here, since it still writes.
export function tools(buildDir) {
  const veltrask = path.join(buildDir, 'veltrask'), chunkdump = path.join(buildDir, 'chunkdump');
  const run = (program, args, cwd) => execFileSync(program, args, { cwd, encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });
  const inPlace = (args, file) => {
    const result = spawnSync(chunkdump, [...args, path.basename(file)], { cwd: path.dirname(file), encoding: 'utf8', maxBuffer: 1 << 30 });
    if (result.status !== 0 && result.status !== 1) throw new Error(`chunkdump ${args.join(' ')} ${file}: status ${result.status}: ${result.stderr}`);
    return result.stdout;
  };
  return {
    // Converts a document into outDir; returns the output's path.
    convert(xml, outDir) {
      run(veltrask, ['-q', '-d', outDir, xml]);
      const stem = path.basename(xml).replace(/\.[^.]*$/, '');
      const outputs = ['.scene', '.object'].map((e) => path.join(outDir, stem + e)).filter((f) => fs.existsSync(f));
      if (outputs.length !== 1) throw new Error(`converting ${xml} gave ${outputs.join(', ') || 'nothing'}`);
      return outputs[0];
    },
    json(file) { return JSON.parse(inPlace(['--json'], file)); },
    html(file, page) { inPlace(['--html', path.resolve(page)], file); return page; }
  };
}
