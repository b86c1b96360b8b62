// Every window of the console in a 1280x800 browser window, in headless Chromium with the
// node alone: each dialog and page opens inside the browser's window with every button of
// it within reach, the PC9x page too after its views were saved; a place saved outside it
// is brought back inside; each dialog opened over each page covers none of its controls, nor
// do the mail reader, the composer and the updater over any page; the mail reader keeps
// clear of the tab captions of every page, and the composer does not open over it.
//
//   node windows_fit.test.mjs <folder of qzconsolenode> <screenshot folder> [menu|others]
// "menu" runs the menu's windows over the first seven pages, "others" over the last three
// and all the rest; the two take about as long, and run side by side.
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, configurationDialogs, pause, waitFor } from './harness.mjs';

const t = await browserTest('windows-fit', ['qzconsolenode']);
const control = (key) => t.control('frmCluster', key);
const viewport = { width: 1280, height: 800 };
const part = process.argv[4] ?? 'all';

await t.run(async () => {
  const home = t.home();
  mkdirSync(join(home, 'data', 'msg'), { recursive: true });
  writeFileSync(join(home, 'data', 'msg', '000001.msg'),
                '" ^0^6^QZ1TST^G4ABC^14-Dec-2026^0400Z^hello^^0^QZ1TST^1^0"\r\nline\r\n', 'latin1');
  // The Max Spots window saved at a place of a larger screen.
  const { url } = await t.startConsoleNode({ 'Maximum Top': 9000, 'Maximum Left': 24000 }, home);
  const page = await t.openConsole(url, viewport);

  // The window lies inside the browser's window, and each of its buttons can be scrolled
  // to and then lies inside both.
  const inside = (b, outer) => b.x >= outer.x - 1 && b.y >= outer.y - 1 &&
    b.x + b.width <= outer.x + outer.width + 1 && b.y + b.height <= outer.y + outer.height + 1;
  // The windows stand still: their places the same over a tenth of a second (a window is
  // placed, and others step aside, as the page lays it out).
  const places = () => page.evaluate(() => [...document.querySelectorAll('.window')]
    .map((w) => { const r = w.getBoundingClientRect(); return `${w.dataset.form} ${r.x} ${r.y} ${r.width} ${r.height}`; })
    .join('|'));
  // Windows that keep moving fail here, named, rather than at ctest's time limit.
  const settled = async () => {
    let before = await places();
    await waitFor('the windows to stand still', async () => {
      await pause(100);
      const now = await places();
      const still = now === before;
      before = now;
      return still;
    });
  };
  const fits = async (form, { buttonsInView = false } = {}) => {
    const win = t.window(form);
    await win.waitFor();
    await settled();
    const screen = { x: 0, y: 0, ...viewport };
    const placed = await win.boundingBox();
    check(inside(placed, screen), `${form} opens inside the browser's window (${JSON.stringify(placed)})`);
    // A window the page's controls leave room for opens whole, its buttons in view before
    // anything is scrolled (one squeezed between controls scrolls instead).
    if (buttonsInView) {
      const unseen = await win.evaluate((w) => {
        const client = w.querySelector(':scope > .client').getBoundingClientRect();
        return [...w.querySelectorAll('button.ctl')].filter((b) => b.offsetParent !== null).filter((b) => {
          const at = b.getBoundingClientRect();
          return at.bottom > Math.min(client.bottom, innerHeight) + 1 || at.right > Math.min(client.right, innerWidth) + 1;
        }).map((b) => `"${b.textContent}"`);
      });
      check(unseen.length === 0, `${form} opens with every button in view (${unseen.join(', ')})`);
    }
    // Each button scrolled to as a user would, then inside the window's client area and the
    // screen; all in the page at once.
    const outOfReach = await win.evaluate((w, screen) => {
      const client = w.querySelector(':scope > .client');
      const within = (b, o) => b.left >= o.left - 1 && b.top >= o.top - 1 && b.right <= o.right + 1 && b.bottom <= o.bottom + 1;
      const view = { left: 0, top: 0, right: screen.width, bottom: screen.height };
      const out = [];
      for (const button of client.querySelectorAll('button.ctl')) {
        if (button.offsetParent === null || getComputedStyle(button).visibility === 'hidden') continue;
        button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const at = button.getBoundingClientRect();
        if (!within(at, view) || !within(at, client.getBoundingClientRect())) {
          out.push(`"${button.textContent}" at ${JSON.stringify(at)}`);
        }
      }
      return out;
    }, viewport);
    check(outOfReach.length === 0, `every button of ${form} is within reach (${outOfReach.join(', ')})`);
  };
  const close = async (form) => {
    await t.window(form).locator('.titlebar .close').click();
    await t.window(form).waitFor({ state: 'detached' });
  };
  const tab = async (strip, index) => {
    const caption = control(strip).locator(':scope > .tabs > .tab').nth(index);
    await caption.click();
    await waitFor(`tab ${index} of ${strip}`, () => caption.evaluate((el) => el.classList.contains('selected')));
  };

  // Every page of the main window, as the tabs that show it.
  const pages = [
    ['Sysop', [['SSTab1', 0]]],
    ...['Streams', 'Who', 'Configuration', 'PC9x'].map((name, i) => [`Users ${name}`, [['SSTab1', 1], ['SSTab3', i]]]),
    ['Mail', [['SSTab1', 2]]],
    ...['Country', 'State', 'Bands/Settings', 'Spots'].map((name, i) => [`User Settings ${name}`, [['SSTab1', 3], ['SSTab2', i]]]),
  ];
  const showPage = async (steps) => {
    for (const [strip, index] of steps) await tab(strip, index);
    await settled();
  };
  // The controls the sysop works with on the page that shows: on the main window and on the
  // windows the page shows as its own (the PC9x page, the user editor). The lists and text
  // panes that fill a page are not among them: no window could open clear of those.
  const pageWindows = ['frmCluster', 'frmPc9x', 'frmUserSettings'];
  const controlsUnder = () => page.evaluate((pageWindows) => {
    const found = [];
    for (const w of document.querySelectorAll('.window')) {
      if (!pageWindows.includes(w.dataset.form)) continue;
      for (const el of w.querySelectorAll('.client button.ctl, .client .ctl.OptionButton, .client .ctl.CheckBox, .client .ctl.TextBox, .client .ctl.ComboBox')) {
        if (el.offsetParent === null) continue;
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight) {
          found.push({ key: `${w.dataset.form}/${el.dataset.key}`, x: r.left, y: r.top, width: r.width, height: r.height });
        }
      }
    }
    return found;
  }, pageWindows);
  const covers = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const coversNone = async (form, name) => {
    const placed = await t.window(form).boundingBox();
    const covered = (await controlsUnder()).filter((c) => covers(placed, c)).map((c) => c.key);
    check(covered.length === 0, `${form} over the ${name} page covers none of its controls (${covered.join(' ')})`);
    // Each window over the busiest page, to be looked at.
    if (name === 'User Settings Bands/Settings') await t.screenshot(`windows-fit-${form}-over-${name.replace(/\W+/g, '-')}.png`, {});
  };

  // Over each page every window of the menu opens clear of the page's controls, the first
  // time and again from the place it was closed at, or shrinks and scrolls to stay clear.
  // The Max Spots window, taller than most, opens whole below the tab captions where the
  // page leaves it room (the option columns of the first three User Settings pages do not).
  // The two parts share the pages so as to take about as long.
  const menuPages = part === 'menu' ? pages.slice(0, 7) : part === 'others' ? pages.slice(7) : pages;
  const crowded = ['User Settings Country', 'User Settings State', 'User Settings Bands/Settings'];
  for (const [name, steps] of menuPages) {
    await showPage(steps);
    for (const [items, form] of configurationDialogs) {
      await t.menu('Configuration', ...items);
      await fits(form, { buttonsInView: form === 'frmMax' && !crowded.includes(name) });
      await coversNone(form, name);
      await close(form);
    }
  }
  if (part === 'menu') return;

  await tab('SSTab1', 0);
  for (const [items, form] of configurationDialogs) {
    await t.menu('Configuration', ...items);
    await fits(form);
    if (form !== 'frmSetup') await close(form);
  }
  // The PC9x views saved: the page grows with its panes.
  await t.control('frmSetup', 'cmdDisplay').click();
  await pause(300);
  await close('frmSetup');
  await tab('SSTab1', 1);
  await tab('SSTab3', 3);
  await fits('frmPc9x');
  await tab('SSTab1', 3);
  await fits('frmUserSettings');
  // On the Spots page the user editor, the page's own window, leaves the spot panes whole.
  await tab('SSTab2', 3);
  await settled();
  const editor = await t.window('frmUserSettings').boundingBox();
  const panes = [];
  for (const k of [1, 2, 3]) panes.push(await control(`Rtb(${k})`).boundingBox());
  const coveredPanes = panes.map((p, i) => (p && covers(editor, p) ? `Rtb(${i + 1})` : '')).filter(Boolean);
  check(panes.every(Boolean) && coveredPanes.length === 0,
        `the user editor covers none of the Spots page's panes (${coveredPanes.join(' ')})`);
  await t.screenshot('windows-fit-spots-1280.png', {});

  // The reader, opened from the Mail tab, leaves the tab captions of every page in view.
  await tab('SSTab1', 2);
  const rows = control('lstDir').locator('.row');
  await waitFor('the message listed', async () => (await rows.count()) === 2);
  await rows.nth(1).click();
  await fits('frmMailRx');
  await control('cmdDir(2)').click();
  await fits('frmMailTx');
  const reader = await t.window('frmMailRx').boundingBox();
  const composer = await t.window('frmMailTx').boundingBox();
  check(reader.x !== composer.x || reader.y !== composer.y, 'the composer does not open exactly over the reader');
  const shared = Math.min(reader.x + reader.width, composer.x + composer.width) - Math.max(reader.x, composer.x);
  check(shared <= reader.width / 2, `the composer leaves most of the message in view (${shared} px of ${reader.width} covered)`);
  await close('frmMailTx');
  await close('frmMailRx');
  // The windows a page's buttons open, each alone, stay clear of the controls of every page
  // shown under them.
  const pageButtonWindows = [
    ['frmMailRx', [['SSTab1', 2]], () => rows.nth(1).click()],
    ['frmMailTx', [['SSTab1', 2]], () => control('cmdDir(2)').click()],
    ['frmUpdate', [['SSTab1', 0]], () => control('cmdUpdate').click()],
  ];
  for (const [form, from, open] of pageButtonWindows) {
    await showPage(from);
    await open();
    await fits(form);
    for (const [name, steps] of pages) {
      await showPage(steps);
      await coversNone(form, name);
    }
    await close(form);
  }
  await tab('SSTab1', 1);
  const users = await control('SSTab3').locator(':scope > .tabs').boundingBox();
  check(reader.y >= users.y + users.height, "the reader leaves the Users page's own tab captions in view");
  await t.screenshot('windows-fit-1280.png', {});
});
