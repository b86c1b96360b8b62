// The link dialogs in headless Chromium, with two real nodes and their front ends: at node A
// the sysop adds node B in the Nodes window and in Outgoing Connections, Saves, and Kicks the
// new row; A dials B, the link comes up, and the row's call turns cyan. B lists A among its
// linked nodes. Screenshots of both windows.
//
//   node node_dialogs.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, peerSettings, waitFor } from './harness.mjs';

const t = await browserTest('node-dialogs', ['qzfront', 'qzcluster']);

await t.run(async () => {
  // B is dialled: it knows A's call as a node of our kind, and the address A comes from (an
  // entry it does not dial itself).
  const b = await t.startSite({ call: 'GB7BBB', settings: peerSettings('GB7AAA') });
  const a = await t.startSite({ call: 'GB7AAA' });
  const page = await t.openConsole(a.url);

  // The Nodes window: B's call with the QZC type.
  await t.menu('Configuration', 'Nodes Setup', 'Nodes');
  const nodes = t.window('frmNodes');
  await nodes.waitFor();
  const inNodes = (key) => t.control('frmNodes', key);
  await inNodes('txtCall').click();
  await page.keyboard.type('gb7bbb');
  await waitFor('the call in capitals', async () => (await inNodes('txtCall').inputValue()) === 'GB7BBB');
  await inNodes('chktype(0)').click();
  await inNodes('cmdNodes(0)').click();
  await waitFor('the new node row', async () => /^GB7BBB\s+QZC$/.test(await inNodes('lblNode(1)').textContent()));
  check(true, 'Add lists the node with its type');
  await inNodes('cmdNodes(1)').click();
  const config = join(a.home, 'cluster.cfg');
  await waitFor('the node table in cluster.cfg', () => /Node Call\^GB7BBB/.test(readFileSync(config, 'latin1')));
  check(true, 'Save writes the node table');
  await t.screenshot('nodes-dialog.png');
  await inNodes('cmdNodes(2)').click();

  // Outgoing Connections: B's address and telnet port, active; Save, then Kick.
  await t.menu('Configuration', 'Nodes Setup', 'Outgoing Connections');
  const connections = t.window('frmConnections');
  await connections.waitFor();
  const inConnections = (key) => t.control('frmConnections', key);
  for (const [key, text] of [['txtAddCall', 'GB7BBB'], ['txtAddIP', '127.0.0.1'], ['txtAddPort', String(b.telnetPort)]]) {
    await inConnections(key).click();
    await page.keyboard.type(text);
    await waitFor(`the ${key} box`, async () => (await inConnections(key).inputValue()) === text);
  }
  await inConnections('chkAddActive').click();
  await waitFor('the Active tick', async () => inConnections('chkAddActive').locator('input').isChecked());
  await inConnections('cmdCluster(2)').click();
  await waitFor('the new row', async () => (await inConnections('txtCall(1)').count()) === 1);
  await inConnections('cmdCluster(0)').click();
  await waitFor('the saved row with its Kick button', async () => (await inConnections('cmdKick(1)').count()) === 1);
  check((await inConnections('txtIP(1)').inputValue()) === '127.0.0.1' &&
        (await inConnections('txtPort(1)').inputValue()) === String(b.telnetPort), 'Save keeps the row');

  const background = () => inConnections('txtCall(1)').evaluate((el) => getComputedStyle(el).backgroundColor);
  check((await background()) !== 'rgb(0, 255, 255)', 'the row is not cyan before the link');
  await inConnections('cmdKick(1)').click();
  await waitFor('the row to turn cyan', async () => (await background()) === 'rgb(0, 255, 255)', 60000);
  check(true, 'Kick links the node and its row turns cyan');
  await t.screenshot('connections-dialog.png');

  // B sees A as a linked node.
  const user = await t.login(b, 'DL1XYZ');
  user.send('sh/c/nodes');
  await user.expect('GB7AAA');
  check(true, 'the other node lists this one among its links');
});
