// The main window in headless Chromium, with the real front end and node: the console opens
// on the Sysop tab with the monitor selector and the statistic labels; a telnet user logs in
// and posts a spot, and the labels follow without a reload; the monitor views change what
// the pane shows; the Users tab lists the user and the node's configuration; a name with
// markup shows as text; About opens and closes. Screenshots at two window sizes.
//
//   node main_window.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIP = 77;
const here = dirname(fileURLToPath(import.meta.url));
const [binDir, shotFolder = here] = process.argv.slice(2);
const chromiumPath = '/usr/bin/chromium';

if (!existsSync(chromiumPath) || !existsSync(join(here, 'node_modules', 'playwright-core'))) {
  console.log('SKIP: chromium or tests/browser/node_modules missing (apt-get install chromium; npm ci)');
  process.exit(SKIP);
}
for (const program of ['qzfront', 'qzcluster']) {
  if (!binDir || !existsSync(join(binDir, program))) {
    console.error(`the program is missing: ${join(binDir || '.', program)}`);
    process.exit(1);
  }
}
const { chromium } = await import('playwright-core');

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

async function waitFor(what, test, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A telnet user: what it has received, and lines to send.
function telnet(port) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const user = { received: '', send: (line) => socket.write(line + '\r\n'), close: () => socket.destroy() };
    socket.on('data', (d) => { user.received += d.toString('latin1'); });
    socket.once('connect', () => resolve(user));
    socket.once('error', reject);
  });
}

const home = mkdtempSync(join(tmpdir(), 'qz-mainwin-'));
const [consolePort, linkPort, telnetPort] = [await freePort(), await freePort(), await freePort()];
const call = 'QZ1TST';
const children = [];
const start = (program, args) => {
  // The node finds its page's files from the folder it was built in.
  const child = spawn(join(binDir, program), args, { cwd: binDir, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { text: '' };
  child.stdout.on('data', (d) => { out.text += d.toString(); });
  child.stderr.on('data', (d) => { out.text += d.toString(); });
  children.push(child);
  return out;
};

let browser;
let page;
let user;
let failed = false;
let nodeOutput = { text: '' };
const main = () => page.locator('.window[data-form="frmCluster"]');
const control = (key) => main().locator(`[data-key="${key}"]`);
const label = (index) => control(`lblSpotData(${index})`);

try {
  const frontOutput = start('qzfront', ['--home', home, '--link-port', String(linkPort), '--telnet', String(telnetPort),
                                        '--call', call]);
  await waitFor('qzfront to listen', () => telnet(telnetPort).then((u) => { u.close(); return true; }, () => false))
    .catch((e) => { throw new Error(`${e.message}\n${frontOutput.text}`); });
  writeFileSync(join(home, 'cluster.cfg'),
                `Cluster Call^${call}\r\nWinsock IP^127.0.0.1\r\nWinsock Port^${linkPort}\r\nConsole Port^${consolePort}\r\n`);
  nodeOutput = start('qzcluster', ['--home', home]);
  const url = await waitFor('the ready URL', () => (nodeOutput.text.match(/Console ready: (\S+)/) || [])[1]);

  browser = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'qz-chromium-')), {
    executablePath: chromiumPath,
    viewport: { width: 1400, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = browser.pages()[0] || (await browser.newPage());
  check((await page.goto(url)).status() === 200, 'the console opens with the token');

  const tabs = control('SSTab1');
  await tabs.waitFor();
  check((await tabs.locator('.tab.selected').first().textContent()) === 'Sysop', 'the Sysop tab is selected');
  check((await control('Option1(4)').textContent()).includes('DX') && (await control('Option1(0)').isVisible()),
        'the monitor selector shows');
  check((await label(24).textContent()) === 'Rate' && (await label(24).getAttribute('title')).startsWith('Current Rate'),
        'the statistic labels show with their tool tips');
  await waitFor('the window at the browser size', async () => (await main().boundingBox()).width === 1400);

  // A user logs in: the highest stream and the Users tab caption follow without a reload.
  user = await telnet(telnetPort);
  await waitFor('the login prompt', () => user.received.includes('login: '));
  user.send('K1ABC');
  await waitFor('the log-in', () => user.received.includes(`K1ABC de ${call}`));
  await waitFor('the Users tab caption', async () => /^Users 1\//.test(await tabs.locator('.tab').nth(1).textContent()));
  check(true, 'the Users tab caption counts the user');

  // The spot's refresh brings the highest stream in use with it.
  check((await label(65).textContent()) === 'Str', 'the stream label waits for the next refresh');
  user.send('DX 14025 K1XYZ test spot');
  await waitFor('the spot', () => user.received.includes('DX de K1ABC'));
  await waitFor('the spot labels', async () => (await label(0).textContent()) === 'K1XYZ');
  check((await label(5).textContent()).includes('K1ABC'), 'the spot labels show the spot');
  await waitFor('the connection count', async () => /^\d+$/.test(await label(65).textContent()));
  check(true, 'the highest stream in use shows');

  // Views: DX shows spot traffic, OFF shows nothing more.
  const monitor = control('Rtb(0)');
  await control('Option1(4)').click();
  await waitFor('the DX view', async () => (await control('Option1(4)').locator('input').isChecked()));
  user.send('DX 14026 K2XYZ second spot');
  await waitFor('the spot in the DX view', async () => (await monitor.textContent()).includes('K2XYZ'));
  check(true, 'the DX view shows the spot');
  await control('Option1(0)').click();
  await waitFor('the OFF view', async () => (await control('Option1(0)').locator('input').isChecked()));
  const off = await monitor.textContent();
  user.send('DX 14027 K3XYZ third spot');
  await waitFor('the third spot', () => user.received.includes('K3XYZ'));
  await new Promise((r) => setTimeout(r, 600));
  check((await monitor.textContent()) === off && !off.includes('K3XYZ'), 'the OFF view shows nothing more');

  // Users: the Who list under its header, a name with markup as text, the configuration.
  user.send('set/name <b>Bob');
  await new Promise((r) => setTimeout(r, 500));
  await tabs.locator('.tab').nth(1).click();
  const users = control('SSTab3');
  await users.locator('.tab', { hasText: 'Who' }).click();
  const who = control('lstUsers(0)');
  await waitFor('the Who list', async () => (await who.textContent()).includes('K1ABC'));
  const rows = await who.locator('.row').allTextContents();
  check(rows[0].startsWith(' Callsign   Type') && rows.some((r) => r.includes('K1ABC')), 'Who lists the user under its header');
  check(rows.some((r) => r.includes('<b>Bob')) && (await who.locator('b').count()) === 0, 'a name with markup shows as text');
  await users.locator('.tab', { hasText: 'Configuration' }).click();
  const config = control('lstUsers(1)');
  await waitFor('the configuration', async () => (await config.textContent()).includes(call));
  check(true, 'Configuration shows the SH/C answer');

  // About opens and closes.
  await main().locator('.menu', { hasText: 'Help' }).click();
  await page.locator('.item', { hasText: 'About' }).click();
  const about = page.locator('.question');
  await about.waitFor();
  check((await about.locator('.titlebar').textContent()) === 'About QZ Cluster', 'About opens');
  await about.locator('button', { hasText: 'OK' }).click();
  await about.waitFor({ state: 'detached' });
  check(true, 'About closes');

  mkdirSync(shotFolder, { recursive: true });
  await tabs.locator('.tab').nth(0).click();
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shotFolder, 'main-window-1400.png') });
  await page.setViewportSize({ width: 1000, height: 700 });
  await waitFor('the window at the smaller size', async () => (await main().boundingBox()).width === 1000);
  // Narrower than the one-row layout: the Display panel moves below the statistics.
  await waitFor('the two-row layout', async () => {
    const display = await main().locator('[data-key="Frame6"]').boundingBox();
    const stats = await main().locator('[data-key="Frame2"]').boundingBox();
    return display && stats && display.y > stats.y + 50;
  });
  await page.screenshot({ path: join(shotFolder, 'main-window-1000.png') });
  check(existsSync(join(shotFolder, 'main-window-1000.png')), `screenshots saved in ${shotFolder}`);
} catch (e) {
  failed = true;
  if (page) await page.screenshot({ path: join(shotFolder, 'main-window-failed.png'), fullPage: true }).catch(() => {});
  console.error(e.stack || String(e));
  console.error('node output:\n' + nodeOutput.text.slice(-4000));
  if (user) console.error('user received:\n' + user.received.slice(-2000));
} finally {
  if (user) user.close();
  if (browser) await browser.close().catch(() => {});
  for (const child of children.reverse()) {
    child.kill('SIGTERM');
    await new Promise((r) => { child.once('exit', r); setTimeout(r, 5000); });
  }
  rmSync(home, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
