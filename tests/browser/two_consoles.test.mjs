// Two consoles of different sizes on one node, in headless Chromium: each is laid out for
// its own browser window, whichever was opened or used last, and the larger one moves no
// window of the smaller off its screen. In the smaller (1280x800) the User Settings window
// leaves the filter editor's buttons free, Tell Cluster takes a click, and no button's
// caption is cut or covered, in either console. Two sysops typing into the mail composer at
// once, each into a box of his own, each get what they typed where they typed it.
//
//   node two_consoles.test.mjs <folder of qzconsolenode> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { browserTest, check, pause, waitFor } from './harness.mjs';

const t = await browserTest('two-consoles', ['qzconsolenode']);

await t.run(async () => {
  const { url } = await t.startConsoleNode();
  const small = await t.openConsole(url, { width: 1280, height: 800 });
  const big = await t.browser.newPage();
  t.watchPage(big);
  await big.setViewportSize({ width: 1920, height: 1080 });
  const on = (page, form, key) => page.locator(`.window[data-form="${form}"]${key ? ` [data-key="${key}"]` : ''}`);
  const box = (page, form, key) => on(page, form, key).boundingBox();
  const tab = (page, index) => on(page, 'frmCluster', 'SSTab1').locator(':scope > .tabs > .tab').nth(index);

  await tab(small, 3).click();
  await on(small, 'frmUserSettings').waitFor();
  await pause(500);
  const settings = await box(small, 'frmUserSettings');
  const fitsSmall = async () => {
    const strip = await box(small, 'frmCluster', 'SSTab1');
    const editor = await box(small, 'frmUserSettings');
    return strip.x + strip.width <= 1280 && editor.x + editor.width <= 1280 && editor.y + editor.height <= 800;
  };
  check(await fitsSmall(), 'the small console shows its tabs and the User Settings window whole');

  check((await big.goto(url)).status() === 200, 'a second, larger console opens');
  await waitFor('the larger console laid out for its size', async () => (await box(big, 'frmCluster', 'SSTab1'))?.width > 1800);
  await pause(1000);
  check((await box(small, 'frmCluster', 'SSTab1')).width < 1280, 'the small console keeps its own layout');
  check(await fitsSmall(), 'the small console still shows its tabs and the User Settings window whole');
  check(JSON.stringify(await box(small, 'frmUserSettings')) === JSON.stringify(settings),
        'the User Settings window stays where it was in the small console');

  // The small console is used again: the larger keeps its layout too.
  await tab(small, 0).click();
  await waitFor('the Sysop tab', () => tab(small, 0).evaluate((el) => el.classList.contains('selected')));
  await pause(1000);
  check((await box(big, 'frmCluster', 'SSTab1')).width > 1800, 'the larger console keeps its own layout');
  check((await box(small, 'frmCluster', 'SSTab1')).width < 1280, 'the small console has its own layout');
  await t.screenshot('two-consoles-small.png', {});

  // The Country page of the filter editor under the User Settings window: its buttons take
  // clicks, and none of them is covered by the window.
  await tab(small, 3).click();
  await on(small, 'frmCluster', 'SSTab2').locator(':scope > .tabs > .tab').nth(0).click();
  const tell = on(small, 'frmCluster', 'cmdTell(2)');
  await waitFor('the no-user note', async () => (await on(small, 'frmCluster', 'lblFilterRefused(0)').textContent()) === 'No user loaded');
  await pause(500);
  const editorBox = await box(small, 'frmUserSettings');
  const covers = (b) => editorBox.x < b.x + b.width && b.x < editorBox.x + editorBox.width &&
    editorBox.y < b.y + b.height && b.y < editorBox.y + editorBox.height;
  for (const key of ['cmdCty(2)', 'cmdCty(3)', 'cmdAsk(0)', 'cmdTell(2)', 'optFilterBand(0)', 'optFilterBand(16)']) {
    check(!covers(await box(small, 'frmCluster', key)), `the User Settings window leaves ${key} in view`);
  }
  await tell.click({ timeout: 5000 });
  check(true, 'Tell Cluster takes a click at 1280x800');

  // Each caption whole, and no button over another of its window, on the Sysop page, the
  // filter editor's pages and the User Settings window.
  const captionsWhole = async (page, what) => {
    const found = await page.evaluate(() => {
      let count = 0;
      const problems = [];
      for (const win of document.querySelectorAll('.window')) {
        const boxes = [...win.querySelectorAll('button.ctl')]
          .filter((el) => el.offsetParent !== null)
          .map((el) => ({ text: el.textContent, cut: el.scrollWidth > el.clientWidth, r: el.getBoundingClientRect() }));
        count += boxes.length;
        problems.push(...boxes.filter((b) => b.cut).map((b) => `"${b.text}" is cut`));
        for (const a of boxes) {
          for (const b of boxes) {
            if (a !== b && a.r.left < b.r.left && b.r.left < a.r.right - 0.5 && a.r.top < b.r.bottom && b.r.top < a.r.bottom) {
              problems.push(`"${b.text}" covers "${a.text}"`);
            }
          }
        }
      }
      return { count, problems };
    });
    check(found.count > 0 && found.problems.length === 0, `${what}: ${found.count} captions whole ${found.problems.join('; ')}`);
  };
  await captionsWhole(small, 'Country page at 1280');
  await on(big, 'frmCluster', 'SSTab2').waitFor();
  await captionsWhole(big, 'Country page at 1920');
  await on(small, 'frmCluster', 'SSTab2').locator(':scope > .tabs > .tab').nth(2).click();
  await waitFor('the Bands/Settings page', () => on(small, 'frmCluster', 'cmdtelldxbm2').isVisible());
  await waitFor('the Bands/Settings page in the larger console', () => on(big, 'frmCluster', 'cmdtelldxbm2').isVisible());
  await pause(500);
  await captionsWhole(small, 'Bands/Settings page at 1280');
  await captionsWhole(big, 'Bands/Settings page at 1920');
  await tab(small, 0).click();
  await waitFor('the Sysop tab', () => on(small, 'frmCluster', 'cmdConnWinsock').isVisible());
  await waitFor('the Sysop tab in the larger console', () => on(big, 'frmCluster', 'cmdConnWinsock').isVisible());
  await pause(500);
  await captionsWhole(small, 'Sysop page at 1280');
  await captionsWhole(big, 'Sysop page at 1920');

  // Two sysops write in the mail composer at once: one the addressee, the other the subject.
  await tab(small, 2).click();
  await on(small, 'frmCluster', 'cmdDir(2)').click();
  await on(small, 'frmMailTx').waitFor();
  await on(big, 'frmMailTx').waitFor();
  await on(small, 'frmMailTx', 'txtMailInfo(0)').click();
  await on(big, 'frmMailTx', 'txtMailInfo(5)').click();
  await pause(300);
  await Promise.all([small.keyboard.type('abababab', { delay: 40 }), big.keyboard.type('xyxyxyxy', { delay: 40 })]);
  const value = (page, key) => on(page, 'frmMailTx', key).inputValue();
  await waitFor('both boxes written', async () =>
    (await value(small, 'txtMailInfo(0)')) === 'ABABABAB' && (await value(big, 'txtMailInfo(5)')) === 'xyxyxyxy', 10000)
    .catch(async (e) => {
      throw new Error(`${e.message}: To "${await value(small, 'txtMailInfo(0)')}", Subject "${await value(big, 'txtMailInfo(5)')}"`);
    });
  check(true, 'each sysop\'s keys land in the box he types in');
  check(await on(small, 'frmMailTx', 'txtMailInfo(0)').evaluate((el) => el === document.activeElement) &&
        await on(big, 'frmMailTx', 'txtMailInfo(5)').evaluate((el) => el === document.activeElement),
        'each console keeps its caret in its own box');
  await pause(500);
  check((await value(small, 'txtMailInfo(5)')) === 'xyxyxyxy' && (await value(big, 'txtMailInfo(0)')) === 'ABABABAB',
        'each console shows what the other typed');
  await t.screenshot('two-consoles-typing.png', {});
});
