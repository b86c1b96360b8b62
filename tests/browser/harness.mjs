// What every browser test of the console does around its own steps: it skips without
// Chromium, starts the programs on a temporary home, opens the console in a headless
// Chromium, logs telnet users in, and on the way out saves a screenshot of a failure, shows
// what the programs said, stops them and removes the home.
//
//   const t = await browserTest('mail', ['qzfront', 'qzcluster']);
//   await t.run(async () => { const site = await t.startSite(); ... });
//
// Every test is run as `node <name>.test.mjs <folder of the programs> <screenshot folder>`
// and exits 77 (skipped) when Chromium or playwright-core is not installed.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createSocket } from 'node:dgram';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIP = 77;
const chromiumPath = '/usr/bin/chromium';
export const here = dirname(fileURLToPath(import.meta.url));

export function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

export async function waitFor(what, test, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

export const listen = (server, port = 0) =>
  new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server.address().port));
  });

// A loopback port for a program the test starts, claimed as the end-to-end tests claim
// theirs: from below the kernel's ephemeral range, held for the life of this process by a
// UDP socket bound to the same number, so that no test running beside this one gets it.
const claims = [];
const bindClaim = (port) =>
  new Promise((resolve) => {
    const claim = createSocket('udp4');
    claim.once('error', () => { claim.close(); resolve(null); });
    claim.bind(port, '127.0.0.1', () => { claim.unref(); resolve(claim); });
  });

export async function freePort() {
  for (let tries = 0; tries < 1000; ++tries) {
    const port = 20000 + Math.floor(Math.random() * 12768);
    const claim = await bindClaim(port);
    if (!claim) continue;
    const server = createServer();
    try {
      await listen(server, port);
      await new Promise((r) => server.close(r));
      claims.push(claim);
      return port;
    } catch {
      claim.close();
    }
  }
  throw new Error('no free port');
}

// A telnet user: everything it has received, and lines to send.
export function telnet(port) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const user = {
      received: '',
      send: (line) => socket.write(line + '\r\n'),
      close: () => socket.destroy(),
      // Waits for text that arrives after this call, not for what came before it.
      expect: (text, ms) => {
        const from = user.received.length;
        return waitFor(`"${text}"`, () => user.received.indexOf(text, from) >= 0, ms);
      },
    };
    socket.on('data', (d) => { user.received += d.toString('latin1'); });
    socket.once('connect', () => resolve(user));
    socket.once('error', reject);
  });
}

// The dialogs of the main window's Configuration menu: the items leading to each, its form.
export const configurationDialogs = [
  [['Sysop/Passwords'], 'frmSysop'], [['Login + Logout Messages'], 'frmLogonMsg'], [['Max Spots'], 'frmMax'],
  [['Winsock'], 'frmNodeData'], [['Nodes Setup', 'Nodes'], 'frmNodes'], [['Nodes Setup', 'Local Nodes'], 'frmLocalNodes'],
  [['Nodes Setup', 'Outgoing Connections'], 'frmConnections'], [['PC9x Display'], 'frmSetup'],
  [['Bad Guys', 'Bad Dx'], 'frmAnnNok'],
];

// The cluster.cfg lines of a node with these settings.
const configText = (settings) =>
  Object.entries(settings).map(([key, value]) => `${key}^${value}\r\n`).join('');

// The settings of a node whose one Outgoing Connections entry is the node peerCall, of our
// kind, on this machine at port. A node takes a node link only from a call it has such an
// entry for; it dials the entry itself only when active.
export const peerSettings = (peerCall, { port = 1, active = false } = {}) => ({
  'Node Call': peerCall, 'Node Type': 'QZC', 'Outgoing Cluster': peerCall, 'RemoteNodeIs': 'QZC',
  'IP Address': '127.0.0.1', 'IP Port': String(port), 'Cluster Active': active ? 'True' : 'False' });

class BrowserTest {
  constructor(name, binDir, shotFolder, chromium) {
    Object.assign(this, { name, binDir, shotFolder, chromium });
    this.children = [];
    this.users = [];
    this.homes = [];
    this.outputs = [];
    this.pageLog = [];
    this.cleanups = [];
    this.browser = null;
    this.page = null;
  }

  program(name) { return join(this.binDir, name); }

  home() {
    const home = mkdtempSync(join(tmpdir(), `qz-${this.name}-`));
    this.homes.push(home);
    return home;
  }

  // Starts a program; its output is kept and shown if the test fails. The node finds its
  // page's files from the folder it was built in.
  start(program, args, label = program) {
    const child = spawn(this.program(program), args, { cwd: this.binDir, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = { label, text: '' };
    child.stdout.on('data', (d) => { out.text += d.toString(); });
    child.stderr.on('data', (d) => { out.text += d.toString(); });
    this.children.push(child);
    this.outputs.push(out);
    out.child = child;
    return out;
  }

  // Kills a program the test started, at once, as a crash or kill -9 would end it.
  async kill(out) {
    if (out.child.exitCode === null && out.child.signalCode === null) {
      const exited = new Promise((r) => out.child.once('exit', r));
      out.child.kill('SIGKILL');
      await exited;
    }
  }

  // A node program on home with these settings in its cluster.cfg; its output and its
  // console's URL, once it prints it.
  async startNode(program, home, settings, label) {
    writeFileSync(join(home, 'cluster.cfg'), configText(settings));
    const output = this.start(program, ['--home', home], label);
    // Many sanitized programs and browsers starting at once have held a node's start past 20 s.
    const url = await waitFor('the ready URL', () => (output.text.match(/Console ready: (\S+)/) || [])[1], 60000);
    return { output, url };
  }

  // The node alone with its console, no front end listening at its link port.
  async startConsoleNode(settings = {}, home = this.home()) {
    const consolePort = await freePort();
    const { output, url } = await this.startNode('qzconsolenode', home, {
      'Cluster Call': 'QZ1TST', 'Console Port': consolePort, 'Winsock Port': await freePort(),
      'Auto Start': 0, ...settings }, 'node');
    return { home, url, consolePort, output };
  }

  // The front end and the node on a fresh home: the ports, the console's URL, the outputs.
  async startSite({ call = 'QZ1TST', settings = {}, home = this.home() } = {}) {
    const [consolePort, linkPort, telnetPort] = [await freePort(), await freePort(), await freePort()];
    const front = this.start('qzfront', ['--home', home, '--link-port', String(linkPort),
                                         '--telnet', String(telnetPort), '--call', call], `${call} qzfront`);
    await waitFor('qzfront to listen', () => telnet(telnetPort).then((u) => { u.close(); return true; }, () => false))
      .catch((e) => { throw new Error(`${e.message}\n${front.text}`); });
    const nodeSettings = { 'Cluster Call': call, 'Winsock IP': '127.0.0.1', 'Winsock Port': linkPort,
                           'Console Port': consolePort, ...settings };
    const { output: node, url } = await this.startNode('qzcluster', home, nodeSettings, `${call} node`);
    return { call, home, url, consolePort, linkPort, telnetPort, node, front, nodeSettings };
  }

  // The site's node killed and started again on its home, the front end kept running.
  async restartNode(site) {
    await this.kill(site.node);
    const { output, url } = await this.startNode('qzcluster', site.home, site.nodeSettings, `${site.call} node again`);
    Object.assign(site, { node: output, url });
    return site;
  }

  // A telnet user logged in with this call.
  async login(site, userCall) {
    const user = await telnet(site.telnetPort);
    this.users.push(user);
    // A node built with the sanitizers, among many tests at once, has taken over 20 s to
    // reach its front end.
    await waitFor('the login prompt', () => user.received.includes('login: '), 60000);
    user.send(userCall);
    await waitFor(`the log-in of ${userCall}`, () => user.received.includes(`${userCall} de ${site.call}`));
    return user;
  }

  // Headless Chromium on a fresh profile (the machine's closed network refuses the
  // background connections), with one page.
  async openBrowser(viewport = { width: 1400, height: 900 }) {
    const profile = mkdtempSync(join(tmpdir(), 'qz-chromium-'));
    this.homes.push(profile);  // removed with the homes, once the browser is closed
    this.browser = await this.chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      viewport,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    this.page = this.browser.pages()[0] || (await this.browser.newPage());
    this.watchPage(this.page);
    return this.page;
  }

  // What a failure report shows of the page: its errors, and its socket's life and the
  // sysop's actions it carried (not the node's pushes, which are many).
  watchPage(page) {
    const at = () => new Date().toISOString().slice(11, 23);
    const note = (text) => this.pageLog.push(`${at()} ${text}`);
    page.on('pageerror', (e) => note(`page error: ${e.message}`));
    page.on('websocket', (ws) => {
      note(`socket opened: ${ws.url().replace(/token=\w+/, 'token=...')}`);
      ws.on('framesent', ({ payload }) => note(`sent: ${String(payload).slice(0, 200)}`));
      ws.on('socketerror', (e) => note(`socket error: ${e}`));
      ws.on('close', () => note('socket closed'));
    });
  }

  // The console at its URL, opened on the main window.
  async openConsole(url, viewport) {
    const page = this.page || (await this.openBrowser(viewport));
    check((await page.goto(url)).status() === 200, 'the console opens with the token');
    await page.locator('.window[data-form="frmCluster"]').waitFor();
    return page;
  }

  // From now on the pages the node opens are kept instead of opened; returns what lists them
  // (those the page opened at once, and those it offered as a link).
  async keepOpenedPages() {
    const page = this.page;
    await page.evaluate(() => {
      window.openedPages = [];
      window.open = (url) => { window.openedPages.push(url); return null; };
    });
    return async () => [
      ...(await page.evaluate(() => window.openedPages)),
      ...(await page.locator('.pagelink a').evaluateAll((links) => links.map((a) => a.href))),
    ];
  }

  window(form) { return this.page.locator(`.window[data-form="${form}"]`); }

  control(form, key) { return this.window(form).locator(`[data-key="${key}"]`); }

  // Opens a menu item of the main window by its captions, each matched whole:
  // menu('Configuration', 'Bad Guys', 'Bad Spotters'). Submenus open as the pointer rests.
  // An open menu's list stands in the page's menu layer, above every window.
  async menu(...captions) {
    const whole = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
    const named = (items, text) => items.filter({ has: this.page.locator(':scope > span', { hasText: whole(text) }) });
    let at = named(this.window('frmCluster').locator('.menu'), captions[0]);
    await at.click();
    at = this.page.locator('.menulayer > .drop.open');
    for (const [i, text] of captions.slice(1).entries()) {
      at = named(at.locator(i === 0 ? ':scope > .item' : ':scope > .drop > .item'), text);
      if (i === captions.length - 2) await at.click();
      else await at.hover();
    }
  }

  // The captions on screen that do not fit their controls, as "form/key: caption": a label's,
  // button's or box's text wider than the control or on more lines than it has room for, a
  // frame's legend wider than its frame, a caption cut off at its window's edge. Of one
  // window, or of all.
  clippedCaptions(form) {
    return this.page.evaluate((only) => {
      const out = [];
      // The lines a control's text takes.
      const lines = (el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      };
      const windows = document.querySelectorAll(only ? `.window[data-form="${only}"]` : '.window');
      for (const win of windows) {
        const client = win.querySelector(':scope > .client').getBoundingClientRect();
        for (const el of win.querySelectorAll('.ctl.Label, .ctl.CommandButton, .ctl.OptionButton, .ctl.CheckBox, .ctl.Frame')) {
          if (el.offsetParent === null) continue;
          const legend = el.classList.contains('Frame') ? el.querySelector(':scope > .legend') : null;
          const text = legend ? legend.textContent : el.textContent;
          if (!text.trim() || (legend && legend.offsetParent === null)) continue;
          const box = (legend || el).getBoundingClientRect();
          const wide = legend ? legend.offsetLeft + legend.offsetWidth > el.clientWidth
            : el.scrollWidth > el.clientWidth || (lines(el) > 1 && el.scrollHeight > el.clientHeight + 1);
          // A window shown smaller than its size scrolls to what it does not show.
          const cut = !win.classList.contains('scrolled') && (box.right > client.right + 1 || box.bottom > client.bottom + 1);
          if (wide || cut) out.push(`${win.dataset.form}/${el.dataset.key}: ${text}${cut ? ' (cut at the window\'s edge)' : ''}`);
        }
      }
      return out;
    }, form);
  }

  async screenshot(file, options = { fullPage: true }) {
    mkdirSync(this.shotFolder, { recursive: true });
    const path = join(this.shotFolder, file);
    await this.page.screenshot({ path, ...options });
    check(existsSync(path), `screenshot saved: ${path}`);
    return path;
  }

  // Something to undo on the way out (a server the test started, say).
  onExit(cleanup) { this.cleanups.push(cleanup); }

  async run(steps) {
    let failed = false;
    try {
      await steps();
    } catch (e) {
      failed = true;
      if (this.page) {
        mkdirSync(this.shotFolder, { recursive: true });
        await this.page.screenshot({ path: join(this.shotFolder, `${this.name}-failed.png`), fullPage: true })
          .catch(() => {});
      }
      console.error(e.stack || String(e));
      if (this.pageLog.length) console.error(`the page:\n${this.pageLog.slice(-40).join('\n')}`);
      for (const out of this.outputs) console.error(`${out.label} output:\n${out.text.slice(-4000)}`);
      this.users.forEach((user, i) => console.error(`user ${i} received:\n${user.received.slice(-2000)}`));
    } finally {
      for (const user of this.users) user.close();
      if (this.browser) await this.browser.close().catch(() => {});
      for (const child of this.children.reverse()) {
        child.kill('SIGTERM');
        await new Promise((r) => { child.once('exit', r); setTimeout(r, 5000); });
      }
      for (const cleanup of this.cleanups) await cleanup();
      for (const home of this.homes) rmSync(home, { recursive: true, force: true });
    }
    process.exit(failed ? 1 : 0);
  }
}

// The test's harness, once Chromium and the programs it needs are there.
export async function browserTest(name, programs) {
  const [binDir, shotFolder = here] = process.argv.slice(2);
  if (!existsSync(chromiumPath) || !existsSync(join(here, 'node_modules', 'playwright-core'))) {
    console.log('SKIP: chromium or tests/browser/node_modules missing (apt-get install chromium; npm ci)');
    process.exit(SKIP);
  }
  for (const program of programs) {
    if (!binDir || !existsSync(join(binDir, program))) {
      console.error(`the program is missing: ${join(binDir || '.', program)}`);
      process.exit(1);
    }
  }
  const { chromium } = await import('playwright-core');
  return new BrowserTest(name, resolve(binDir), shotFolder, chromium);
}
