// The page of chunkdump --html for the benchmark scene (scenegen.h) of 10,000 and 100,000
// entities: its size, the time chunkdump takes to write it, and the time from opening it
// to its first frame (data-view-ready) in headless chromium with software WebGL2, the
// best of three loads, with the page's own split of that time.
//   node benchmarks/html_view_benchmark.mjs [<build dir>] [counts...]
// Needs a build with the benchmarks (build/benchmarks/scenegen) and the browser tests'
// packages (scripts/setup.sh).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { missingPrerequisite, launch, openView } from '../tests/browser/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || path.join(here, '..', 'build'));
const counts = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [10000, 100000];
const scenegen = path.join(buildDir, 'benchmarks', 'scenegen');
const reason = missingPrerequisite() || (fs.existsSync(scenegen) ? null : `no ${scenegen} (build with the benchmarks)`);
if (reason) {
  console.error(`html_view_benchmark: ${reason}`);
  process.exit(1);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrask-html-benchmark-'));
const run = (program, args) => execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
const mb = (bytes) => (bytes / 1e6).toFixed(1) + ' MB';
const browser = await launch();
try {
  console.log('entities  scene file  page      chunkdump --html  ready (best of 3)  in the page: parse / build / batch / first frame');
  for (const count of counts) {
    const xml = path.join(work, `bench${count}.xml`), scene = path.join(work, `bench${count}.scene`), page = path.join(work, `bench${count}.html`);
    run(scenegen, [String(count), xml]);
    run(path.join(buildDir, 'veltrask'), ['-q', '-o', scene, xml]);
    const started = process.hrtime.bigint();
    run(path.join(buildDir, 'chunkdump'), ['--html', page, scene]);
    const writeMs = Number(process.hrtime.bigint() - started) / 1e6;
    let best = null;
    for (let i = 0; i < 3; ++i) {
      const view = await openView(browser, page, { timeout: 300000 });
      const timings = await view.page.evaluate(() => window.veltraskView.timings);
      if (view.errors.length) throw new Error(view.errors.join('\n'));
      if (!best || view.readyMs < best.readyMs) best = { readyMs: view.readyMs, timings };
      await view.page.close();
    }
    const t = best.timings, ms = (a, b) => Math.round(b - a);
    console.log(`${String(count).padStart(8)}  ${mb(fs.statSync(scene).size).padStart(10)}  ${mb(fs.statSync(page).size).padStart(8)}` +
      `  ${(Math.round(writeMs) + ' ms').padStart(16)}  ${(best.readyMs + ' ms').padStart(17)}` +
      `  ${Math.round(t.start)} ms to the script, ${ms(t.start, t.parsed)} / ${ms(t.parsed, t.built)} / ${ms(t.built, t.batched)} / ${ms(t.batched, t.ready)} ms`);
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
