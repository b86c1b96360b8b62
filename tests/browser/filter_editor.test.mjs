// The console's filter editor in headless Chromium, with the real front end and node: the
// sysop loads a user on the User Settings page with "Ask Cluster", rejects two countries as
// DX Country on 20 m and tells the node; the user's file and his SH/FILTER show the filter,
// and once logged in he gets a 40 m spot of those countries but not a 20 m one. On the
// Bands/Settings tab a band-mode box is unticked and told, and the next spot in that
// segment is withheld. A Help button opens its page in the sysop's browser, or says that the
// sysop has set none, and the Spots tab shows a spot that came in while another tab was
// open. A screenshot of each tab.
//
//   node filter_editor.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, pause, waitFor } from './harness.mjs';

const t = await browserTest('filter-editor', ['qzfront', 'qzcluster']);
const control = (key) => t.control('frmCluster', key);
const editor = (key) => t.control('frmUserSettings', key);
const USER = 'K1ABC';

await t.run(async () => {
  const site = await t.startSite({ settings: { 'Band Time Help URL': 'https://help.example/band-time.html' } });
  const userFile = join(site.home, 'data', 'user', `${USER}.dat`);
  const stored = () => (existsSync(userFile) ? readFileSync(userFile, 'latin1') : '');
  // Wide enough for the user editor's window beside the filter editor's columns.
  const page = await t.openConsole(site.url, { width: 2200, height: 1100 });
  const spotter = await t.login(site, 'W1AW');

  // The User Settings tab opens the user editor; "Ask Cluster" loads the call typed.
  const tabs = control('SSTab1');
  await tabs.locator('.tab', { hasText: 'User Settings' }).click();
  await t.window('frmUserSettings').waitFor();
  // Before a user is loaded the editor says so, and Tell Cluster sends nothing.
  const strip = control('SSTab2');
  await strip.locator('.tab', { hasText: 'Country' }).click();
  await waitFor('the no-user note', async () => (await control('lblFilterRefused(0)').textContent()) === 'No user loaded');
  await control('cmdTell(2)').click();
  await pause(300);
  check(!existsSync(join(site.home, 'data', 'user', '.dat')), 'Tell Cluster without a user stores nothing');
  await editor('txtClone(2)').click();
  await page.keyboard.type(USER.toLowerCase());
  await waitFor('the call in capitals', async () => (await editor('txtClone(2)').inputValue()) === USER);
  await editor('cmdClone(3)').click();
  await waitFor('the user loaded', async () => (await editor('txtClone(1)').inputValue()) === USER);
  check((await editor('txtWidth').inputValue()) === '75', 'Ask Cluster loads the user with his settings');

  // Country: DX Country on 20 m, Reject, K and VE ticked on North America, Tell Cluster.
  await control('optFilter(3)').click();
  await control('optFilterBand(6)').click();
  await control('optCtyPassReject(1)').click();
  await waitFor('Reject chosen', () => control('optCtyPassReject(1)').locator('input').isChecked());
  const country = (prefix) =>
    t.window('frmCluster').locator('[data-name="chkCty"]').filter({ hasText: new RegExp(`^${prefix}$`) });
  for (const prefix of ['K', 'VE']) {
    await country(prefix).click();
    await waitFor(`${prefix} ticked`, () => country(prefix).locator('input').isChecked());
  }
  check((await control('fraContinent').textContent()).includes('Tell Cluster'), 'the ticks ask for Tell Cluster');
  await control('cmdTell(2)').click();
  await waitFor('the filter in the user file', () => /FILTER\^0\^\d+\^6\^[^\r\n]*\bK,VE,/.test(stored()));
  check(true, 'Tell Cluster stores the filter in the user file');
  await waitFor('the 20 m marker', () => control('lblFilterCty(6)').isVisible());
  check(await country('VE').locator('input').isChecked(), 'the reload shows the stored ticks');
  check((await control('lblFilterRefused(0)').textContent()) === '', 'the node took the filter as sent');
  await t.screenshot('filter-editor-country.png', {});

  // The user logs in, and his SH/FILTER shows the filter.
  const user = await t.login(site, USER);
  user.send('sh/filter');
  await user.expect('VE');
  const filterAnswer = user.received.slice(user.received.lastIndexOf('sh/filter') + 1);
  check(/\bK\b/.test(filterAnswer) && /\bVE\b/.test(filterAnswer), 'SH/FILTER lists the rejected countries');

  // A 20 m spot of VE is withheld, a 40 m one arrives.
  spotter.send('DX 14025 VE3XYZ twenty');
  await waitFor('the spotter\'s own copy', () => spotter.received.includes('14025.0  VE3XYZ'));
  spotter.send('DX 7025 VE3XYZ forty');
  await user.expect('7025.0  VE3XYZ');
  check(!user.received.includes('14025.0  VE3XYZ'), 'the 20 m spot of a rejected country is withheld');
  check(true, 'the 40 m spot of the same country arrives');

  // Bands/Settings: 40 m CW unticked (Pass mode: its spots are rejected) and told.
  await strip.locator('.tab', { hasText: 'Bands/Settings' }).click();
  const cw40 = control('chkBand(34)');
  await waitFor('40 m CW passing', () => cw40.locator('input').isChecked());
  await cw40.click();
  await waitFor('40 m CW unticked', async () => !(await cw40.locator('input').isChecked()));
  await control('cmdtelldxbm2').click();
  const words = () => (stored().match(/DXBM\^0\^(\d+)\/(\d+)/) || []).slice(1).map(Number);
  await waitFor('the band-mode words in the user file', () => words().length === 2 && (words()[0] & 0x8) !== 0);
  check(true, 'Tell Cluster stores the band modes with 40 m CW rejected');

  // Logged in again, the user gets 40 m SSB but not 40 m CW.
  user.send('bye');
  await pause(1000);
  const again = await t.login(site, USER);
  spotter.send('DX 7030 K5AAA cw');
  await waitFor('the spotter\'s copy', () => spotter.received.includes('7030.0  K5AAA'));
  spotter.send('DX 7150 K5BBB ssb');
  await again.expect('7150.0  K5BBB');
  check(!again.received.includes('K5AAA'), 'the next spot in the unticked segment is withheld');
  await t.screenshot('filter-editor-bands.png', {});

  // The band-time frame's Help opens its page in the sysop's browser; the user editor's
  // Help beside "Tell Cluster" opens that page again.
  const opened = await t.keepOpenedPages();
  await control('cmdHelp(5)').click();
  await waitFor('the band-time help page', async () => (await opened()).some((u) => u.endsWith('/band-time.html')));
  check(true, 'Help of the band-time frame opens the band-time page');
  await editor('cmdHelp(6)').click();
  await waitFor('the same page again', async () => (await opened()).filter((u) => u.endsWith('/band-time.html')).length === 2);
  check(true, 'the user editor\'s Help opens the last help page again');
  // A page the sysop has not set opens nothing: the console says so.
  await control('cmdHelp(2)').click();
  const none = page.locator('.question');
  await none.waitFor();
  const said = await none.locator('.text').textContent();
  check(said.startsWith('For Help please go to (no help page set by the sysop)') && said.includes('"Band Filter Help URL"'),
        `the band filter's Help says no page is set: "${said}"`);
  await none.locator('button', { hasText: 'OK' }).click();
  await none.waitFor({ state: 'detached' });
  check((await opened()).length === 2, 'and opens nothing');

  await strip.locator('.tab', { hasText: 'State' }).click();
  await waitFor('the state boxes', () => control('chkState(1)').isVisible());
  await t.screenshot('filter-editor-state.png', {});
  // The 40 m SSB spot came in while another tab showed; opening Spots asks for the user's
  // spots again.
  check(!(await control('Rtb(1)').textContent()).includes('K5BBB'), 'the spots pane has not seen the last spot yet');
  await strip.locator('.tab', { hasText: 'Spots' }).click();
  await waitFor('the spots pane', () => control('Rtb(1)').isVisible());
  await waitFor('the last spot in the pane', async () => (await control('Rtb(1)').textContent()).includes('K5BBB'));
  check(true, 'opening the Spots tab refreshes the user\'s spots');
  await t.screenshot('filter-editor-spots.png', {});
});
