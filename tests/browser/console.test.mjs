// The web console in headless Chromium: the node starts, the page opens with the token and
// shows the monitor, the Passwords dialog opens below the menu and the tab captions, takes a
// call typed over a selection (also one made at once after fast typing), adds a sysop and
// saves, and the Sysop list file changes.
// Without the token the page gets nothing but the words why, also on a reload with a stale
// token.
//
//   node console.test.mjs <folder of qzconsolenode> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, waitFor } from './harness.mjs';

const t = await browserTest('console', ['qzconsolenode']);

await t.run(async () => {
  const { home, url, consolePort: port, output: node } = await t.startConsoleNode();
  const sysopFile = join(home, 'data', 'cfg', 'Sysop.cfg');
  check(url.startsWith(`http://127.0.0.1:${port}/?token=`), 'the node prints the ready URL with its token');
  const base = `http://127.0.0.1:${port}`;

  let page = await t.openBrowser();
  const browser = t.browser;

  // Without the token: neither the page nor its files nor the socket; only the words why.
  const refused = /^The node's console token has changed, or this address carries none: open the console's address with the new token/;
  for (const [path, what] of [['/', 'the page'], ['/console.js', 'the script'],
                              [`/?token=${'0'.repeat(64)}`, 'a wrong token']]) {
    const answer = await browser.request.get(base + path);
    const text = await answer.text();
    check(answer.status() === 403 && refused.test(text) && !text.includes('<script'),
          `without the token ${what} gets only the words why`);
  }
  // A reload with a stale cookie (the token changed) shows the sysop why, not a bare 403.
  await browser.addCookies([{ name: `qz_console_token_${port}`, value: 'b'.repeat(64), url: base }]);
  const navigation = await page.goto(`${base}/`);
  check(navigation.status() === 403 && refused.test(await page.locator('body').innerText()),
        'a reload with a stale token shows the browser that the token has changed');
  await browser.clearCookies();
  await page.close();
  page = t.page = await browser.newPage();
  const socketOpened = await page.evaluate((u) => new Promise((resolve) => {
    const ws = new WebSocket(u);
    ws.onopen = () => resolve(true);
    ws.onerror = () => resolve(false);
  }), `ws://127.0.0.1:${port}/ws`);
  check(!socketOpened, 'without the token the socket is refused');

  // With the token: the console, its monitor and the Passwords dialog.
  const opened = await page.goto(url);
  check(opened.status() === 200, 'with the token the page opens');
  const monitor = page.locator('.window[data-form="frmCluster"] [data-key="Rtb(0)"]');
  await monitor.waitFor();
  // The pane shows "*** READY ***", or whatever the node has written into it since (the
  // node copies its monitor to standard output).
  const shown = await waitFor('the monitor text', async () => {
    const text = await monitor.textContent();
    if (text.includes('*** READY ***')) return '*** READY ***';
    const lines = text.split('\r\n').map((l) => l.trimEnd()).filter((l) => l.trim());
    const last = lines[lines.length - 1];
    return last && node.text.includes(last) ? last : null;
  });
  check(true, `the monitor shows the node's monitor text: ${shown.trim()}`);

  await t.menu('Configuration', 'Sysop/Passwords');
  const dialog = page.locator('.window[data-form="frmSysop"]');
  await dialog.waitFor();
  check((await dialog.locator('.titlebar .caption').textContent()) === 'Passwords', 'the Passwords dialog opens');

  // Opened with no position of its own, it leaves the menu bar and the tab captions in view:
  // the menu can still be used, and no drag takes its title bar up over the menu.
  const main = t.window('frmCluster');
  const menuBar = await main.locator('.menubar').boundingBox();
  const captions = await main.locator('[data-key="SSTab1"] > .tabs').boundingBox();
  const placed = await dialog.boundingBox();
  check(placed.y >= captions.y + captions.height && placed.y >= menuBar.y + menuBar.height,
        'a dialog without a saved position opens below the menu bar and the tab captions');
  const help = main.locator('.menubar > .menu > span', { hasText: /^Help$/ });
  const spot = await help.boundingBox();
  check(await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y).closest('.menubar'),
                            [spot.x + spot.width / 2, spot.y + spot.height / 2]),
        'nothing covers the menu');
  await t.menu('Help', 'About');
  const about = page.locator('.question');
  await about.waitFor();
  await about.locator('button', { hasText: 'OK' }).click();
  await about.waitFor({ state: 'detached' });
  check(true, 'the menu opens About with the dialog open');
  const bar = await dialog.locator('.titlebar .caption').boundingBox();
  await page.mouse.move(bar.x + 20, bar.y + 5);
  await page.mouse.down();
  await page.mouse.move(bar.x + 20, 0, { steps: 5 });
  await page.mouse.up();
  check((await dialog.boundingBox()).y >= menuBar.y + menuBar.height, 'a dragged title bar stays below the menu');

  // Wider, as a sysop would make it: a row is wider than the window's first size.
  const grip = await dialog.locator('.resizer').boundingBox();
  await page.mouse.move(grip.x + 6, grip.y + 6);
  await page.mouse.down();
  await page.mouse.move(grip.x + 160, grip.y + 60, { steps: 5 });
  await page.mouse.up();
  await waitFor('the wider dialog', async () => (await dialog.locator('[data-key="chkAdd"]').isVisible()) &&
    (await dialog.boundingBox()).width > 400);

  const before = existsSync(sysopFile) ? readFileSync(sysopFile, 'latin1') : '';
  await dialog.locator('[data-key="txtAddCall"]').click();
  await page.keyboard.type('k1abc');
  const callBox = dialog.locator('[data-key="txtAddCall"]');
  await waitFor('the call in capitals', async () => (await callBox.inputValue()) === 'K1ABC');
  check(true, 'a typed call shows in capitals');
  // What is selected is replaced by what is typed: all of it after Ctrl+A, part of it after
  // a selection made with Shift.
  await page.keyboard.press('Control+A');
  await page.keyboard.type('vk2k1t');
  await waitFor('the call replaced', async () => (await callBox.inputValue()) === 'VK2K1T');
  check(true, 'Ctrl+A then typing replaces the text');
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.type('k1');
  await waitFor('the selected part replaced', async () => (await callBox.inputValue()) === 'K1K1T');
  check(true, 'a selection made with Shift is replaced by what is typed');
  // Ctrl+A straight after fast typing, before the node's answer to the keys has come back:
  // the selection still takes every key typed before it.
  for (let run = 0; run < 6; ++run) {
    await page.keyboard.press('Control+A');
    await page.keyboard.type('zz9zz');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('dl9bad');
    await waitFor('the fast typing replaced', async () => (await callBox.inputValue()) === 'DL9BAD', 5000)
      .catch(async () => { throw new Error(`run ${run}: "${await callBox.inputValue()}"`); });
  }
  check(true, 'Ctrl+A at once after fast typing replaces all of it, six times of six');
  // Backspace right after fast typing takes the last key, not the keys still on their way.
  await page.keyboard.type('x12');
  await page.keyboard.press('Backspace');
  await waitFor('the last key taken back', async () => (await callBox.inputValue()) === 'DL9BADX1', 5000)
    .catch(async () => { throw new Error(`"${await callBox.inputValue()}"`); });
  check(true, 'Backspace at once after fast typing takes back the last key only');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('k1abc');
  await waitFor('the call again', async () => (await callBox.inputValue()) === 'K1ABC');
  await dialog.locator('[data-key="txtAddIpAdd"]').click();
  await page.keyboard.type('s3cret');
  await waitFor('the password', async () => (await dialog.locator('[data-key="txtAddIpAdd"]').inputValue()) === 's3cret');
  await dialog.locator('[data-key="chkAdd"]').click();
  await dialog.locator('[data-key="cmdSysop(2)"]').click();
  await waitFor('the new row', async () => (await dialog.locator('[data-key="txtCall(1)"]').count()) === 1 &&
    (await dialog.locator('[data-key="txtCall(1)"]').inputValue()) === 'K1ABC');
  check(true, 'Add shows the new sysop row');
  await dialog.locator('[data-key="cmdSysop(0)"]').click();

  const after = await waitFor('the Sysop list file', () => {
    const text = existsSync(sysopFile) ? readFileSync(sysopFile, 'latin1') : '';
    return text !== before && /\r\nK1ABC \$argon2id\$\S+ 1(\r\n|$)/.test(text) ? text : null;
  });
  check(!after.includes('s3cret'), 'the Sysop list file holds the new sysop with a hashed password');
  check((await dialog.locator('[data-key="txtPassword(1)"]').inputValue()) === '', 'the dialog shows no stored password');

  await t.screenshot('console.png');
});
