// Real servers and a real player for the end-to-end tests: Apache httpd rendered from the same
// configuration template that scripts/serve uses, lighttpd, and mpv under a name of this run's
// own (testPlayer), found through /proc.
// Every process started here is registered and stopped by stopAll(), which the tests call in
// their `after` hooks; a process exit stops what is left as well.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Debian puts apache2, lighttpd, useradd and their kind in the sbin folders, which an ordinary
// user's PATH lacks: they go last on the PATH of this process and so of every child it starts.
for (const folder of ['/usr/local/sbin', '/usr/sbin', '/sbin']) {
  const now = process.env.PATH || '/usr/local/bin:/usr/bin:/bin';
  if (!now.split(':').includes(folder)) process.env.PATH = `${now}:${folder}`;
}

export const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const EXE = process.env.TUNLET_EXE || path.join(TOP, 'build-release', 'tunlet.exe');
// Artefacts (screenshots, logs of failed runs) go under the build folder.
export const ARTEFACTS = process.env.TUNLET_E2E_ARTEFACTS || path.join(TOP, 'build-release', 'e2e');
export const IS_ROOT = process.getuid() === 0;
// Started as root, Apache runs the program as this unprivileged user (as scripts/serve does).
export const RUN_USER = IS_ROOT ? process.env.TUNLET_E2E_USER || 'www-data' : os.userInfo().username;
export const RUN_UID = IS_ROOT ? Number(execFileSync('id', ['-u', RUN_USER]).toString().trim()) : process.getuid();
export const RUN_GID = IS_ROOT ? Number(execFileSync('id', ['-g', RUN_USER]).toString().trim()) : process.getgid();

// How long a test waits for what it needs (a port, a player, a page, a bus name) before it
// fails: long enough for a machine under load, where a start of mpv or Chromium takes seconds;
// a wait that holds ends as soon as its condition does. TUNLET_E2E_WAIT_MS changes it.
export const WAIT_MS = Number(process.env.TUNLET_E2E_WAIT_MS) || 60000;

const started = new Set();
// Temporary folders made here, removed when a run is cut short.
const madeFolders = new Set();
function makeFolder(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeFolders.add(folder);
  return folder;
}
function removeFolder(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  madeFolders.delete(folder);
}

// Stops every registered process group: SIGTERM, then SIGKILL after `graceMs`.
export async function stopAll(graceMs = 5000) {
  await Promise.all([...started].map((p) => p.stop(graceMs)));
}
process.on('exit', () => {
  for (const p of started) p.killNow();
  if (ownPlayer) fs.rmSync(path.dirname(ownPlayer), { recursive: true, force: true });
});
// A test run cut short by its time limit still stops what it started, players included.
for (const [signal, code] of [['SIGTERM', 143], ['SIGINT', 130]]) {
  process.on(signal, () => {
    for (const p of started) p.killNow();
    for (const { pid } of mpvProcesses()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    for (const folder of madeFolders) fs.rmSync(folder, { recursive: true, force: true });
    process.exit(code);
  });
}

// A started process, in a process group of its own so that its children stop with it.
class Started {
  constructor(name, child) {
    this.name = name;
    this.child = child;
    this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    started.add(this);
  }
  killNow() {
    try {
      process.kill(-this.child.pid, 'SIGKILL');
    } catch {}
  }
  async stop(graceMs = 5000) {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      try {
        process.kill(-this.child.pid, 'SIGTERM');
      } catch {}
      const timer = setTimeout(() => this.killNow(), graceMs);
      await this.exited;
      clearTimeout(timer);
    }
    // Whatever of the group outlived its leader.
    this.killNow();
    started.delete(this);
  }
}

// Starts `command` detached (own process group), with its output in `logFile`.
export function startProcess(name, command, args, { logFile, cwd, env } = {}) {
  const out = logFile ? fs.openSync(logFile, 'a') : 'ignore';
  const child = spawn(command, args, { detached: true, stdio: ['ignore', out, out], cwd, env });
  if (logFile) fs.closeSync(out);
  return new Started(name, child);
}

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Resolves when 127.0.0.1:port accepts a connection; rejects when `proc` exits first or after
// `timeoutMs`.
export async function waitForPort(port, proc, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  let exited = false;
  proc.exited.then(() => (exited = true));
  while (Date.now() < deadline) {
    if (exited) throw new Error(`${proc.name} exited before it listened on ${port}`);
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1');
      s.once('connect', () => (s.destroy(), resolve(true)));
      s.once('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${proc.name} did not listen on ${port} within ${timeoutMs} ms`);
}

// A fresh fixture: a folder that the program's user can reach, with a served folder holding
// tunlet.exe and a tunlet.ini of `settings` (section tunlet, written in code page 932's ASCII
// subset with CR LF), and a music folder of WAV files that sox makes.
export function makeFixture(prefix, settings) {
  const base = makeFolder(prefix);
  fs.chmodSync(base, 0o755);
  // A fixture that cannot be made whole (no program built, no sox) leaves no folder behind:
  // the caller never gets it to remove.
  try {
    const served = path.join(base, 'served');
    const music = path.join(base, 'music');
    fs.mkdirSync(served);
    fs.mkdirSync(path.join(music, 'sub'), { recursive: true });
    fs.copyFileSync(EXE, path.join(served, 'tunlet.exe'));
    fs.chmodSync(path.join(served, 'tunlet.exe'), 0o755);
    const wavs = ['one.wav', 'two words.wav', '日本語.wav', 'sub/inner.wav'];
    for (const name of wavs) {
      execFileSync('sox', ['-n', '-r', '8000', '-c', '1', path.join(music, name), 'synth', '1', 'sine', '440']);
    }
    fs.writeFileSync(path.join(music, 'notes.txt'), 'not music\n');
    writeSettings(served, settings);
    if (IS_ROOT) {
      for (const p of [served, path.join(served, 'tunlet.exe'), path.join(served, 'tunlet.ini')]) {
        fs.chownSync(p, RUN_UID, RUN_GID);
      }
    }
    return { base, served, music, remove: () => removeFolder(base) };
  } catch (e) {
    removeFolder(base);
    throw e;
  }
}

// Writes tunlet.ini: ASCII values only (the tests' folders are ASCII), CR LF line ends.
export function writeSettings(served, settings) {
  const lines = ['[tunlet]', ...Object.entries(settings).map(([k, v]) => `${k}=${v}`)];
  fs.writeFileSync(path.join(served, 'tunlet.ini'), lines.join('\r\n') + '\r\n');
}

// The settings file's `tunlet` section as an object (values decoded from code page 932).
export function readSettings(served) {
  const text = new TextDecoder('shift_jis').decode(fs.readFileSync(path.join(served, 'tunlet.ini')));
  const out = {};
  for (const line of text.split(/\r?\n/)) {
    const m = /^([^=[\]]+)=(.*)$/.exec(line);
    if (m) out[m[1].toLowerCase()] = m[2];
  }
  return out;
}

// Starts Apache httpd from scripts/apache/tunlet.conf.in on 127.0.0.1:port serving `served`.
// `extraConf` is laid into the config's conf.d folder (a second origin, for instance); with
// `auth` (an htpasswd file) every request needs one of its users, as scripts/serve --auth sets.
export async function startApache({ served, port, extraConf = '', auth = '' }) {
  const root = makeFolder('tunlet-e2e-httpd.');
  fs.chmodSync(root, 0o755);
  fs.mkdirSync(path.join(root, 'conf.d'));
  if (extraConf) fs.writeFileSync(path.join(root, 'conf.d', 'extra.conf'), extraConf);
  const args = ['--server-root', root, '--listen', `127.0.0.1:${port}`, '--dir', served];
  if (IS_ROOT) args.push('--user', RUN_USER, '--group', groupName(RUN_GID));
  if (auth) args.push('--auth', auth);
  const conf = execFileSync(path.join(TOP, 'scripts/apache/render'), args);
  fs.writeFileSync(path.join(root, 'httpd.conf'), conf);
  const proc = startProcess('apache2', 'apache2', ['-f', path.join(root, 'httpd.conf'), '-DFOREGROUND'], {
    logFile: path.join(root, 'startup.log'),
  });
  proc.root = root;
  return listening(proc, port, 'apache', root);
}

// A user and password that `startApache({ auth })` takes, in an htpasswd file made by htpasswd
// (apache2-utils) in `folder`, readable by the server's user.
export function makePasswordFile(folder, user = 'you', password = 'a pass word') {
  const file = path.join(folder, 'passwd');
  execFileSync('htpasswd', ['-cbB', file, user, password], { stdio: 'ignore' });
  fs.chmodSync(file, 0o644);
  return { file, user, password };
}

// The indented block of docs/DOC (the install guide unless said) that begins with the line `first`,
// its indent removed.
export function installDocBlock(first, doc = 'install.md') {
  const lines = fs.readFileSync(path.join(TOP, 'docs', doc), 'utf8').split('\n');
  const start = lines.findIndex((l) => l.trim() === first);
  if (start < 0) throw new Error(`docs/${doc} has no block starting with ${first}`);
  const indent = lines[start].length - lines[start].trimStart().length;
  const block = [];
  for (const line of lines.slice(start)) {
    if (line.trim() && line.length - line.trimStart().length < indent) break;
    block.push(line.slice(indent));
  }
  while (block.length && !block[block.length - 1].trim()) block.pop();
  return block.join('\n');
}

// The lighttpd lines of docs/install.md, serving `served` as /tunlet/.
export function installDocLighttpdSite(served) {
  return installDocBlock('server.modules += ("mod_access", "mod_alias", "mod_cgi", "mod_setenv")').replaceAll('/srv/tunlet/', `${served}/`);
}

// Starts lighttpd on 127.0.0.1:port with `site`, the lines that serve the program (the
// lines of docs/install.md), after the server's own: address, logs, an empty document root and the user.
export async function startLighttpd({ site, port }) {
  const root = makeFolder('tunlet-e2e-lighttpd.');
  fs.chmodSync(root, 0o755);
  fs.mkdirSync(path.join(root, 'htdocs'));
  const conf = [
    `server.document-root = "${root}/htdocs"`,
    'server.bind = "127.0.0.1"',
    `server.port = ${port}`,
    `server.errorlog = "${root}/error.log"`,
    ...(IS_ROOT ? [`server.username = "${RUN_USER}"`, `server.groupname = "${groupName(RUN_GID)}"`] : []),
    site,
  ].join('\n');
  fs.writeFileSync(path.join(root, 'lighttpd.conf'), conf + '\n');
  // A chown for the error log, which lighttpd opens after it gave up root.
  if (IS_ROOT) fs.chownSync(root, RUN_UID, RUN_GID);
  const proc = startProcess('lighttpd', 'lighttpd', ['-D', '-f', path.join(root, 'lighttpd.conf')], {
    logFile: path.join(root, 'startup.log'),
  });
  return listening(proc, port, 'lighttpd', root);
}

// Gives a web server just started in `root` its error log and keeps its logs on stop, then
// resolves with it once it listens on `port`; when it does not, stops it and rejects with its
// logs.
async function listening(proc, port, name, root) {
  proc.errorLog = () => readIfThere(path.join(root, 'error.log')) + readIfThere(path.join(root, 'startup.log'));
  keepLogOnStop(proc, `${name}-${port}.log`, root);
  await waitForPort(port, proc).catch(async (e) => {
    const log = proc.errorLog();
    await proc.stop();
    throw new Error(`${e.message}:\n${log}`);
  });
  return proc;
}

// Once `proc` has stopped, its logs go to the artefacts folder as `name` and its own folder
// `root` is removed.
function keepLogOnStop(proc, name, root) {
  const stop = proc.stop.bind(proc);
  proc.stop = async (graceMs) => {
    await stop(graceMs);
    try {
      fs.mkdirSync(ARTEFACTS, { recursive: true });
      fs.writeFileSync(path.join(ARTEFACTS, name), proc.errorLog());
    } catch {}
    removeFolder(root);
  };
}

function groupName(gid) {
  return execFileSync('getent', ['group', String(gid)]).toString().split(':')[0];
}

function readIfThere(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// The tests' player: mpv copied under a name of this run's own, which is its class as well
// (PLAYER_NAME: 12 bytes, so the kernel keeps the whole name). A play ends the running player
// of its class for the user first; under the name "mpv" a test would end the user's own mpv
// (a desktop's music) and two runs at once (one in a fresh machine, one on the host) each
// other's players. A copy rather than a link: the running program's file then bears the name
// too, so neither does a play of the class "mpv" (the user's own program) end a test's player.
export const PLAYER_NAME = `tmpv${crypto.randomBytes(4).toString('hex')}`;
let ownPlayer = null;
function ownPlayerPath() {
  if (!ownPlayer) {
    const mpv = spawnSync('sh', ['-c', 'command -v mpv']).stdout.toString().trim();
    if (!mpv) throw new Error('no mpv on PATH');
    // Outside madeFolders: a fixture's removal must not take the player of the tests after it.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tunlet-e2e-player.'));
    fs.chmodSync(folder, 0o755);
    ownPlayer = path.join(folder, PLAYER_NAME);
    fs.copyFileSync(fs.realpathSync(mpv), ownPlayer);
    fs.chmodSync(ownPlayer, 0o755);
  }
  return ownPlayer;
}

// The settings that make the tests' player the program's: `ppath` and `pclass`.
export function testPlayer() {
  return { ppath: ownPlayerPath(), pclass: PLAYER_NAME };
}

// The live (not zombie) players of this run (testPlayer) of the program's user: [{pid, argv}].
export function mpvProcesses() {
  return processesNamed(PLAYER_NAME);
}

// An mpv of the program's user that no test started, as the user's own music would run: the
// plain program under its own name, idle, silent. Stopped by stopAll().
export function startOutsidePlayer() {
  const mpv = ['mpv', '--no-config', '--idle=yes', '--ao=null', '--no-video', '--no-terminal'];
  const asUser = IS_ROOT ? ['setpriv', `--reuid=${RUN_UID}`, `--regid=${RUN_GID}`, '--clear-groups', ...mpv] : mpv;
  return startProcess('outside mpv', asUser[0], asUser.slice(1));
}

// The live (not zombie) processes of the program's user whose kernel name is `name`.
export function processesNamed(name) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = fs.readFileSync(`/proc/${entry}/status`, 'utf8');
      const shown = /^Name:\s*(.*)$/m.exec(status)[1];
      const state = /^State:\s*(\S)/m.exec(status)[1];
      const uid = Number(/^Uid:\s*(\d+)/m.exec(status)[1]);
      if (shown !== name || state === 'Z' || uid !== RUN_UID) continue;
      const argv = fs.readFileSync(`/proc/${entry}/cmdline`).toString('utf8').split('\0');
      if (argv[argv.length - 1] === '') argv.pop();
      found.push({ pid: Number(entry), argv });
    } catch {
      // The process ended while it was read.
    }
  }
  return found;
}

// True while /proc/pid is a live process.
export function alive(pid) {
  try {
    return !/^State:\s*Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}

// Waits until `predicate()` holds, polling every 50 ms, at most `timeoutMs`; returns its value.
// The failure names `what` it waited for and what it saw: `seen()` when given, else the
// predicate's last answer.
export async function waitUntil(predicate, what, timeoutMs = WAIT_MS, seen = null) {
  const start = Date.now();
  for (;;) {
    const value = predicate();
    if (value) return value;
    if (Date.now() - start > timeoutMs) {
      let saw;
      try {
        saw = seen ? seen() : JSON.stringify(value);
      } catch (e) {
        saw = `(unreadable: ${e.message})`;
      }
      throw new Error(`timed out after ${Date.now() - start} ms waiting for ${what}; saw ${saw}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// What runs of the tests' player, whoever's and in whatever state, for a failure to show.
export function playersSeen() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = fs.readFileSync(`/proc/${entry}/status`, 'utf8');
      if (/^Name:\s*(.*)$/m.exec(status)[1] !== PLAYER_NAME) continue;
      const state = /^State:\s*(\S)/m.exec(status)[1];
      const uid = /^Uid:\s*(\d+)/m.exec(status)[1];
      found.push(`pid ${entry} (uid ${uid}, state ${state})`);
    } catch {}
  }
  return found.length ? `${PLAYER_NAME}: ${found.join(', ')}` : `no process named ${PLAYER_NAME} (of any user; the program runs as uid ${RUN_UID})`;
}

// The one mpv that a press on the page has just started: waits for it, adds its pid to
// `players` (the story stops it at its end) and throws when more than one runs. Returns
// {pid, argv}.
export async function startedPlayer(players) {
  const [player, ...others] = await waitUntil(
    () => {
      const found = mpvProcesses();
      return found.length ? found : null;
    },
    `the player ${PLAYER_NAME} of uid ${RUN_UID} to run`,
    WAIT_MS,
    playersSeen,
  );
  players.add(player.pid);
  if (others.length) throw new Error(`one player expected, ${others.length + 1} run`);
  return player;
}

// The end of a story: closes its browser (if any), stops every player it started (those in
// `players` and any mpv of the program's user that runs now and did not before), then every
// server, and removes the fixture.
export async function endStory({ browser, players, fx }) {
  for (const p of mpvProcesses()) players.add(p.pid);
  await browser?.close();
  await stopPlayers([...players]).catch(() => {});
  await stopAll();
  fx?.remove();
}

// Kills the mpv processes with these pids that are still alive (a test's own players only).
export async function stopPlayers(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await waitUntil(() => pids.every((pid) => !alive(pid)), `players ${pids.join(', ')} to end`, WAIT_MS, playersSeen);
}

// `browser`, whose every context (and so every page) waits for a navigation, a locator or a
// function as long as the tests wait for anything (WAIT_MS), not playwright's own 30 s.
function waitingAsLong(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    context.setDefaultTimeout(WAIT_MS);
    return context;
  };
  // A page of its own makes a context of its own, which newContext does not see.
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    page.context().setDefaultTimeout(WAIT_MS);
    return page;
  };
  return browser;
}

// The system's Chromium.
export function chromiumPath() {
  const found = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']);
  const p = found.stdout.toString().trim();
  if (!p) throw new Error('no chromium on PATH');
  return p;
}

// Launches the system's Chromium through playwright's `browserType` with `options`. Its sandbox
// is kept wherever the machine gives it: never as root (Chromium refuses it there), and not
// where Chromium finds "No usable sandbox!" (a chroot or a container refuses the user
// namespaces it needs), which playwright reports as "Chromium sandboxing failed!". The sandbox
// is not what the tests examine; dropping it is said on stderr, with the reason.
export async function launchChromium(browserType, options) {
  const launch = async (chromiumSandbox) =>
    waitingAsLong(await browserType.launch({ executablePath: chromiumPath(), ...options, chromiumSandbox }));
  if (IS_ROOT) return launch(false);
  try {
    return await launch(true);
  } catch (error) {
    const refused = /No usable sandbox![^\n]*|Chromium sandboxing failed!/.exec(String(error?.message));
    if (!refused) throw error;
    // What the kernel says to the user namespace the sandbox needs, when it refuses it.
    const userns = spawnSync('unshare', ['--user', 'true']);
    const kernel = userns.status === 0 ? '' : `; a user namespace: ${userns.stderr.toString().trim() || 'refused'}`;
    console.error(`# Chromium runs without its sandbox: this machine refuses it (${refused[0]}${kernel})`);
    return launch(false);
  }
}
