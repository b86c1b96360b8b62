// The sysop's mail in headless Chromium, with the real front end and node: a telnet user
// writes to the node's call; the Mail tab lists it; a click opens it in the reader; Reply
// opens the composer filled in, and Send stores the answer, which the user reads with READ.
// The reader opens below the menu and the tab captions and leaves the menu usable; its
// Delete deletes the message it shows after new mail has changed the list. Screenshots of
// the Mail page, the reader and the composer.
//
//   node mail.test.mjs <folder of qzfront and qzcluster> <screenshot folder>
// Exit code 77 (skipped) when Chromium or playwright-core is not installed.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { browserTest, check, waitFor } from './harness.mjs';

const t = await browserTest('mail', ['qzfront', 'qzcluster']);

await t.run(async () => {
  const site = await t.startSite({ call: 'GB7AAA' });
  const page = await t.openConsole(site.url);

  const user = await t.login(site, 'G4ABC');
  user.send('SP GB7AAA');
  await user.expect('Enter Subject (30 characters max):');
  user.send('hello sysop');
  await user.expect('Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel');
  user.send('are you there?');
  user.send('see http://www.example.org/qsl');
  user.send('/EX');
  await user.expect('Message #1 accepted');

  // The Mail tab lists it under the column header.
  await t.control('frmCluster', 'SSTab1').locator('.tab', { hasText: /^Mail$/ }).click();
  await t.control('frmCluster', 'cmdDir(1)').waitFor();
  await waitFor('captions that fit', async () => (await t.clippedCaptions()).length === 0, 3000)
    .catch(async () => { throw new Error(`clipped: ${JSON.stringify(await t.clippedCaptions())}`); });
  check(true, 'every caption of the Mail tab fits its control');
  const rows = t.control('frmCluster', 'lstDir').locator('.row');
  await waitFor('the message in the directory', async () => (await rows.count()) === 2);
  check((await rows.nth(0).textContent()) === '  Msg   Size         To        From     Date     Time  Subject',
        'the directory has its column header');
  const row = await rows.nth(1).textContent();
  check(/^    1 p   \d+\s+GB7AAA\s+G4ABC \d\d-[A-Z][a-z]{2}-\d{4} \d{4}Z hello sysop$/.test(row),
        `the directory lists the user's message: "${row}"`);
  await waitFor('the Sysop Mail indicator', () => t.control('frmCluster', 'lblTick(6)').isVisible());
  check(true, 'unread mail to the node lights "Sysop Mail"');
  await t.screenshot('mail-pane.png');

  // A click opens it.
  await rows.nth(1).click();
  const reader = t.window('frmMailRx');
  await reader.waitFor();
  const inReader = (key) => t.control('frmMailRx', key);
  await waitFor('the subject in the reader', async () => (await inReader('txtMailInfo(5)').inputValue()) === ' hello sysop');
  check((await inReader('txtMailInfo(1)').inputValue()) === ' G4ABC', 'the reader shows the sender');
  await waitFor('the body', async () => (await inReader('rtbMailRx').textContent()).includes(' are you there?'));
  const link = inReader('rtbMailRx').locator('span', { hasText: 'http://www.example.org/qsl' });
  check((await link.evaluate((el) => getComputedStyle(el).color)) === 'rgb(0, 0, 255)', 'the link is marked blue');
  await t.screenshot('mail-reader.png');

  // Reply: the composer comes filled in; the answer is sent.
  await inReader('cmdMail(1)').click();
  const composer = t.window('frmMailTx');
  await composer.waitFor();
  const inComposer = (key) => t.control('frmMailTx', key);
  check((await inComposer('txtMailInfo(0)').inputValue()) === 'G4ABC', 'the reply goes to the sender');
  check((await inComposer('txtMailInfo(5)').inputValue()) === 'Re: hello sysop', 'the reply has "Re: "');
  await inComposer('txtMail').click();
  await page.keyboard.type('yes, I am here');
  await waitFor('the typed body', async () => (await inComposer('txtMail').inputValue()) === 'yes, I am here');
  await t.screenshot('mail-composer.png');
  await inComposer('cmdMail(2)').click();
  await composer.waitFor({ state: 'hidden' });
  await waitFor('the answer in the directory', async () => (await rows.count()) === 3);
  check((await rows.nth(1).textContent()).includes('Re: hello sysop'), 'the answer is listed');

  // The user reads the answer.
  user.send('READ 2');
  await user.expect('yes, I am here');
  check(/Msg: 2 From: GB7AAA Date: \S+ \d{4}Z Subj: Re: hello sysop\r\nyes, I am here\r\n/.test(user.received),
        'the user reads the answer with READ');

  // The first message in the reader again: below the tab captions, the menu still usable.
  await inReader('cmdMail(3)').click();
  await reader.waitFor({ state: 'detached' });
  await rows.nth(2).click();
  await reader.waitFor();
  await waitFor('message 1 in the reader', async () => (await inReader('txtMailInfo(2)').inputValue()) === '1');
  const main = t.window('frmCluster');
  const captions = await t.control('frmCluster', 'SSTab1').locator('.tabs').boundingBox();
  check((await reader.boundingBox()).y >= captions.y + captions.height, 'the reader opens below the tab captions');
  const topmost = (box) => page.evaluate(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    return el && (el.closest('.item, .menu, .window') || el).textContent;
  }, [box.x + box.width / 2, box.y + box.height / 2]);
  await main.locator('.menubar > .menu', { hasText: /^Help$/ }).click();
  const findForms = page.locator('.menulayer > .drop.open > .item', { hasText: /^Find Forms$/ });
  check((await topmost(await findForms.boundingBox())) === 'Find Forms', 'Help > Find Forms is not covered by the reader');
  await findForms.click();
  await waitFor('the reader moved to the left edge', async () => (await reader.boundingBox()).x <= 1);
  check(true, 'Find Forms can be clicked with the reader open');

  // New mail, and DIR: the list changes under the reader; Delete takes the message it shows.
  user.send('SP GB7AAA');
  await user.expect('Enter Subject (30 characters max):');
  user.send('third');
  await user.expect('Enter body of message,  Ctrl-Z or /EXit to end, /CAncel to cancel');
  user.send('keep me');
  user.send('/EX');
  await user.expect('Message #3 accepted');
  await t.control('frmCluster', 'cmdDir(0)').click();
  await waitFor('the new message listed', async () => (await rows.count()) === 4);
  check((await inReader('txtMailInfo(2)').inputValue()) === '1', 'the reader still shows message 1');
  await inReader('cmdMail(2)').click();
  const msg = (name) => join(site.home, 'data', 'msg', name);
  await waitFor('message 1 deleted', () => existsSync(msg('000001.del')));
  check(existsSync(msg('000003.msg')) && existsSync(msg('000002.msg')) && !existsSync(msg('000003.del')),
        'Delete in the reader deletes the message it shows, not the new one in its row');
});
