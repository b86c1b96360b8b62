// Every window of the console in headless Chromium, with the node alone: each page of the
// main window and each dialog opens with every caption inside its control (labels, frame
// legends, buttons and boxes, none cut at the window's edge); the drop-down menus open
// above the dialogs, with their submenus readable, and take the clicks; the mail reader
// and composer open below the menu and the tab captions. A screenshot of the dialogs with
// a menu open over them.
//
//   node windows.test.mjs <folder of qzconsolenode> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, configurationDialogs, pause, waitFor } from './harness.mjs';

const t = await browserTest('windows', ['qzconsolenode']);
const main = () => t.window('frmCluster');
const control = (key) => t.control('frmCluster', key);

await t.run(async () => {
  // A message for the reader, in the store before the node starts.
  const home = t.home();
  mkdirSync(join(home, 'data', 'msg'), { recursive: true });
  writeFileSync(join(home, 'data', 'msg', '000001.msg'),
                '" ^0^6^QZ1TST^G4ABC^14-Dec-2026^0400Z^hello^^0^QZ1TST^1^0"\r\nline\r\n', 'latin1');
  const { url } = await t.startConsoleNode({}, home);
  const page = await t.openConsole(url, { width: 1400, height: 900 });

  // The captions of one window fit, once its drawing has settled.
  const fits = async (what, form) => {
    await waitFor(`the captions of ${what} to fit`, async () => (await t.clippedCaptions(form)).length === 0, 3000)
      .catch(async () => { throw new Error(`${what}: ${JSON.stringify(await t.clippedCaptions(form))}`); });
    check(true, `every caption of ${what} fits its control`);
  };
  // A tab by its place in the strip; its page drawn once the node has it selected.
  const tab = async (strip, index) => {
    const caption = control(strip).locator(':scope > .tabs > .tab').nth(index);
    await caption.click();
    await waitFor(`tab ${index} of ${strip}`, () => caption.evaluate((el) => el.classList.contains('selected')));
    await pause(300);
  };

  for (const [index, caption] of [[0, 'Sysop'], [2, 'Mail']]) {
    await tab('SSTab1', index);
    await fits(`the ${caption} tab`, 'frmCluster');
  }
  await tab('SSTab1', 1);
  for (const [index, caption] of [[0, 'Streams'], [1, 'Who'], [2, 'Configuration']]) {
    await tab('SSTab3', index);
    await fits(`the Users tab's ${caption} page`, 'frmCluster');
  }
  await tab('SSTab3', 3);
  await t.window('frmPc9x').waitFor();
  await fits('the PC9x page', 'frmPc9x');
  await tab('SSTab1', 3);
  await t.window('frmUserSettings').waitFor();
  for (const [index, caption] of [[0, 'Country'], [1, 'State'], [2, 'Bands/Settings'], [3, 'Spots']]) {
    await tab('SSTab2', index);
    await fits(`the User Settings tab's ${caption} page`, 'frmCluster');
    await fits(`the User Settings window beside the ${caption} page`, 'frmUserSettings');
  }
  await tab('SSTab1', 0);

  // The dialogs, each on its own.
  for (const [items, form] of configurationDialogs) {
    await t.menu('Configuration', ...items);
    await t.window(form).waitFor();
    await fits(`the ${items.at(-1)} window`, form);
    await t.window(form).locator('.titlebar .close').click();
    await t.window(form).waitFor({ state: 'detached' });
  }

  // Four dialogs in their default cascade: the menu opens over them and takes the clicks.
  for (const item of ['Sysop/Passwords', 'Login + Logout Messages', 'Max Spots', 'Winsock']) {
    await t.menu('Configuration', item);
  }
  await t.window('frmNodeData').waitFor();
  const topmost = (box) => page.evaluate(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    const item = el && el.closest('.item');
    return item ? item.firstChild.textContent : el && el.className;
  }, [box.x + box.width / 2, box.y + box.height / 2]);
  await main().locator('.menubar > .menu', { hasText: /^Configuration$/ }).click();
  const menu = page.locator('.menulayer > .drop[data-menu="mnuConfiguration"]');
  const item = (parent, caption) => parent.locator(':scope > .item').filter({
    has: page.locator(':scope > span', { hasText: new RegExp(`^${caption}$`) }) });
  const xpStyle = item(menu, 'XP Style');
  check((await topmost(await xpStyle.boundingBox())) === 'XP Style', '"XP Style" lies above the dialogs');
  const skimmer = item(menu, 'Skimmer Setup');
  await skimmer.hover();
  const verify = item(skimmer.locator(':scope > .drop'), 'Verify Skimmer CW Spots');
  check((await topmost(await verify.boundingBox())) === 'Verify Skimmer CW Spots',
        '"Verify Skimmer CW Spots" lies above the dialogs');
  const colour = await item(skimmer.locator(':scope > .drop'), 'Bad Skimmers').evaluate((el) => getComputedStyle(el).color);
  check(colour === 'rgb(0, 0, 0)', `a submenu's items are dark on the light menu while its parent is hovered (${colour})`);
  await t.screenshot('windows-menu-over-dialogs.png', {});
  const ticked = () => verify.evaluate((el) => el.classList.contains('checked'));
  const before = await ticked();
  await verify.click();
  await waitFor('the tick to change', async () => (await ticked()) !== before);
  check(true, 'a click on a menu item over the dialogs reaches the node');
  // Topmost first: the later ones lie over the title bars of the earlier.
  for (const form of ['frmNodeData', 'frmMax', 'frmLogonMsg', 'frmSysop']) {
    await t.window(form).locator('.titlebar .close').click();
  }

  // The mail windows open below the menu and the tab captions, their captions fitting.
  await tab('SSTab1', 2);
  const rows = control('lstDir').locator('.row');
  await waitFor('the message listed', async () => (await rows.count()) === 2);
  const captions = await control('SSTab1').locator(':scope > .tabs').boundingBox();
  await rows.nth(1).click();
  await t.window('frmMailRx').waitFor();
  await control('cmdDir(2)').click();
  await t.window('frmMailTx').waitFor();
  for (const form of ['frmMailRx', 'frmMailTx']) {
    await pause(300);
    check((await t.window(form).boundingBox()).y >= captions.y + captions.height, `${form} opens below the tab captions`);
    await fits(form, form);
  }
});
