// The updater in headless Chromium, with the node pointed at a local version server and a
// local HTTP server: the "Updater" item shows every row with the installed and the latest
// version; "Install" on the country-file row fetches the file, which lands in data/files
// as served, and the monitor shows the reload; the status line has room for the longest
// words of a WWV read; in developer mode the Utilities page's
// "TORlist" fetches its list into data/unzipped.
//
//   node updater.test.mjs <folder of qzconsolenode> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { browserTest, check, here, listen, waitFor } from './harness.mjs';

const t = await browserTest('updater', ['qzconsolenode']);

// The served country file: the repository's own, with a newer version mark.
const shipped = readFileSync(join(here, '..', '..', 'data', 'starter', 'cty.dat'), 'latin1');
const served = shipped.replace(/VER20\d{6}/, 'VER20991231');
const torList = '192.0.2.1\n192.0.2.2\n';
const requests = [];
const web = createHttpServer((req, res) => {
  requests.push(req.url);
  const body = req.url === '/cty/cty_wt_mod.dat' ? Buffer.from(served, 'latin1')
             : req.url === '/torlist/?exit' ? Buffer.from(torList) : null;
  if (!body) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Length': body.length });
  res.end(body);
});
const webPort = await listen(web);
// The version server answers every query with the list and closes.
const list = '^QZC^2^a^b^3.398^20240101^20240102^20991231^20240104^1.06^20240105^20240106^20240107';
const versions = createServer((socket) => {
  socket.once('data', () => socket.end(list));
  socket.on('error', () => {});
});
const versionPort = await listen(versions);

t.onExit(() => { web.close(); versions.close(); });

await t.run(async () => {
  // The country file in place before the node starts.
  const home = t.home();
  mkdirSync(join(home, 'data', 'files'), { recursive: true });
  writeFileSync(join(home, 'data', 'files', 'cty_wt_mod.dat'), shipped, 'latin1');
  // A developer callsign: developer mode, which asks the test address and shows Utilities.
  const { url } = await t.startConsoleNode({
    'Cluster Call': 'QZ1DEV', 'Auto Update': 512,
    'Update Server': `127.0.0.1:${versionPort}`, 'Update Test Server': `127.0.0.1:${versionPort}`,
    'Country File URL': `http://127.0.0.1:${webPort}/cty/cty_wt_mod.dat`, 'Tor List URL': `http://127.0.0.1:${webPort}`,
    'Update Files URL': `http://127.0.0.1:${webPort}/files/` }, home);
  const page = await t.openConsole(url, { width: 1400, height: 1000 });
  await t.control('frmCluster', 'cmdUpdate').click();
  const updater = page.locator('.window[data-form="frmUpdate"]');
  await updater.waitFor();
  const text = (key) => updater.locator(`[data-key="${key}"]`).textContent();
  await waitFor('the latest versions', async () => (await text('lblAvailable(3)')) === '20991231');
  const before = await text('lblCurrent(3)');
  check(Number(before) < 20991231, `the country-file row shows the installed version ${before}`);
  check((await text('lblAvailable(3)')) === '20991231', 'and the latest 20991231');
  check((await text('cmdInstall(3)')) === 'Update', 'its button reads Update');
  check((await text('lblCurrent(0)')) === '3.397' && (await text('lblAvailable(0)')) === '3.398',
        'the program row shows both versions');

  await updater.locator('[data-key="cmdInstall(3)"]').click();
  const installed = join(home, 'data', 'files', 'cty_wt_mod.dat');
  await waitFor('the installed country file', () => readFileSync(installed, 'latin1') === served);
  check(requests.includes('/cty/cty_wt_mod.dat'), 'Install fetched the country file');
  check(true, 'the installed file equals the served one');
  // The installation clears the monitor; the reload ten seconds later writes into it.
  await waitFor('the reload in the monitor', async () =>
    /Loading Country File\s+\d+ prefixes/.test(await page.locator('.window[data-form="frmCluster"] [data-key="Rtb(0)"]').textContent()));
  check(true, 'the monitor shows the reload of the new country file');
  await waitFor('the reopened updater', async () => (await text('lblCurrent(3)')) === '20991231' &&
    (await text('cmdInstall(3)')) === 'Re-Install');
  check(true, 'the reopened updater shows 20991231 installed, nothing newer');
  // The status line holds the longest words a read of the WWV page comes to.
  const status = updater.locator('[data-key="lblCluster(2)"]');
  await status.waitFor();
  for (const words of ['WWV page read: 21 UTC, flux 999, A 400, K 9', 'WWV page read: the 21 UTC bulletin refused']) {
    await status.evaluate((el, text) => { el.textContent = text; }, words);
    const clipped = await t.clippedCaptions('frmUpdate');
    check(clipped.length === 0, `the Updater's status shows "${words}" whole${clipped.length ? `: ${clipped}` : ''}`);
  }

  const utilities = page.locator('.window[data-form="frmUtilities"]');
  await utilities.waitFor();
  await utilities.locator('[data-key="Command2(2)"]').click();
  const tor = join(home, 'data', 'unzipped', 'Torlist.dat');
  await waitFor('the Tor list', () => existsSync(tor) && readFileSync(tor, 'latin1') === torList);
  check(true, 'in developer mode TORlist fetches its list into data/unzipped');

  await t.screenshot('updater.png');
});
