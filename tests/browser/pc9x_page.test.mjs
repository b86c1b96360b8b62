// The PC9x page and the user editor in headless Chromium, with two real nodes and their
// front ends: node A links to node B (Kick in Outgoing Connections), and A's Users tab,
// PC9x page, shows B in the node time table and the summary line of the network's users
// and nodes, each count and button inside its frame and the refresh time with its label;
// Save in PC9x Display Setup fills the panes at once, from the top and without
// empty padding, with no negative count and totals that count the local ones; Clear
// empties the Links pane and its count. On A's User Settings tab a user is loaded, his
// width changed and told, and the new width is in his settings file. A screenshot of each
// page.
//
//   node pc9x_page.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, pause, peerSettings, waitFor } from './harness.mjs';

const t = await browserTest('pc9x-page', ['qzfront', 'qzcluster']);
const control = (key) => t.control('frmCluster', key);
const pc9x = (key) => t.control('frmPc9x', key);
const editor = (key) => t.control('frmUserSettings', key);

await t.run(async () => {
  // B takes a node link only from a node it has an Outgoing entry for: A's, not dialled.
  const b = await t.startSite({ call: 'GB7BBB', settings: peerSettings('GB7AAA') });
  // A dials B; its first PC9x pane shows the node time table.
  const a = await t.startSite({ call: 'GB7AAA', settings: {
    ...peerSettings('GB7BBB', { port: b.telnetPort, active: true }), 'PC9x Data': '0,2,1,3,8,10' } });
  await t.login(b, 'DL1XYZ');
  await t.login(a, 'G4ABC');
  const page = await t.openConsole(a.url, { width: 1600, height: 1000 });

  await t.menu('Configuration', 'Nodes Setup', 'Outgoing Connections');
  const kick = t.control('frmConnections', 'cmdKick(1)');
  await kick.waitFor();
  await kick.click();
  const callBox = t.control('frmConnections', 'txtCall(1)');
  await waitFor('the link to B', async () =>
    (await callBox.evaluate((el) => getComputedStyle(el).backgroundColor)) === 'rgb(0, 255, 255)', 60000);
  await t.window('frmConnections').locator('.titlebar .close').click();

  // Users, then its PC9x page: the page's window with the grid, the time table and the summary.
  await control('SSTab1').locator('.tab').nth(1).click();
  await control('SSTab3').locator('.tab', { hasText: 'PC9x' }).click();
  await t.window('frmPc9x').waitFor();
  await waitFor('B in the node time table', async () => (await pc9x('Rtb(4)').textContent()).includes('GB7BBB'), 30000);
  check(true, 'the PC9x page shows the peer in the node time table');
  const summary = await waitFor('the summary line', async () =>
    (await pc9x('lblPc9xTotals').textContent()).match(/^Users Local {2}(\d+) {2}Total {2}(\d+) {2}Nodes (\d+)$/));
  check(Number(summary[1]) >= 1 && Number(summary[3]) >= 1,
        `the summary counts the local user and the peer: "${summary[0]}"`);
  check(/^\d+ $/.test(await pc9x('lblPc9x(0)').textContent()), 'the count grid keeps its numbers beside it');
  const grid = await t.window('frmPc9x').boundingBox();
  const strip = await control('SSTab3').locator('.tab').first().boundingBox();
  check(grid.y > strip.y + strip.height, 'the page\'s window leaves the tab captions in view');
  // The Clear button stands inside its frame, clear of the border, and the time box has its
  // words beside it.
  const connections = await pc9x('Frame8').boundingBox();
  const clear = await pc9x('Command6').boundingBox();
  check(clear.y + clear.height <= connections.y + connections.height - 4,
        `Clear stands clear of the Connections frame's bottom border (${clear.y + clear.height} <= ${connections.y + connections.height - 4})`);
  const timeBox = await pc9x('Text5').boundingBox();
  const timeLabel = await pc9x('lblText5').boundingBox();
  check(/^\d+$/.test(await pc9x('Text5').inputValue()) && /0000Z/.test(await pc9x('lblText5').textContent()) &&
        timeLabel.x >= timeBox.x + timeBox.width && Math.abs(timeLabel.y + timeLabel.height / 2 - (timeBox.y + timeBox.height / 2)) < 6,
        `the refresh time has its label beside it: "${await pc9x('lblText5').textContent()}"`);
  const clipped = await t.clippedCaptions('frmPc9x');
  check(clipped.length === 0, `every caption of the PC9x window fits: ${JSON.stringify(clipped)}`);
  await t.screenshot('pc9x-page.png', {});

  // PC9x Display Setup: the last pane becomes the Local User List; Save fills the panes at
  // once from the tables as they stand, without waiting for a log-in.
  await t.menu('Configuration', 'PC9x Display');
  const setup = (key) => t.control('frmSetup', key);
  await setup('opt1(89)').click();
  await waitFor('Local User List chosen', () => setup('opt1(89)').locator('input').isChecked());
  await setup('cmdDisplay').click();
  await waitFor('the local users pane', async () => (await pc9x('Rtb(8)').textContent()).includes('G4ABC'), 3000);
  // The pane and its caption may come in pushes a moment apart.
  await waitFor('Save to fill the new pane\'s caption at once',
                async () => (await pc9x('lbl9x(4)').textContent()) === ' Users 1 + Stream', 3000);
  const nodesUsers = await pc9x('lbl9x(1)').textContent();
  check(/^Nodes [1-9]\d* Users [1-9]\d*$/.test(nodesUsers), `Nodes + Users counts this node and its user: "${nodesUsers}"`);
  check(!(await pc9x('Rtb(7)').textContent()).includes('Array'), 'the Full User List pane shows its table');
  // The panes show their tables from the top, without the tables' spare slots as empty lines.
  for (const key of ['Rtb(6)', 'Rtb(7)']) {
    const [text, scrolled] = await pc9x(key).evaluate((el) => [el.textContent, el.scrollTop]);
    check(text.trim() !== '' && !/(\r?\n\s*){3,}$/.test(text) && scrolled === 0,
          `the ${key === 'Rtb(6)' ? 'Links' : 'Full User List'} pane shows its text from the top with no empty lines under it`);
  }
  // No count is negative, and each total counts the local ones.
  const counts = [];
  for (let i = 0; i < 9; ++i) counts.push(await pc9x(`lblPc9x(${i})`).textContent());
  check(counts.every((text) => /^\d+ $/.test(text)), `the count grid holds no negative count: ${JSON.stringify(counts)}`);
  const count = counts.map(Number);
  check(count[6] >= count[0] && count[7] >= count[1] && count[8] === count[2] + count[5],
        'the grid\'s totals count the local nodes and users');
  const usersTab = await control('SSTab1').locator(':scope > .tabs > .tab').nth(1).textContent();
  const caption = usersTab.match(/^Users (\d+)\/(\d+) {2}Nodes (\d+)\/(\d+)$/);
  check(caption && Number(caption[1]) <= Number(caption[2]) && Number(caption[3]) <= Number(caption[4]),
        `the Users tab's totals count the local users and nodes: "${usersTab}"`);
  await t.window('frmSetup').locator('.titlebar .close').click();

  // Clear, on the main window's PC9x page, leaves the tables with this node alone: the
  // Links pane loses B's routes and counts none.
  const links = await waitFor('the routes to B', async () => {
    const text = await pc9x('lbl9x(2)').textContent();
    return /^ Connections [1-9]\d*$/.test(text) && text;
  }, 30000);
  await pc9x('Command6').click();
  await waitFor('the Links pane emptied', async () =>
    (await pc9x('lbl9x(2)').textContent()) === ' Connections 0' && !(await pc9x('Rtb(6)').textContent()).includes('GB7'));
  check(true, `Clear empties the Links pane, which counted "${links}"`);
  check(!(await pc9x('Rtb(7)').textContent()).includes('GB7BBB'), 'Clear leaves the full user list with this node alone');
  await t.screenshot('pc9x-cleared.png', {});

  // User Settings: load G4ABC, change his width, Tell Cluster.
  await control('SSTab1').locator('.tab', { hasText: 'User Settings' }).click();
  await t.window('frmUserSettings').waitFor();
  await editor('txtClone(2)').click();
  await page.keyboard.type('G4ABC');
  await editor('cmdClone(2)').click();
  await waitFor('the user loaded', async () => (await editor('txtClone(1)').inputValue()) === 'G4ABC');
  // Typed once the node has the focus in the Width box (a redraw made before that would
  // put the caret back where the node had it).
  const width = editor('txtWidth');
  await width.click();
  await waitFor('the caret in the Width box', async () => {
    await pause(300);
    return width.evaluate((el) => document.activeElement === el);
  });
  await page.keyboard.press('End');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('Backspace');
  await page.keyboard.type('100');
  await waitFor('the width typed', async () => (await width.inputValue()) === '100');
  await editor('cmdTell(2)').click();
  const userFile = join(a.home, 'data', 'user', 'G4ABC.dat');
  await waitFor('the width in the user file', () =>
    existsSync(userFile) && /WIDTH\^0\^100\r\n/.test(readFileSync(userFile, 'latin1')));
  check(true, 'Tell Cluster stores the new width in the user file');
  check((await editor('lblRefused').textContent()) === '', 'nothing was refused');
  await t.screenshot('user-editor.png', {});
});
