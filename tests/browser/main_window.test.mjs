// The main window in headless Chromium, with the real front end and node: the console opens
// on the Sysop tab with the monitor selector and the statistic labels; a telnet user logs in
// and posts a spot, and the labels follow without a reload; the monitor views change what
// the pane shows; the Users tab lists the user and the node's configuration; a name with
// markup shows as text; the size box sizes the stream labels and back; About opens and
// closes. Screenshots at two window sizes.
//
//   node main_window.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { browserTest, check, pause, waitFor } from './harness.mjs';

const t = await browserTest('main-window', ['qzfront', 'qzcluster']);
const main = () => t.window('frmCluster');
const control = (key) => t.control('frmCluster', key);
const label = (index) => control(`lblSpotData(${index})`);

await t.run(async () => {
  const site = await t.startSite();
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
