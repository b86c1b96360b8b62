// The list editor and the PC9x display setup in headless Chromium, with the real front end
// and node: a telnet user's spot reaches another user; the sysop adds that user's call under
// Configuration > Bad Guys > Bad Spotters and Saves; the list file holds the call, and the
// user's next spot reaches nobody else. Then the PC9x setup saves a new view. Screenshots of
// both windows.
//
//   node list_editor.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, pause, waitFor } from './harness.mjs';

const t = await browserTest('list-editor', ['qzfront', 'qzcluster']);
const fileText = (path) => { try { return readFileSync(path, 'latin1'); } catch { return ''; } };

await t.run(async () => {
  const site = await t.startSite();
  const page = await t.openConsole(site.url);
  const bad = await t.login(site, 'K1BAD');
  const watcher = await t.login(site, 'K2SEE');

  bad.send('DX 14025 K7AAA first spot');
  await watcher.expect('K7AAA');
  check(true, 'a spot of K1BAD reaches the other user');

  // The list editor on Bad Spotters: add the call, Save.
  await t.menu('Configuration', 'Bad Guys', 'Bad Spotters');
  const editor = t.window('frmAnnNok');
  await editor.waitFor();
  const inEditor = (key) => t.control('frmAnnNok', key);
  check((await editor.locator('.titlebar').first().textContent()).includes('Bad Spotters'), 'the editor opens on Bad Spotters');
  await inEditor('txtCall').click();
  await page.keyboard.type('k1bad');
  await waitFor('the call in capitals', async () => (await inEditor('txtCall').inputValue()) === 'K1BAD');
  await inEditor('cmdLockOuts(0)').click();
  await waitFor('the new row', async () => (await inEditor('lblItem(1)').textContent()) === 'K1BAD');
  check(true, 'Add lists the call');
  await inEditor('cmdLockOuts(1)').click();
  const listFile = join(site.home, 'data', 'cfg', 'SpotterNok.cfg');
  await waitFor('the call in the list file', () => /\[Items\]\r\nK1BAD\r\n/.test(fileText(listFile)));
  check(true, 'Save writes the call into data/cfg/SpotterNok.cfg');
  await waitFor('the reloaded row', async () => (await inEditor('lblItem(1)').textContent()) === 'K1BAD');
  check(true, 'the editor shows the saved list again');
  // The rows are laid out a moment after the load: the label beside its delete button.
  await waitFor('the row laid out', async () => {
    const [button, label] = [await inEditor('cmdDel(1)').boundingBox(), await inEditor('lblItem(1)').boundingBox()];
    return button && label && label.x >= button.x + button.width;
  });
  await t.screenshot('list-editor.png');

  // The call's next spot is refused; the other user's own spot still goes out.
  bad.send('DX 14026 K7BBB second spot');
  await pause(500);
  watcher.send('DX 14027 K7CCC third spot');
  await watcher.expect('K7CCC');
  await pause(1000);
  check(!watcher.received.includes('K7BBB'), "the bad spotter's next spot reaches nobody else");
  await inEditor('cmdLockOuts(2)').click();
  await editor.waitFor({ state: 'detached' });

  // The PC9x setup: pane 1 shows "Nodes + Users"; Save stores it.
  await t.menu('Configuration', 'PC9x Display');
  const setup = t.window('frmSetup');
  await setup.waitFor();
  const inSetup = (key) => t.control('frmSetup', key);
  await inSetup('opt1(1)').click();
  await waitFor('the tick', async () => inSetup('opt1(1)').locator('input').isChecked());
  await inSetup('cmdDisplay').click();
  const config = join(site.home, 'cluster.cfg');
  await waitFor('the views in cluster.cfg', () => /PC9x Data\^0,1,0,0,0,0,0,0,0,0,0,0\r\n/.test(fileText(config)));
  check(/PC9x Display Width\^ 4000 0000 0000 0000 0000\r\n/.test(fileText(config)), 'Save stores the views and widths');
  await t.screenshot('pc9x-setup.png');
});
