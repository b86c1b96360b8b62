// The main window in headless Chromium, with the real front end and node: the console opens
// on the Sysop tab with the monitor selector and the statistic labels; a telnet user logs in
// and posts a spot, and the labels follow without a reload; the monitor views change what
// the pane shows; the Users tab lists the user and the node's configuration; a name with
// markup shows as text; the size box sizes the stream labels and back; About opens and
// closes. The node is a special node: its WWV pane reads the page from a local web server
// and its "Enable WWV" box is saved at once. The PC41 frame counts the names and its Reset
// empties the counts. "Pend'g" is readable, the small frames below "Dx Spot Data" stand clear
// of it, the Grids button answers in the monitor, and help pages written without "http://"
// or with "HTTP://" open. Screenshots at two window sizes and of the Configuration page.
//
//   node main_window.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { browserTest, check, listen, pause, waitFor } from './harness.mjs';

const t = await browserTest('main-window', ['qzfront', 'qzcluster']);
const main = () => t.window('frmCluster');
const control = (key) => t.control('frmCluster', key);
const label = (index) => control(`lblSpotData(${index})`);
const backOf = (key) => control(key).evaluate((el) => getComputedStyle(el).backgroundColor);

// The WWV page: held back until the test has seen the Site label wait for it. A geophysical
// alert whose K index is of yesterday: read, with no bulletin of today in it.
const yesterday = new Date(Date.now() - 86400000);
const kDay = `${String(yesterday.getUTCDate()).padStart(2, '0')} ${yesterday.toLocaleString('en', { month: 'long', timeZone: 'UTC' })}`;
const wwvPage = [':Product: Geophysical Alert Message wwv.txt', ':Issued: 2026 Dec 14 0405 UTC',
                 ...Array.from({ length: 14 }, (_, i) => `# line ${i}`),
                 'Solar flux 182 and estimated planetary A-index 8.',
                 `The estimated planetary K-index at 0300 UTC on ${kDay} was 2.67.`].join('\n');
let release;
const held = new Promise((resolve) => { release = resolve; });
const web = createServer(async (req, res) => {
  await held;
  res.writeHead(200, { 'Content-Length': Buffer.byteLength(wwvPage) });
  res.end(wwvPage);
});
const wwvUrl = `http://127.0.0.1:${await listen(web)}/text/wwv.txt`;
t.onExit(() => { release(); web.close(); });

await t.run(async () => {
  const site = await t.startSite({ settings: { 'Special Node Calls': 'QZ1TST', 'WWV Page URL': wwvUrl,
                                                'Commands URL': 'help.example/commands.htm',
                                                'Max Spots Help URL': 'HTTP://help.example/max-spots.htm' } });
  const call = site.call;
  const page = await t.openConsole(site.url);

  const tabs = control('SSTab1');
  await tabs.waitFor();
  check((await tabs.locator('.tab.selected').first().textContent()) === 'Sysop', 'the Sysop tab is selected');
  check((await control('Option1(4)').textContent()).includes('DX') && (await control('Option1(0)').isVisible()),
        'the monitor selector shows');
  check((await label(24).textContent()) === 'Rate' && (await label(24).getAttribute('title')).startsWith('Current Rate'),
        'the statistic labels show with their tool tips');
  await waitFor('captions that fit', async () => (await t.clippedCaptions()).length === 0, 3000)
    .catch(async () => { throw new Error(`clipped: ${JSON.stringify(await t.clippedCaptions())}`); });
  check(true, 'every caption of the Sysop tab fits its control');
  await waitFor('the window at the browser size', async () => (await main().boundingBox()).width === 1400);

  // "Pend'g" reads yellow on its dark grey, not black.
  const pending = await label(49).evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]);
  check(pending[0] === 'rgb(255, 255, 0)' && pending[1] === 'rgb(64, 64, 64)',
        `"Pend'g" is yellow on dark grey: ${pending}`);
  // The small frames of the grid and log-in counts stand clear of "Dx Spot Data", not on its
  // bottom border, so that their labels are seen to be their own.
  const spotData = await control('Frame1').boundingBox();
  for (const key of ['fraGrid', 'Frame16']) {
    const frame = await control(key).boundingBox();
    check(frame.y >= spotData.y + spotData.height + 2, `${key} stands below the Dx Spot Data frame (${frame.y} >= ${spotData.y + spotData.height + 2})`);
  }
  // The Grids button says at once in the monitor that the grid squares are verified, and
  // again when they are (the start's own check said so before).
  const verified = (text) => (text.match(/Verifying Grids/g) || []).length;
  const before = verified(await control('Rtb(0)').textContent());
  await control('cmdGrid(0)').click();
  await waitFor('the button\'s answer', async () =>
    /Grids: the grid squares are verified in 3 seconds/.test(await control('Rtb(0)').textContent()), 1500);
  await waitFor('the grids verified', async () => verified(await control('Rtb(0)').textContent()) > before &&
    /Verifying Grids \.\.\. ?done\r?\n$/.test(await control('Rtb(0)').textContent()));
  check(true, 'the Grids button writes to the monitor at once and when the grids are verified');

  // Help pages written without "http://", or with it in capitals, open all the same.
  const opened = await t.keepOpenedPages();
  await t.menu('Help', 'Commands');
  await waitFor('the commands page', async () => (await opened()).includes('http://help.example/commands.htm'));
  check(await page.locator('.question').count() === 0, 'Help > Commands opens the page written without http://');
  await t.menu('Configuration', 'Max Spots');
  await t.control('frmMax', 'Command1(2)').click();
  await waitFor('the max spots page', async () => (await opened()).includes('http://help.example/max-spots.htm'));
  check(await page.locator('.question').count() === 0, 'the Max Spots Help opens the page written with HTTP://');
  await t.window('frmMax').locator('.titlebar .close').click();
  await page.locator('.pagelink button').evaluateAll((buttons) => buttons.forEach((b) => b.click()));

  // The WWV pane: its counters, the button that reads the page, the box of "Get WWV" and
  // the label of the page's address.
  check(await control('fraWeb').isVisible(), 'the WWV pane shows on a special node');
  check((await control('Command7').textContent()).trim() === 'WWV Web', 'the WWV Web button');
  check((await control('chkWWV').textContent()).includes('Enable WWV') &&
        await control('chkWWV').locator('input').isChecked(), 'Enable WWV, ticked');
  check((await control('lblWeb1').textContent()) === 'Site', 'the Site label');
  await control('Command7').click();
  await waitFor('the address in the Site label', async () => (await control('lblWeb1').textContent()) === wwvUrl);
  check((await backOf('lblWeb1')) === 'rgb(255, 255, 0)', 'the Site label is yellow while the page loads');
  release();
  await waitFor('the page read', async () => (await backOf('lblWeb1')) === 'rgb(192, 255, 192)');
  check(true, 'the Site label turns light green once the page was read');
  await control('chkWWV').click();
  await waitFor('Enable WWV cleared', async () => !(await control('chkWWV').locator('input').isChecked()));
  await waitFor('"Get WWV" saved', () => readFileSync(join(site.home, 'cluster.cfg'), 'latin1').includes('Get WWV^False\r\n'));
  check(true, 'clearing Enable WWV saves "Get WWV" at once');

  // A user logs in: the highest stream and the Users tab caption follow without a reload.
  const usersTab = await tabs.locator('.tab').nth(1).elementHandle();
  const user = await t.login(site, 'K1ABC');
  // The caption's totals are the network's, this node's user among them.
  await waitFor('the Users tab caption', async () =>
    /^Users 1\/1 {2}Nodes \d+\/\d+$/.test(await tabs.locator('.tab').nth(1).textContent()));
  check(true, 'the Users tab caption counts the user, here and in the total');
  // The caption changed in place: a click that lands while the strip is redrawn is not lost.
  check(await usersTab.evaluate((tab) => tab.isConnected && tab.textContent.startsWith('Users 1/1')),
        'the Users tab is the same element after its caption changed');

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
  await pause(600);
  check((await monitor.textContent()) === off && !off.includes('K3XYZ'), 'the OFF view shows nothing more');

  // Users: the Who list under its header, a name with markup as text, the configuration.
  user.send('set/name <b>Bob');
  await pause(500);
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
  // The PC41 frame beside it: the name the user set is counted, and Reset empties the counts.
  const kinds = [];
  for (let i = 0; i < 5; ++i) kinds.push(await control(`lblPC41Type(${i})`).textContent());
  check(kinds.join(',') === 'Name,QTH,Location,Home Node,Locator', `the PC41 frame names its kinds: ${kinds}`);
  await waitFor('the name counted', async () => Number(await control('lblPC41(0)').textContent()) >= 1);
  check((await control('lblPC41(2)').textContent()) === '0', 'no location was sent');
  await t.screenshot('main-window-pc41.png', {});
  await control('Command8').click();
  await waitFor('the counts reset', async () => (await control('lblPC41(0)').textContent()) === '0');
  check(true, 'Reset empties the PC41 counts');

  // The size box sizes the stream labels; size 8 brings the page's own font back.
  await users.locator('.tab', { hasText: 'Streams' }).click();
  const streamLabel = main().locator('[data-name="lblcalls"]', { hasText: 'K1ABC' });
  await streamLabel.waitFor();
  const fontOf = () => streamLabel.evaluate((el) => `${getComputedStyle(el).fontSize} ${getComputedStyle(el).fontFamily}`);
  const normal = await fontOf();
  await control('cboSize').selectOption('3');
  await waitFor('small stream labels', async () => (await fontOf()).startsWith('5px'));
  check((await fontOf()).includes('Small Fonts'), 'size 3 draws the stream labels small');
  await control('cboSize').selectOption('8');
  await waitFor('the stream labels at size 8', async () => (await fontOf()) === normal)
    .catch(async () => { throw new Error(`size 8 draws ${await fontOf()}, not ${normal}`); });
  check(true, 'size 8 draws the stream labels in the page font again');

  // About opens and closes.
  await t.menu('Help', 'About');
  const about = page.locator('.question');
  await about.waitFor();
  check((await about.locator('.titlebar').textContent()) === 'About QZ Cluster', 'About opens');
  await about.locator('button', { hasText: 'OK' }).click();
  await about.waitFor({ state: 'detached' });
  check(true, 'About closes');

  await tabs.locator('.tab').nth(0).click();
  await page.waitForTimeout(300);
  await t.screenshot('main-window-1400.png', {});
  await page.setViewportSize({ width: 1000, height: 700 });
  await waitFor('the window at the smaller size', async () => (await main().boundingBox()).width === 1000);
  // Narrower than the one-row layout: the Display panel moves below the statistics.
  await waitFor('the two-row layout', async () => {
    const display = await main().locator('[data-key="Frame6"]').boundingBox();
    const stats = await main().locator('[data-key="Frame2"]').boundingBox();
    return display && stats && display.y > stats.y + 50;
  });
  await t.screenshot('main-window-1000.png', {});
});
