// Two consoles of different sizes on one node, in headless Chromium: each is laid out for
// its own browser window, whichever was opened or used last, and the larger one moves no
// window of the smaller off its screen.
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
});
