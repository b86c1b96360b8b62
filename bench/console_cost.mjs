// What the web console costs the node: the node's CPU time (from /proc) with the console
// open in headless Chromium and closed, first idle and then under telnet_load with 100
// users and 10 posters at 10 spots/s. Open and closed runs alternate, so that a busy
// machine weighs on both alike; each line gives the load average at its end.
//
//   node bench/console_cost.mjs BUILD_FOLDER      (ROUNDS=3 IDLE_SECONDS=20 LOAD_SECONDS=20)
//
// BUILD_FOLDER holds qzfront, qzcluster and telnet_load. Needs Chromium and
// tests/browser/node_modules, like the browser tests. Not run by the tests.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, pause } from '../tests/browser/harness.mjs';

const rounds = Number(process.env.ROUNDS || 3);
const idleSeconds = Number(process.env.IDLE_SECONDS || 20);
const loadSeconds = Number(process.env.LOAD_SECONDS || 20);
const TICKS_PER_SECOND = 100;

// The process's user and system time so far, in seconds.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
}

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`${program} exit ${code}\n${out}`))));
  });
}

const t = await browserTest('console-cost', ['qzfront', 'qzcluster', 'telnet_load']);
await t.run(async () => {
  // A call the node's start-up check takes, unlike the tests' QZ1TST.
  const site = await t.startSite({
    call: 'GB7TST',
    settings: { NewMaxSpotsPerMin: 100000, NewMaxSpotsPerMinPerDx: 1000, NewMaxSpotsPerMinPerSpotter: 1000 } });
  const pid = t.children[t.children.length - 1].pid;
  const page = await t.openBrowser();
  const results = { idle: { open: [], closed: [] }, load: { open: [], closed: [] } };
  let base = 1000;

  const setConsole = async (open) => {
    if (open) {
      await page.goto(site.url);
      await page.locator('.window[data-form="frmCluster"]').waitFor();
    } else {
      await page.goto('about:blank');
    }
    await pause(3000);  // the page settles, or the session has ended
  };

  const idle = async (open) => {
    await setConsole(open);
    const cpu0 = cpuSeconds(pid);
    const wall0 = Date.now();
    await pause(idleSeconds * 1000);
    const share = (cpuSeconds(pid) - cpu0) / ((Date.now() - wall0) / 1000);
    results.idle[open ? 'open' : 'closed'].push(share);
    console.log(`idle   console ${open ? 'open  ' : 'closed'}  node CPU ${(100 * share).toFixed(2)} %  load ${loadAverage()}`);
  };

  const load = async (open) => {
    await setConsole(open);
    const cpu0 = cpuSeconds(pid);
    const wall0 = Date.now();
    const out = await run(join(t.binDir, 'telnet_load'), [
      '--port', String(site.telnetPort), '--node', site.call, '--users', '100', '--posters', '10', '--rate', '10',
      '--seconds', String(loadSeconds), '--pid', String(pid), '--base', String(base)]);
    base += 10 * loadSeconds + 100;
    const share = (cpuSeconds(pid) - cpu0) / ((Date.now() - wall0) / 1000);
    const p99 = Number((out.match(/p99 ([\d.]+)/) || [])[1]);
    const received = (out.match(/received \d+ \(([\d.]+)%\)/) || [])[1];
    results.load[open ? 'open' : 'closed'].push({ share, p99 });
    console.log(`load   console ${open ? 'open  ' : 'closed'}  node CPU ${(100 * share).toFixed(2)} %  p99 ${p99} ms` +
                `  lines received ${received} %  load ${loadAverage()}`);
  };

  for (let i = 0; i < rounds; ++i) {
    await idle(false);
    await idle(true);
  }
  for (let i = 0; i < rounds; ++i) {
    await load(false);
    await load(true);
  }
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const percent = (x) => `${(100 * x).toFixed(2)} %`;
  console.log(`idle mean: closed ${percent(mean(results.idle.closed))}, open ${percent(mean(results.idle.open))}`);
  const closed = results.load.closed, opened = results.load.open;
  console.log(`load mean: closed ${percent(mean(closed.map((r) => r.share)))} p99 ${mean(closed.map((r) => r.p99)).toFixed(1)} ms,` +
              ` open ${percent(mean(opened.map((r) => r.share)))} p99 ${mean(opened.map((r) => r.p99)).toFixed(1)} ms`);
});
