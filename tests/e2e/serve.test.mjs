// scripts/serve itself, the README's first command: it serves, says where, stops cleanly on
// SIGTERM, and fails in one line, leaving no server behind, when it cannot serve.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { TOP, WAIT_MS, freePort, makeFixture, makePasswordFile, stopAll } from './lib/servers.mjs';

const SERVE = path.join(TOP, 'scripts', 'serve');
let fx, tmp, state;
const running = new Set();

before(() => {
  fx = makeFixture('tunlet-e2e-serve.', { ppath: 'mpv', extension: '*.wav' });
  // The script's own Apache folder goes under TMPDIR: a folder of this test's, so that its
  // processes and files can be told from any other Apache's. The program's user must reach it.
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tunlet-e2e-serve-tmp.'));
  fs.chmodSync(tmp, 0o755);
  // The script's lasting state (Apache's error log) goes to a folder of this test's too.
  state = fs.mkdtempSync(path.join(os.tmpdir(), 'tunlet-e2e-serve-state.'));
});

after(async () => {
  for (const child of running) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {}
  }
  await stopAll();
  for (const pid of apacheProcesses()) process.kill(pid, 'SIGKILL');
  fx?.remove();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  if (state) fs.rmSync(state, { recursive: true, force: true });
});

// A PATH on which dpkg-query finds no package installed and apt-get (and sudo) fail as they
// do when the package archive cannot be reached.
function noPackages() {
  const bin = path.join(fx.base, 'no-packages-bin');
  fs.mkdirSync(bin, { recursive: true });
  const tools = {
    'dpkg-query': 'exit 1',
    'apt-get': 'echo "E: Unable to locate package $*" >&2; exit 100',
    sudo: 'exec "$@"',
  };
  for (const [name, body] of Object.entries(tools)) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  }
  return `${bin}:${process.env.PATH}`;
}

// A PATH on which apache2 starts and gives up at once with `body` (a shell script): the script
// fails only after it has made the user, the folder and its files.
function apacheThatFails(name, body) {
  const bin = path.join(fx.base, `failing-apache-${name}`);
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'apache2'), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return `${bin}:${process.env.PATH}`;
}
const APACHE_UNABLE = apacheThatFails.bind(null, 'unable', 'echo "[Sun Dec 20 10:00:00 2026] [core:emerg] [pid 1] (13)Permission denied: AH00015: Unable to open logs" >&2\nexit 1');
const APACHE_SILENT = apacheThatFails.bind(null, 'silent', 'exit 3');

// What a failed run must leave as it was: whether the system user exists, and every entry of
// a folder (absent, or its entries by name with inode, owner, mode and bytes).
function machineState(folders) {
  const user = spawnSync('id', ['-u', 'tunlet']).status === 0;
  const entries = {};
  for (const folder of folders) {
    if (!fs.existsSync(folder)) {
      entries[folder] = 'absent';
      continue;
    }
    entries[folder] = [folder, ...fs.readdirSync(folder).map((n) => path.join(folder, n))].map((p) => {
      const st = fs.statSync(p);
      const bytes = st.isFile() ? fs.readFileSync(p).toString('base64') : null;
      return { name: path.basename(p), ino: st.ino, uid: st.uid, gid: st.gid, mode: st.mode, bytes };
    });
  }
  return { user, entries };
}

// The Apache processes started from a configuration under this test's TMPDIR.
function apacheProcesses() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const state = /^State:\s*(\S)/m.exec(fs.readFileSync(`/proc/${entry}/status`, 'utf8'))[1];
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`).toString();
      if (state !== 'Z' && cmdline.startsWith('apache2\0') && cmdline.includes(tmp)) found.push(Number(entry));
    } catch {}
  }
  return found;
}

// A new folder `name` of the fixture for the script to serve, owned as the fixture's served
// folder is (by the program's user when the tests run as root).
function folderToServe(name) {
  const dir = path.join(fx.base, name);
  fs.mkdirSync(dir);
  fs.chmodSync(dir, 0o755);
  if (process.getuid() === 0) fs.chownSync(dir, fs.statSync(fx.served).uid, fs.statSync(fx.served).gid);
  return dir;
}

// Runs scripts/serve; resolves with the child once a line of stdout matches `until` (or when
// it exits), with everything it printed so far; without `until`, at once.
// With `umask`, the script starts under that umask; `extraEnv` adds to its environment.
function serve(args, until, timeoutMs = 120000, PATH = process.env.PATH, umask = null, extraEnv = {}) {
  const env = { ...process.env, TMPDIR: tmp, XDG_STATE_HOME: state, PATH, ...extraEnv };
  const child = umask === null
    ? spawn(SERVE, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn('sh', ['-c', `umask ${umask} && exec "$0" "$@"`, SERVE, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  const out = { stdout: '', stderr: '', code: null, signal: null };
  const exited = new Promise((resolve) =>
    child.once('exit', (code, signal) => {
      running.delete(child);
      Object.assign(out, { code, signal });
      resolve(out);
    }),
  );
  child.stderr.on('data', (d) => (out.stderr += d));
  const ready = new Promise((resolve) => {
    child.stdout.on('data', (d) => {
      out.stdout += d;
      if (until && until.test(out.stdout)) resolve(out);
    });
  });
  child.stdoutSoFar = () => out.stdout;
  // Without `until`, at once: the caller decides when it has waited enough.
  if (!until) return Promise.resolve({ child, out, exited });
  const timer = new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`scripts/serve gave no answer: ${out.stdout}${out.stderr}`)), timeoutMs).unref(),
  );
  return Promise.race([ready, exited, timer]).then(() => ({ child, out, exited }));
}

test('it serves the folder, prints the URL, keeps the settings and stops on SIGTERM', async () => {
  const port = await freePort();
  const settings = fs.readFileSync(path.join(fx.served, 'tunlet.ini'));
  const { child, out, exited } = await serve(['--dir', fx.served, '--listen', `127.0.0.1:${port}`], /open http:\S+/);
  assert.equal(out.code, null, `still running: ${out.stderr}`);
  const url = /open (http:\S+)/.exec(out.stdout)[1];
  assert.equal(url, `http://127.0.0.1:${port}/`);
  const response = await fetch(url, { signal: AbortSignal.timeout(WAIT_MS) });
  assert.equal(response.status, 200);
  assert.match(new TextDecoder('shift_jis').decode(await response.arrayBuffer()), /起動していません/);
  // An existing settings file is the user's: left exactly as it was.
  assert.deepEqual(fs.readFileSync(path.join(fx.served, 'tunlet.ini')), settings);
  assert.ok(apacheProcesses().length > 0);

  child.kill('SIGTERM');
  const done = await exited;
  // The script's own answer to SIGTERM (128 + 15) once it has stopped Apache: neither a kill
  // nor a failure of its own, such as Apache ending by itself.
  assert.deepEqual([done.code, done.signal], [143, null], done.stderr);
  assert.doesNotMatch(done.stderr, /stopped by itself/);
  assert.deepEqual(apacheProcesses(), [], 'no Apache process is left');
  assert.deepEqual(fs.readdirSync(tmp), [], "Apache's own folder is gone");
});

test('a settings file is created when the folder has none', async () => {
  const dir = folderToServe('fresh');
  const port = await freePort();
  const { child, out, exited } = await serve(['--dir', dir, '--listen', `127.0.0.1:${port}`], /open http:\S+/);
  assert.equal(out.code, null, `still running: ${out.stderr}`);
  const ini = fs.readFileSync(path.join(dir, 'tunlet.ini'), 'latin1');
  assert.match(ini, /^\[tunlet\]\r\n/);
  assert.ok(fs.existsSync(path.join(dir, 'tunlet.exe')));
  child.kill('SIGINT');
  await exited;
  assert.deepEqual(apacheProcesses(), []);
});

test('a music folder whose path Shift_JIS cannot hold is the root all the same', async () => {
  // A user named José on a Spanish desktop: the music folder is ~/Música.
  const home = path.join(fx.base, 'José');
  const music = path.join(home, 'Música');
  fs.mkdirSync(path.join(music, 'Beyoncé'), { recursive: true });
  fs.copyFileSync(path.join(fx.music, 'one.wav'), path.join(music, 'Café.wav'));
  for (const p of [home, music]) fs.chmodSync(p, 0o755);
  const config = path.join(fx.base, 'xdg-config-names');
  fs.mkdirSync(config);
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), 'XDG_MUSIC_DIR="$HOME/Música"\n');
  const dir = folderToServe('names');
  const port = await freePort();
  const { child, out, exited } = await serve(['--dir', dir, '--listen', `127.0.0.1:${port}`], /open http:\S+/,
    120000, process.env.PATH, null, { HOME: home, XDG_CONFIG_HOME: config });
  assert.equal(out.code, null, `still running: ${out.stderr}`);
  try {
    const ini = fs.readFileSync(path.join(dir, 'tunlet.ini'), 'latin1');
    const text = music.replace(/[^\x00-\x7f]/gu, (c) => `&#${c.codePointAt(0)};`);
    assert.ok(ini.includes(`\r\nrootFolder=${text}\r\n`), ini);
    assert.ok(ini.includes(`\r\ncurrentFolder=${text}\r\n`), ini);
    const page = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(WAIT_MS) });
    const body = Buffer.from(await page.arrayBuffer()).toString('latin1');
    assert.ok(body.includes('value="M:Caf&#233;.wav"'), body);
    assert.ok(body.includes('value="F:Beyonc&#233;"'), body);
    assert.ok(!body.includes('value="F:.."'), 'the root has no [..]');
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
  assert.deepEqual(apacheProcesses(), []);
});

// One GET of `url`: true when it was answered 200 within `timeoutMs`.
function answered(url, timeoutMs) {
  return new Promise((resolve) => {
    const request = http.get(url, { timeout: timeoutMs }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode === 200));
      response.on('error', () => resolve(false));
    });
    request.on('timeout', () => request.destroy());
    request.on('error', () => resolve(false));
  });
}

// How long a whole start takes here, from the launch until the script says where it serves.
async function wholeStartMs() {
  const dir = folderToServe('whole-start');
  const started = Date.now();
  const { child, out, exited } = await serve(['--dir', dir, '--listen', `127.0.0.1:${await freePort()}`], /open http:\S+/);
  const ms = Date.now() - started;
  assert.equal(out.code, null, `a start that did not serve: ${out.stderr}`);
  child.kill('SIGTERM');
  await exited;
  fs.rmSync(dir, { recursive: true, force: true });
  return ms;
}

// A SIGTERM at each moment of the start, every 20 ms from the launch until a run has served
// before its signal: the settings file is as it was before the run or as the run wrote it,
// and once a page was served it is there. A folder without a settings file (the run writes
// one) and a folder with the user's own (which stays byte for byte).
test('a SIGTERM at any moment of the start keeps tunlet.ini as it was or as written, and once served', async () => {
  // On a machine so slow that a start takes more than a second, the moments are a fiftieth of
  // a start apart: as many of them fall in each part of the start as on a quick one, and the
  // runs do not grow with the square of the start.
  const STEP_MS = Math.max(20, Math.ceil((await wholeStartMs()) / 50));
  // Bounded by the suite's wait: a signal that late comes long after a start on a loaded
  // machine has served.
  const OWN = Buffer.from('[tunlet]\r\nextension=*.wav\r\n; the user\'s own\r\n');
  for (const own of [false, true]) {
    const seen = [];
    let servedBeforeSignal = false;
    for (let i = 0; !servedBeforeSignal; i++) {
      assert.ok(i * STEP_MS < WAIT_MS, `no run served within ${WAIT_MS} ms of its start`);
      const dir = folderToServe(`sigterm-${own ? 'own' : 'none'}-${i}`);
      const ini = path.join(dir, 'tunlet.ini');
      if (own) fs.writeFileSync(ini, OWN);
      const port = await freePort();
      const { child, exited } = await serve(['--dir', dir, '--listen', `127.0.0.1:${port}`], null, 0);
      // A page fetched over and over until the signal: whether one was served before it.
      let served = false;
      let signalled = false;
      const fetching = (async () => {
        while (!signalled) {
          if (await answered(`http://127.0.0.1:${port}/`, 1000)) served = served || !signalled;
          else await new Promise((r) => setTimeout(r, 2));
        }
      })();
      await new Promise((r) => setTimeout(r, i * STEP_MS));
      signalled = true;
      const servedThen = served;
      servedBeforeSignal = /open http:/.test(child.stdoutSoFar());
      child.kill('SIGTERM');
      const done = await exited;
      await fetching;
      const after = fs.existsSync(ini) ? fs.readFileSync(ini) : null;
      const at = `SIGTERM at ${i * STEP_MS} ms (${done.code ?? done.signal}: ${done.stderr.trim()})`;
      if (servedThen || servedBeforeSignal) assert.ok(after, `${at}: a page was served, and tunlet.ini is gone`);
      if (own) assert.deepEqual(after, OWN, `${at}: the user's tunlet.ini changed`);
      else if (after) seen.push({ at, after });
      assert.deepEqual(fs.readdirSync(tmp), [], `${at}: the run left files of its own in TMPDIR`);
      fs.rmSync(dir, { recursive: true, force: true });
    }
    // Each file found is the one the run writes: all the same, ending as a settings file does.
    for (const { at, after } of seen) {
      assert.deepEqual(after, seen[seen.length - 1].after, `${at}: a tunlet.ini of its own`);
      assert.match(after.toString('latin1'), /^\[tunlet\]\r\n(.*\r\n)*extension=[^\r\n]*\r\n/, at);
    }
  }
  assert.deepEqual(apacheProcesses(), [], 'no Apache process is left');
});

test('it fails in one line, with no server left, when it cannot serve', async (t) => {
  const blocker = net.createServer();
  const busyPort = await freePort();
  await new Promise((resolve) => blocker.listen(busyPort, '127.0.0.1', resolve));
  const aFile = path.join(fx.base, 'a-file');
  fs.writeFileSync(aFile, '');
  // A folder that a successful run would make, two levels deep.
  const toBeMade = path.join(fx.base, 'to-be-made', 'served');
  const cases = [
    { name: 'port in use', args: ['--dir', toBeMade, '--listen', `127.0.0.1:${busyPort}`], says: /already in use/ },
    { name: 'folder that cannot be made', args: ['--dir', path.join(aFile, 'x'), '--listen', `127.0.0.1:${await freePort()}`], says: /cannot create the served folder/ },
    { name: 'no port', args: ['--dir', toBeMade, '--listen', '127.0.0.1'], says: /HOST:PORT|port/ },
    // A machine where the packages are missing and apt-get cannot get them.
    { name: 'package that cannot be installed', args: ['--dir', toBeMade, '--listen', `127.0.0.1:${await freePort()}`], says: /could not|failed/, path: noPackages() },
    // Failures after the folder, its files (and as root the user) were made: all undone.
    // Apache's own reason, quoted, and where its log stays.
    { name: 'server that does not start, new folder', args: ['--dir', toBeMade, '--listen', `127.0.0.1:${await freePort()}`], says: /^tunlet: Apache did not start: \(13\)Permission denied: AH00015: Unable to open logs \(its log: (\/\S+)\)$/, path: APACHE_UNABLE(), logHolds: 'AH00015: Unable to open logs' },
    { name: 'server that does not start, existing folder', args: ['--dir', fx.served, '--listen', `127.0.0.1:${await freePort()}`], says: /^tunlet: Apache did not start: \(13\)Permission denied: AH00015: Unable to open logs \(its log: (\/\S+)\)$/, path: APACHE_UNABLE(), logHolds: 'AH00015' },
    // No reason of its own: the command and its exit status.
    { name: 'server that ends without a word', args: ['--dir', toBeMade, '--listen', `127.0.0.1:${await freePort()}`], says: /^tunlet: Apache did not start: apache2 -f \S+ -DFOREGROUND exited with status 3 and wrote no error \(its log: (\/\S+)\)$/, path: APACHE_SILENT() },
  ];
  if (process.getuid() === 0) {
    // Root's folder with other files in it is not given away to the program's user.
    const shared = path.join(fx.base, 'roots-folder');
    fs.mkdirSync(shared);
    fs.writeFileSync(path.join(shared, 'music.mp3'), '');
    cases.push({ name: "root's folder with other files", args: ['--dir', shared, '--listen', `127.0.0.1:${await freePort()}`], says: /belongs to root/ });
  }
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        // The machine as it was: the user, the folder to be made (absent) and the served one.
        const before = machineState([path.dirname(toBeMade), fx.served]);
        const { out, exited } = await serve(c.args, null, 120000, c.path);
        const done = await exited;
        assert.notEqual(done.code, 0);
        const lines = out.stderr.trim().split('\n');
        assert.equal(lines.length, 1, `one line: ${out.stderr}`);
        const said = c.says.exec(lines[0]);
        assert.ok(said, `${lines[0]} is like ${c.says}`);
        if (said[1]) {
          // The log the line names is there after the run, in the user's state folder.
          assert.equal(said[1], path.join(state, 'tunlet', 'apache-error.log'));
          assert.ok(fs.existsSync(said[1]), `${said[1]} stays`);
          if (c.logHolds) assert.ok(fs.readFileSync(said[1], 'utf8').includes(c.logHolds), `${said[1]} holds ${c.logHolds}`);
        }
        assert.deepEqual(apacheProcesses(), []);
        assert.deepEqual(machineState([path.dirname(toBeMade), fx.served]), before, 'the machine as it was');
      });
    }
  } finally {
    blocker.close();
  }
});

test('an address other than the loopback is refused without --auth or --no-auth', async () => {
  // A documentation address (TEST-NET-1): even a mistake sends nothing anywhere.
  const dir = path.join(fx.base, 'never-made');
  const cases = [
    { name: 'no choice', args: ['--dir', dir, '--listen', '192.0.2.1:8080'], says: /192\.0\.2\.1:8080 .*--auth FILE.*--no-auth/ },
    { name: 'every address', args: ['--dir', dir, '--listen', '0.0.0.0:8080'], says: /--auth FILE/ },
    { name: 'a missing --auth file', args: ['--dir', dir, '--listen', '192.0.2.1:8080', '--auth', path.join(fx.base, 'no-passwd')], says: /does not exist/ },
    { name: 'both', args: ['--dir', dir, '--listen', '192.0.2.1:8080', '--auth', SERVE, '--no-auth'], says: /exclude each other/ },
    // The home network always gets a password.
    { name: '--lan without a password', args: ['--lan', '--no-auth', '--dir', dir], says: /^tunlet: --lan always has a password/ },
    { name: 'a --host that is no name', args: ['--dir', dir, '--host', 'a b', '--listen', '127.0.0.1:8080'], says: /--host wants a host name/ },
    // A port alone is the home network's address on that port, which only --lan finds.
    { name: 'a port without an address', args: ['--dir', dir, '--listen', ':18080'], says: /^tunlet: --listen :18080 names no address: give HOST:PORT, or --lan/ },
    { name: '--player-changes without --lan', args: ['--dir', dir, '--player-changes'], says: /--player-changes is for --lan/ },
  ];
  if (process.getuid() === 0) {
    const closed = path.join(fx.base, 'closed-passwd');
    fs.writeFileSync(closed, 'you:x\n', { mode: 0o600 });
    cases.push({ name: 'an --auth file the serving user cannot read', args: ['--dir', dir, '--listen', '192.0.2.1:8080', '--auth', closed], says: /cannot be read by the user/ });
  }
  for (const c of cases) {
    // A PATH without packages: had the script gone on, it would have failed otherwise.
    const { out, exited } = await serve(c.args, null, 120000, noPackages());
    const done = await exited;
    assert.notEqual(done.code, 0, c.name);
    const lines = out.stderr.trim().split('\n');
    assert.equal(lines.length, 1, `${c.name}: one line: ${out.stderr}`);
    assert.match(lines[0], c.says, c.name);
    assert.equal(out.stdout, '', c.name);
    assert.ok(!fs.existsSync(dir), `${c.name}: nothing was created`);
    assert.deepEqual(fs.readdirSync(tmp), [], `${c.name}: no Apache folder was made`);
    assert.deepEqual(apacheProcesses(), [], `${c.name}: nothing was started`);
  }
});

test('--help prints the usage and succeeds; a wrong argument prints it as an error', () => {
  const cases = [
    { args: ['--help'], status: 0, usageOn: 'stdout' },
    { args: ['-h'], status: 0, usageOn: 'stdout' },
    { args: ['--frobnicate'], status: 2, usageOn: 'stderr', first: /^tunlet: unknown argument: --frobnicate$/ },
  ];
  for (const c of cases) {
    const r = spawnSync(SERVE, c.args, { encoding: 'utf8', env: { ...process.env, PATH: noPackages() }, timeout: 120000 });
    assert.equal(r.status, c.status, c.args.join(' '));
    const usage = r[c.usageOn];
    const other = r[c.usageOn === 'stdout' ? 'stderr' : 'stdout'];
    const lines = usage.split('\n');
    if (c.first) assert.match(lines.shift(), c.first);
    assert.match(lines[0], /^Usage: scripts\/serve /, usage);
    for (const option of ['--lan', '--player-changes', '--listen', '--stop', '--uninstall', '--help']) assert.ok(usage.includes(option), `${option} in ${usage}`);
    assert.ok(!usage.includes('set -euo'), 'the usage ends where the comment does');
    assert.equal(other, '', c.args.join(' '));
  }
});

test('with --auth every request needs a user and password of the file', async () => {
  const dir = folderToServe('with-auth');
  const { file, user, password } = makePasswordFile(fx.base);
  const port = await freePort();
  const { child, out, exited } = await serve(['--dir', dir, '--listen', `127.0.0.1:${port}`, '--auth', file], /open http:\S+/);
  assert.equal(out.code, null, `still running: ${out.stderr}`);
  try {
    const url = `http://127.0.0.1:${port}/`;
    const get = (target, headers = {}) => fetch(target, { headers, signal: AbortSignal.timeout(WAIT_MS) });
    const basic = (u, p) => ({ Authorization: 'Basic ' + Buffer.from(`${u}:${p}`).toString('base64') });
    for (const target of [url, `${url}tunlet.exe`, `${url}tunlet.exe?stop`]) {
      const anonymous = await get(target);
      assert.equal(anonymous.status, 401, target);
      assert.match(anonymous.headers.get('www-authenticate'), /^Basic realm="tunlet"/);
      assert.equal((await get(target, basic(user, 'wrong'))).status, 401, target);
    }
    const page = await get(url, basic(user, password));
    assert.equal(page.status, 200);
    assert.match(new TextDecoder('shift_jis').decode(await page.arrayBuffer()), /起動していません/);
    // The settings file it made keeps the page inside the folder it opens on.
    const ini = fs.readFileSync(path.join(dir, 'tunlet.ini'), 'latin1');
    const opens = /currentFolder=([^\r]*)\r\n/.exec(ini);
    const root = /rootFolder=([^\r]*)\r\n/.exec(ini);
    assert.ok(root, ini);
    if (opens) assert.equal(root[1], opens[1]);
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
  assert.deepEqual(apacheProcesses(), []);
});

// One request with a Host header of our choosing (fetch sets its own), to 127.0.0.1:port.
function rawRequest(port, { method = 'GET', host, target = '/', headers = {}, body = '', timeout = WAIT_MS }) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, method, path: target, headers: { ...(host === undefined ? {} : { Host: host }), ...headers }, timeout },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('latin1') }));
      },
    );
    req.on('timeout', () => req.destroy(new Error(`no answer within ${timeout / 1000} s`)));
    req.on('error', reject);
    req.end(body);
  });
}

test("the server answers only its own names, no TRACE, no framing, and writes nothing others may change", async () => {
  const dir = folderToServe('hardened');
  const port = await freePort();
  // Under a umask that would leave every file open to everyone.
  const { child, out, exited } = await serve(['--dir', dir, '--listen', `127.0.0.1:${port}`, '--host', 'music.example'], /open http:\S+/, 120000, process.env.PATH, '000');
  assert.equal(out.code, null, `still running: ${out.stderr}`);
  try {
    const me = os.hostname();
    for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `LocalHost:${port}`, `${me}:${port}`, `${me}.local:${port}`, `music.example:${port}`, 'music.example']) {
      assert.equal((await rawRequest(port, { host })).status, 200, host);
    }
    // A name of someone else's that resolves here (DNS rebinding).
    for (const host of [`evil.example:${port}`, `127.0.0.1.evil.example:${port}`, `${me}.evil.example`]) {
      const answer = await rawRequest(port, { host });
      assert.equal(answer.status, 421, `Host: ${host}`);
      assert.doesNotMatch(answer.body, /FORM/);
    }
    const refused = await rawRequest(port, { host: `evil.example:${port}`, method: 'POST', target: '/tunlet.exe?ext', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: 'EXT=*.txt' });
    assert.equal(refused.status, 421);
    assert.doesNotMatch(fs.readFileSync(path.join(dir, 'tunlet.ini'), 'latin1'), /\*\.txt/, 'nothing changed');
    // TRACE would echo the request back, credentials and all.
    const trace = await rawRequest(port, { host: `127.0.0.1:${port}`, method: 'TRACE', headers: { Cookie: 'secret=1' } });
    assert.equal(trace.status, 405);
    assert.doesNotMatch(trace.body, /secret=1/);
    // A body above the bound gets its refusal, not a reset: the program reads and drops it.
    for (const size of [5e6, 50e6]) {
      for (const target of ['/tunlet.exe?ext', '/', '/tunlet.exe?remote']) {
        const answer = await rawRequest(port, { host: `127.0.0.1:${port}`, method: 'POST', target, headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: Buffer.alloc(size, 'x'), timeout: 60000 });
        assert.equal(answer.status, 413, `${size} bytes to ${target}`);
      }
    }
    // Only the program at the top of the folder runs: one in a folder below is neither run
    // nor handed out, whichever way it is asked for.
    const sub = path.join(dir, 'album');
    fs.mkdirSync(sub);
    const ran = path.join(sub, 'ran');
    fs.writeFileSync(path.join(sub, 'tunlet.exe'), `#!/bin/sh\ntouch '${ran}'\nprintf 'Content-type: text/plain\\r\\n\\r\\nran'\n`, { mode: 0o755 });
    for (const target of ['/album/tunlet.exe', '/album/', '/album/tunlet.exe?stop', '/album//tunlet.exe', '/%61lbum/tunlet.exe']) {
      const answer = await rawRequest(port, { host: `127.0.0.1:${port}`, target });
      assert.equal(answer.status, 403, target);
      assert.doesNotMatch(answer.body, /ran|#!/, target);
    }
    assert.ok(!fs.existsSync(ran), 'the program below the top was run');
    // No page may frame it, nor embed it: said on the page, the redirect, the cover and the
    // errors alike, once each (a header said twice is not read).
    const answers = [
      await rawRequest(port, { host: `127.0.0.1:${port}` }),
      await rawRequest(port, { host: `127.0.0.1:${port}`, target: '/tunlet.ini' }),
      await rawRequest(port, { host: `127.0.0.1:${port}`, method: 'POST', target: '/tunlet.exe?ext', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: 'EXT=*.wav' }),
      await rawRequest(port, { host: `127.0.0.1:${port}`, target: '/tunlet.exe?art' }),
      await rawRequest(port, { host: `evil.example:${port}` }),
      await rawRequest(port, { host: `127.0.0.1:${port}`, target: '/album/tunlet.exe' }),
      await rawRequest(port, { host: `127.0.0.1:${port}`, method: 'POST', target: '/tunlet.exe?ext', headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Sec-Fetch-Site': 'cross-site' }, body: 'EXT=*.x' }),
    ];
    assert.deepEqual(answers.map((a) => a.status), [200, 403, 302, 404, 421, 403, 403]);
    for (const a of answers) {
      assert.equal(a.headers['x-frame-options'], 'DENY');
      assert.equal(a.headers['content-security-policy'], "frame-ancestors 'none'");
      assert.equal(a.headers['cross-origin-resource-policy'], 'same-origin', `${a.status}`);
    }
    // What the script made and what the program then wrote, whatever the umask: no file that
    // another user may change.
    const [httpd] = fs.readdirSync(tmp).filter((n) => n.startsWith('tunlet-httpd.'));
    const written = [path.join(dir, 'tunlet.ini'), path.join(dir, 'tunlet.ini.lock'), path.join(dir, 'tunlet.exe'), path.join(tmp, httpd, 'httpd.conf'), path.join(state, 'tunlet', 'apache-error.log')];
    for (const file of written) {
      if (!fs.existsSync(file)) continue;
      assert.equal(fs.statSync(file).mode & 0o022, 0, `${file} is not writable by others: ${(fs.statSync(file).mode & 0o777).toString(8)}`);
    }
    assert.equal(fs.statSync(path.join(dir, 'tunlet.ini')).mode & 0o777, 0o644);
    assert.equal(fs.statSync(dir).mode & 0o022, 0);
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
  assert.deepEqual(apacheProcesses(), []);
});

test('on the IPv6 loopback it answers its own address and refuses other names', async (t) => {
  // Only where this machine has an IPv6 loopback.
  const probe = net.createServer();
  const hasV6 = await new Promise((resolve) => {
    probe.once('error', () => resolve(false));
    probe.listen(0, '::1', () => probe.close(() => resolve(true)));
  });
  if (!hasV6) return t.skip('this machine has no IPv6 loopback (::1)');
  const port = await freePort();
  const { child, out, exited } = await serve(['--dir', fx.served, '--listen', `[::1]:${port}`], /open http:\S+/);
  assert.equal(out.code, null, `still running: ${out.stderr}`);
  try {
    assert.equal(/open (http:\S+)/.exec(out.stdout)[1], `http://[::1]:${port}/`);
    const ask = (host) => new Promise((resolve, reject) => {
      const req = http.request({ host: '::1', port, path: '/', headers: { Host: host }, timeout: WAIT_MS }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      });
      req.on('error', reject);
      req.end();
    });
    assert.equal(await ask(`[::1]:${port}`), 200);
    assert.equal(await ask(`localhost:${port}`), 200);
    assert.equal(await ask(`evil.example:${port}`), 421);
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
});

test('a package lock held by another apt is waited for, saying so, then given up in one line', async (t) => {
  // apt-get that finds the lock held `held` times (a count kept in a file), then succeeds.
  const bin = path.join(fx.base, 'locked-apt-bin');
  fs.mkdirSync(bin, { recursive: true });
  const count = path.join(bin, 'count');
  const tools = {
    'dpkg-query': 'exit 1',
    'apt-get': `n=$(cat "${count}" 2>/dev/null || echo 0); echo $((n + 1)) >"${count}"
if [ "$n" -lt "$HELD" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
exit 0`,
    sudo: 'exec "$@"',
  };
  for (const [name, body] of Object.entries(tools)) fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  const install = (held, wait) => {
    fs.rmSync(count, { force: true });
    return spawnSync('bash', ['-c', '. scripts/setup-common && tunlet_need_packages tunlet-test-package'], {
      cwd: TOP,
      encoding: 'utf8',
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, HELD: String(held), TUNLET_APT_LOCK_WAIT: String(wait), TUNLET_APT_LOCK_RETRY: '1' },
      timeout: 60000,
    });
  };
  await t.test('released while it waits: installed', () => {
    const r = install(3, 30);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr.match(/waiting for it/g)?.length, 1, `said once: ${r.stderr}`);
    assert.equal(Number(fs.readFileSync(count, 'utf8')), 5, 'update tried three times, then update and install');
  });
  await t.test('held all along: one line after the wait', () => {
    const started = Date.now();
    const r = install(1000, 3);
    assert.notEqual(r.status, 0);
    assert.ok(Date.now() - started >= 3000, 'it waited');
    const lines = r.stderr.trim().split('\n');
    assert.match(lines[0], /^tunlet: installing tunlet-test-package$/);
    assert.equal(r.stderr.match(/waiting for it/g)?.length, 1, r.stderr);
    assert.match(lines[lines.length - 1], /^tunlet: apt-get update failed$/);
  });
});
