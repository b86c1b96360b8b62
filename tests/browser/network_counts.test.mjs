// The counts of the network a sysop and a user are shown, with two real nodes and their
// front ends: node A linked to node B. The PC9x page's summary line, its count grid, the
// Users tab caption and a user's SH/USERS on A give the same local users, total users and
// nodes after a user logs in on B, after the PC9x page's Clear, and after A's node is
// killed and started again under its running front end, where the welcome of a user
// logging in counts as they do.
//
//   node network_counts.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { browserTest, check, peerSettings, waitFor } from './harness.mjs';

const t = await browserTest('network-counts', ['qzfront', 'qzcluster']);
const viewport = { width: 1280, height: 800 };

await t.run(async () => {
  // B takes a node link only from a node it has an Outgoing entry for: A's, not dialled.
  const b = await t.startSite({ call: 'GB7BBB', settings: peerSettings('GB7AAA') });
  const a = await t.startSite({ call: 'GB7AAA', settings: peerSettings('GB7BBB', { port: b.telnetPort, active: true }) });
  await t.login(b, 'DL1XYZ');
  const local = await t.login(a, 'G4ABC');

  const openUsersPage = async () => {
    await t.openConsole(a.url, viewport);
    await t.control('frmCluster', 'SSTab1').locator(':scope > .tabs > .tab').nth(1).click();
    await t.control('frmCluster', 'SSTab3').locator('.tab', { hasText: 'PC9x' }).click();
    await t.window('frmPc9x').waitFor();
  };
  await openUsersPage();
  await t.menu('Configuration', 'Nodes Setup', 'Outgoing Connections');
  await t.control('frmConnections', 'cmdKick(1)').click();
  const callBox = t.control('frmConnections', 'txtCall(1)');
  await waitFor('the link to B', async () =>
    (await callBox.evaluate((el) => getComputedStyle(el).backgroundColor)) === 'rgb(0, 255, 255)', 60000);
  await t.window('frmConnections').locator('.titlebar .close').click();

  // The calls a user's SH/USERS lists after the node's own.
  const showUsers = async (user) => {
    const from = user.received.length;
    user.send('sh/users');
    await waitFor('the SH/USERS listing', () => /Node {9}Callsigns\r\n\r\n[^]*\r\n\r\n/.test(user.received.slice(from)));
    const listing = user.received.slice(from).match(/Node {9}Callsigns\r\n\r\n([^]*?)\r\n\r\n/)[1];
    return listing.split(/\s+/).filter(Boolean).slice(1);
  };
  // Every count on A's console.
  const text = (form, key) => t.control(form, key).textContent();
  const consoleCounts = async () => {
    const summary = (await text('frmPc9x', 'lblPc9xTotals')).match(/^Users Local {2}(\d+) {2}Total {2}(\d+) {2}Nodes (\d+)$/);
    const caption = (await t.control('frmCluster', 'SSTab1').locator(':scope > .tabs > .tab').nth(1).textContent())
      .match(/^Users (\d+)\/(\d+) {2}Nodes (\d+)\/(\d+)$/);
    const grid = [];
    for (const i of [0, 1, 6, 7]) grid.push(Number(await text('frmPc9x', `lblPc9x(${i})`)));
    return {
      summary: summary && { local: +summary[1], total: +summary[2], nodes: +summary[3] },
      tab: caption && { local: +caption[1], total: +caption[2], nodes: +caption[4] },
      grid: { local: grid[1], nodes: grid[2], total: grid[3] },
    };
  };
  // The console's counts agree with each other and with the network as it stands, and
  // SH/USERS lists as many local users. The console is read until it does: a node tells its
  // links of its log-ins in batches, 30 s after the last one, and the console counts what a
  // link tells within a second. (SH/USERS is asked once: a user asking again and again is cut
  // off as a runaway.)
  const agree = async (when, user, expected) => {
    let shown;
    const same = (s) => s.summary && s.tab &&
      ['summary', 'tab', 'grid'].every((k) => ['local', 'total', 'nodes'].every((n) => s[k][n] === expected[n]));
    await waitFor(`the counts ${when}`, async () => same(shown = await consoleCounts()), 75000)
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(shown)}, expected ${JSON.stringify(expected)}`); });
    const users = await showUsers(user);
    check(users.length === expected.local,
          `${when}: local ${expected.local}, total ${expected.total}, nodes ${expected.nodes} in the summary, ` +
          `the grid, the Users tab, and SH/USERS lists ${users.join(' ')}`);
  };

  // B's user is named to A at link-up; one logging in on B afterwards is named as he comes.
  await agree('with the link up', local, { local: 1, total: 2, nodes: 2 });
  await t.login(b, 'DL2NEW');
  await agree('after a log-in on B', local, { local: 1, total: 3, nodes: 2 });
  await t.screenshot('network-counts-remote-login.png', {});

  // Clear forgets the rest of the network until it is named again.
  await t.control('frmPc9x', 'Command6').click();
  await agree('after a Clear', local, { local: 1, total: 1, nodes: 2 });
  await t.login(b, 'DL3AFT');
  await agree('after a log-in on B after the Clear', local, { local: 1, total: 2, nodes: 2 });

  // A's node killed and started again: the front end hands back its user and its link, and
  // A asks B, of its own kind, for its users again, all three of them.
  await t.restartNode(a);
  await openUsersPage();
  await agree('after a restart', local, { local: 1, total: 4, nodes: 2 });
  const welcomed = await t.login(a, 'G4NEW');
  check(welcomed.received.includes('Cluster: 1 nodes  2 Locals  5 Total users'),
        `the welcome after the restart counts as the console does: ${(welcomed.received.match(/Cluster:.*/) || [''])[0]}`);
  await agree('after a local log-in after the restart', local, { local: 2, total: 5, nodes: 2 });
  await t.screenshot('network-counts-restarted.png', {});
});
