import { browserTest, check, pause, waitFor } from './harness.mjs';
const t = await browserTest('scratch', ['qzfront', 'qzcluster']);
await t.run(async () => {
  const site = await t.startSite(); const url = site.url;
  const page = await t.openConsole(url, { width: 1280, height: 800 });
  const tab = (index) => page.locator('.window[data-form="frmCluster"] [data-key="SSTab1"]').locator(':scope > .tabs > .tab').nth(index);
  for (const n of [2, 3, 4, 1]) {
    await tab(n).click();
    await waitFor('tab', () => tab(n).evaluate((el) => el.classList.contains('selected')));
    await pause(500);
    await page.reload();
    await pause(3000);
    let s = '';
    for (let i = 0; i < 5; ++i) s += (await tab(i).evaluate((el) => el.className.includes('selected') ? '*' : '-'));
    console.log(n, s);
  }
  const other = await t.browser.newPage();
  await other.setViewportSize({ width: 1920, height: 1080 });
  await other.goto(url);
  await pause(3000);
  const tab2 = (index) => other.locator('.window[data-form="frmCluster"] [data-key="SSTab1"]').locator(':scope > .tabs > .tab').nth(index);
  let s = '';
  for (let i = 0; i < 5; ++i) s += (await tab2(i).evaluate((el) => el.className.includes('selected') ? '*' : '-'));
  console.log('new page', s);
});
