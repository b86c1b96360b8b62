// The console across a restart of the node, in headless Chromium with the real front end
// and node: while the node is away the page says so over its windows and takes no keys;
// once the node is back the page is laid out for its own size and the Users tab counts the
// users the front end kept, at once, on the tab the sysop had chosen before and its own
// page (the Users tab's PC9x page, with its window); the monitor shows no control
// characters; the token never reaches the browser's console, however often the page tries
// the node meanwhile. A node that comes back with another token is not taken for a node
// away: the page says the token changed, in words on a box of their own.
//
//   node restart.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, pause, waitFor } from './harness.mjs';

const t = await browserTest('restart', ['qzfront', 'qzcluster']);
const control = (key) => t.control('frmCluster', key);

await t.run(async () => {
  const site = await t.startSite();
  const token = site.url.match(/token=(\w+)/)[1];
  const page = await t.openConsole(site.url, { width: 1280, height: 800 });
  const written = [];
  page.on('console', (m) => written.push(m.text()));
  for (const call of ['K1ABC', 'K2ABC', 'K3ABC']) await t.login(site, call);
  const usersTab = control('SSTab1').locator(':scope > .tabs > .tab').nth(1);
  await waitFor('the users counted', async () => /^Users 3\/3 {2}Nodes /.test(await usersTab.textContent()));
  const monitorWidth = async () => (await control('Rtb(0)').boundingBox()).width;
  const laidOut = await monitorWidth();
  check(laidOut > 1200, `the monitor is laid out for the page (${laidOut} px)`);
  const selected = (tab) => tab.evaluate((el) => el.classList.contains('selected'));
  await usersTab.click();
  await waitFor('the Users tab', () => selected(usersTab));
  const pc9xTab = control('SSTab3').locator(':scope > .tabs > .tab', { hasText: 'PC9x' });
  await pc9xTab.click();
  await waitFor('the PC9x page', () => selected(pc9xTab));
  await t.window('frmPc9x').waitFor();

  await t.kill(site.node);
  const away = page.locator('.away');
  await away.waitFor();
  const said = await away.textContent();
  check(/node is away/.test(said) && /not kept/.test(said) && !/waits/.test(said),
        `the page says the node is away and that keys are not kept: "${said}"`);
  // The corner's word on the link stands above the cover, on a box of its own.
  const corner = await page.locator('#status').evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { text: el.textContent, onTop: top === el || el.contains(top), back: getComputedStyle(el).backgroundColor };
  });
  check(/disconnected/.test(corner.text) && corner.onTop && /^rgb\(/.test(corner.back),
        `the corner's "${corner.text}" reads above the cover (on top: ${corner.onTop}, on ${corner.back})`);
  // Keys typed meanwhile are taken by no box.
  await page.keyboard.type('lost');
  check(await page.evaluate(() => [...document.querySelectorAll('input,textarea')].every((b) => !b.value.includes('lost'))),
        'no box takes keys while the node is away');
  await pause(2500);  // the page tries the node again meanwhile

  await t.restartNode(site);
  await away.waitFor({ state: 'detached', timeout: 60000 });
  // At once: well within the half minute the counts took before, and without a reload.
  await waitFor('the layout for the page', async () => (await monitorWidth()) === laidOut, 10000);
  check(true, 'after the restart the page is laid out for its own size');
  await waitFor('the users counted again', async () => /^Users 3\/3 {2}Nodes /.test(await usersTab.textContent()), 10000);
  check(true, `after the restart the Users tab counts the users kept: ${await usersTab.textContent()}`);
  await waitFor('the Users tab shown again', () => selected(usersTab), 10000);
  check(true, 'after the restart the page shows the tab the sysop was on');
  await waitFor('the PC9x page shown again', () => selected(pc9xTab), 10000);
  await t.window('frmPc9x').waitFor({ timeout: 10000 });
  check(true, 'after the restart the page shows the Users tab\'s page the sysop was on, with its window');
  // As the page said: what was typed while the node was away is nowhere.
  await pause(500);
  check(await page.evaluate(() => [...document.querySelectorAll('input,textarea')].every((b) => !b.value.includes('lost'))),
        'the keys typed while the node was away were not kept');
  const monitor = await control('Rtb(0)').textContent();
  check(!/[\x00-\x08\x0b\x0c\x0e-\x1f]/.test(monitor), 'the monitor shows no control characters');
  check(written.length > 0 && !written.some((text) => text.includes(token)),
        `the token is in none of the ${written.length} lines of the browser's console`);
  await t.screenshot('restart-1280.png', {});

  // The node comes back with another token: the page is refused, and says why.
  await t.kill(site.node);
  await away.waitFor();
  writeFileSync(join(site.home, 'data', 'console.token'), 'b'.repeat(64));
  await t.restartNode(site);
  await waitFor('the page to tell the token changed', async () => /token has changed/.test(await away.textContent()), 30000);
  const told = await away.textContent();
  check(!/node is away/.test(told) && /new token/.test(told), `the page tells the sysop to use the new token: "${told}"`);
  // At 1280 x 800 the words wrap: each of their lines lies on their own opaque box, none
  // across the Sysop tab's buttons.
  const words = await away.locator('.words').evaluate((el) => {
    const box = el.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = [...range.getClientRects()];
    return { back: getComputedStyle(el).backgroundColor, lines: lines.length,
             inside: lines.every((r) => r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom) };
  });
  check(/^rgb\(/.test(words.back) && words.inside, `the words stand whole on a box of their own (${words.lines} lines, ${words.back})`);
  await t.screenshot('restart-token-1280.png', {});
});
