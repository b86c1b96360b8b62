// The consoles of two nodes on one machine, side by side in one browser: each keeps its own
// cookie, so each finds its node again after that node restarts, whichever was opened last,
// and a reload of either page still opens it without the token in the address.
//
//   node two_nodes.test.mjs <folder of qzconsolenode> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { browserTest, check, freePort, waitFor } from './harness.mjs';

const t = await browserTest('two-nodes', ['qzconsolenode']);

await t.run(async () => {
  const nodes = [];
  for (const call of ['QZ1AAA', 'QZ1BBB']) {
    const home = t.home();
    const settings = { 'Cluster Call': call, 'Console Port': await freePort(), 'Winsock Port': await freePort(),
                       'Auto Start': 0 };
    const { output, url } = await t.startNode('qzconsolenode', home, settings, call);
    nodes.push({ call, home, settings, output, url });
  }
  const first = await t.openConsole(nodes[0].url);
  const second = await t.browser.newPage();
  t.watchPage(second);
  check((await second.goto(nodes[1].url)).status() === 200, 'the second node\'s console opens in the same browser');
  const pages = [first, second];
  const caption = (page) => page.locator('.window[data-form="frmCluster"] .caption').first().textContent();
  for (const [i, page] of pages.entries()) {
    await waitFor(`the console of ${nodes[i].call}`, async () => (await caption(page)).includes(nodes[i].call));
  }

  // Each node restarts in turn: its page, opened with the token in its address long before,
  // finds it again; the other page stays with its own node.
  for (const [i, node] of nodes.entries()) {
    await t.kill(node.output);
    await pages[i].locator('.away').waitFor();
    node.output = (await t.startNode('qzconsolenode', node.home, node.settings, `${node.call} again`)).output;
    await pages[i].locator('.away').waitFor({ state: 'detached', timeout: 60000 });
    check(true, `the console of ${node.call} is back after its node restarted`);
    const other = 1 - i;
    check(await pages[other].locator('.away').count() === 0, `the console of ${nodes[other].call} stayed with its node`);
  }

  // A reload asks for the page without the token: each page's own cookie opens it.
  for (const [i, page] of pages.entries()) {
    check(!page.url().includes('token='), `the address of ${nodes[i].call}'s console holds no token`);
    check((await page.reload()).status() === 200, `a reload opens the console of ${nodes[i].call}`);
    await waitFor(`the console of ${nodes[i].call} after the reload`,
                  async () => (await caption(page)).includes(nodes[i].call));
  }
});
