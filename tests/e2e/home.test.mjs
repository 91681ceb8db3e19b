// scripts/serve as a desktop user meets it at home, as a user of the machine that the test
// makes (with a copy of the checkout of its own, so that the copy can be built by that user and
// moved): sudo from that user serves in that user's session, --lan on the home network of a
// network namespace the test makes (every request from inside it), and --install/--uninstall.
// Needs root, or sudo without a password.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { TOP, WAIT_MS, freePort, waitUntil } from './lib/servers.mjs';

const IS_ROOT = process.getuid() === 0;
const CAN_ROOT = IS_ROOT || spawnSync('sudo', ['-n', 'true']).status === 0;
const SKIP = CAN_ROOT ? false : 'needs root or sudo without a password (it makes a user and network namespaces)';
const TAG = crypto.randomBytes(3).toString('hex');
const NAME = `tunlet-t${TAG}`;
const sjis = new TextDecoder('shift_jis');

let work, home, checkout, uid, gid;
const namespaces = [];
const started = new Set();

// The command as root: itself when this runs as root, else through sudo.
function asRoot(argv) {
  return IS_ROOT ? argv : ['sudo', '-n', '--', ...argv];
}
function run(argv, opts = {}) {
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', timeout: 120000, ...opts });
  if (opts.check !== false && r.status !== 0) throw new Error(`${argv.join(' ')}: ${r.status} ${r.stderr}${r.error || ''}`);
  return r;
}
// The environment a login of the test user has: its home, an ordinary user's PATH (no sbin).
function loginEnv(extra = {}) {
  return { HOME: home, USER: NAME, LOGNAME: NAME, PATH: '/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games', LANG: 'C.UTF-8', ...extra };
}
// The command as the test user, with exactly `env`.
function asUser(argv, env = loginEnv()) {
  return asRoot(['setpriv', `--reuid=${uid}`, `--regid=${gid}`, '--init-groups', '--', 'env', '-i',
    ...Object.entries(env).map(([k, v]) => `${k}=${v}`), ...argv]);
}

// Starts argv (a command line for asRoot/asUser) in the background; the wrapped command notes
// its pid first, which every exec after keeps, so that it can be signalled as root.
function startBackground(wrap, argv, env) {
  const pidFile = path.join(work, 'pids', crypto.randomBytes(4).toString('hex'));
  const command = wrap(['bash', '-c', 'echo $$ >"$0"; exec "$@"', pidFile, ...argv], env);
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
  const proc = { child, stdout: '', stderr: '', code: undefined };
  child.stdout.on('data', (d) => (proc.stdout += d));
  child.stderr.on('data', (d) => (proc.stderr += d));
  proc.exited = new Promise((resolve) => child.once('exit', (code) => resolve((proc.code = code))));
  proc.pid = () => {
    try {
      return Number(fs.readFileSync(pidFile, 'utf8'));
    } catch {
      return 0;
    }
  };
  proc.stop = async () => {
    const pid = proc.pid();
    if (proc.code === undefined && pid) run(asRoot(['kill', '-TERM', String(pid)]), { check: false });
    const timer = setTimeout(() => pid && run(asRoot(['kill', '-KILL', String(pid)]), { check: false }), 20000);
    if (pid || proc.code !== undefined) await proc.exited;
    clearTimeout(timer);
    started.delete(proc);
  };
  started.add(proc);
  return proc;
}

// Waits until the started process prints a line matching `pattern`, or fails with its output.
// The first serve of the copy builds the program, which takes minutes on a busy machine.
async function waitFor(proc, pattern, ms = 600000) {
  const deadline = Date.now() + ms;
  while (!pattern.test(proc.stdout)) {
    if (proc.code !== undefined) throw new Error(`ended with ${proc.code}: ${proc.stdout}${proc.stderr}`);
    if (Date.now() > deadline) throw new Error(`no ${pattern} within ${ms} ms: ${proc.stdout}${proc.stderr}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// GET of a page from inside the network namespace (or, with ns null, from here), with `auth`
// as user:password, and `host` for the Host header: {status, headers, text}.
function fetchInside(ns, url, { auth = '', host = '', method = 'GET' } = {}) {
  const code = `
    const http = require('node:http');
    const [url, auth, host, method] = process.argv.slice(1);
    const u = new URL(url);
    const headers = {};
    if (auth) headers.Authorization = 'Basic ' + Buffer.from(auth).toString('base64');
    if (host) headers.Host = host;
    const req = http.request({ host: u.hostname, port: u.port, path: u.pathname + u.search, method, headers, timeout: ${WAIT_MS} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => console.log(JSON.stringify({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('base64') })));
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', (e) => { console.log(JSON.stringify({ error: String(e) })); });
    req.end();`;
  const argv = ['node', '-e', code, url, auth, host, method];
  const r = run(ns ? asRoot(['ip', 'netns', 'exec', ns, ...argv]) : argv);
  const answer = JSON.parse(r.stdout);
  if (answer.error) throw new Error(`${url}: ${answer.error}`);
  return { status: answer.status, headers: answer.headers, text: sjis.decode(Buffer.from(answer.body, 'base64')) };
}

// Waits until the server `proc` (startBackground) answers the page at `url` from here with 200,
// at most WAIT_MS, and returns that page; fails at once when the server ends.
async function servedPage(proc, url) {
  let last = null;
  return waitUntil(() => {
    if (proc.code !== undefined) throw new Error(`it ended with ${proc.code}: ${proc.stdout}${proc.stderr}`);
    try {
      last = fetchInside(null, url);
      return last.status === 200 ? last : null;
    } catch (e) {
      last = e;
      return null;
    }
  }, `${url} to be served`, WAIT_MS, () => String(last?.status ?? last));
}

// Whether the server `proc` ends by itself within WAIT_MS.
function endsByItself(proc) {
  return Promise.race([proc.exited.then(() => true), new Promise((res) => setTimeout(() => res(false), WAIT_MS))]);
}

// The processes of user `uid`, zombies included: [pid].
function processesOf(uid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (Number(/^Uid:\s*(\d+)/m.exec(fs.readFileSync(`/proc/${entry}/status`, 'utf8'))[1]) === uid) found.push(entry);
    } catch {}
  }
  return found;
}

// A network namespace of this test's: the loopback up, and, with `address` (CIDR), an interface
// holding it (one end of a pair whose both ends stay inside) with a default route through the
// first address of its network.
function makeNamespace(suffix, address) {
  const ns = `tunlet-${TAG}-${suffix}`;
  run(asRoot(['ip', 'netns', 'add', ns]));
  namespaces.push(ns);
  run(asRoot(['ip', '-n', ns, 'link', 'set', 'lo', 'up']));
  if (address) {
    const [ip, bits] = address.split('/');
    const gateway = ip.replace(/\.\d+$/, '.1');
    run(asRoot(['ip', '-n', ns, 'link', 'add', 'tl0', 'type', 'veth', 'peer', 'name', 'tl1']));
    run(asRoot(['ip', '-n', ns, 'addr', 'add', `${ip}/${bits}`, 'dev', 'tl0']));
    run(asRoot(['ip', '-n', ns, 'link', 'set', 'tl1', 'up']));
    run(asRoot(['ip', '-n', ns, 'link', 'set', 'tl0', 'up']));
    run(asRoot(['ip', '-n', ns, 'route', 'add', 'default', 'via', gateway, 'dev', 'tl0']));
  }
  return ns;
}

// scripts/serve of the copy, as the test user inside namespace `ns`.
function serveInside(ns, args, env = loginEnv()) {
  return startBackground((argv) => asRoot(['ip', 'netns', 'exec', ns, ...asUser(argv, env).slice(IS_ROOT ? 0 : 3)]), [path.join(checkout, 'scripts/serve'), ...args]);
}

// Decodes a QR code drawn by qrencode -t UTF8 (each character two modules above each other)
// with zbarimg, trying both readings of which blocks are dark.
function decodeQr(lines) {
  const rows = [];
  for (const line of lines) {
    const top = [];
    const bottom = [];
    for (const ch of line) {
      top.push(ch === '█' || ch === '▀' ? 1 : 0);
      bottom.push(ch === '█' || ch === '▄' ? 1 : 0);
    }
    rows.push(top, bottom);
  }
  const width = Math.max(...rows.map((r) => r.length));
  const scale = 8;
  const margin = 4;
  for (const dark of [1, 0]) {
    const size = (n) => (n + 2 * margin) * scale;
    const pixels = [];
    for (let y = 0; y < size(rows.length); y++) {
      const row = [];
      for (let x = 0; x < size(width); x++) {
        const my = Math.floor(y / scale) - margin;
        const mx = Math.floor(x / scale) - margin;
        const v = my >= 0 && my < rows.length && mx >= 0 && mx < width ? (rows[my][mx] ?? 0) : 0;
        row.push(v === dark ? 1 : 0);
      }
      pixels.push(row.join(' '));
    }
    const file = path.join(work, `qr-${dark}.pbm`);
    fs.writeFileSync(file, `P1\n${size(width)} ${size(rows.length)}\n${pixels.join('\n')}\n`);
    const r = run(['zbarimg', '--quiet', '--raw', file], { check: false });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  return null;
}

// The test user's files, some closed to others, are looked at through root.
const asSeenByRoot = {
  stat(p) {
    const r = run(asRoot(['stat', '-c', '%i %f %u', p]), { check: false });
    if (r.status !== 0) return null;
    const [ino, mode, owner] = r.stdout.trim().split(' ');
    return { ino: Number(ino), mode: parseInt(mode, 16), uid: Number(owner) };
  },
  read(p) {
    return Buffer.from(run(asRoot(['base64', '-w0', p])).stdout.trim(), 'base64');
  },
  exists(p) {
    return run(asRoot(['test', '-e', p]), { check: false }).status === 0;
  },
  readlink(p) {
    return run(asRoot(['readlink', p])).stdout.replace(/\n$/, '');
  },
};

// Every entry under `folder` (by path: inode, mode, owner, type, link target, the bytes' hash),
// those at or under a path of `skip` left out.
function tree(folder, skip = []) {
  if (!asSeenByRoot.exists(folder)) return {};
  const out = {};
  const fields = run(asRoot(['find', folder, '-printf', '%p\\0%i\\0%m\\0%U\\0%y\\0%l\\0'])).stdout.split('\0');
  for (let i = 0; i + 5 < fields.length; i += 6) {
    const [p, ino, mode, owner, type, link] = fields.slice(i, i + 6);
    if (skip.some((s) => p === s || p.startsWith(`${s}/`))) continue;
    out[p] = { ino, mode, owner, type, link };
  }
  const sums = run(asRoot(['find', folder, '-type', 'f', '-exec', 'sha256sum', '{}', '+'])).stdout;
  for (const line of sums.split('\n').filter(Boolean)) {
    const [, hash, p] = /^(\S+)\s+(.*)$/.exec(line);
    if (out[p]) out[p].hash = hash;
  }
  return out;
}

before(() => {
  if (SKIP) return;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tunlet-e2e-home.'));
  fs.chmodSync(work, 0o755);
  // Where each started command notes its pid, whichever user it runs as.
  fs.mkdirSync(path.join(work, 'pids'), { mode: 0o777 });
  fs.chmodSync(path.join(work, 'pids'), 0o777);
  home = path.join(work, 'home');
  // A user id far from the ones a machine hands out first: the test ends every process of its
  // user at its close, and a chroot or container on the same kernel may have a user 1000 too.
  let id;
  do id = 20000 + crypto.randomInt(30000);
  while (spawnSync('getent', ['passwd', String(id)]).status === 0 || spawnSync('getent', ['group', String(id)]).status === 0);
  run(asRoot(['useradd', '--create-home', '--home-dir', home, '--shell', '/bin/bash', '--uid', String(id),
    '--user-group', NAME]));
  uid = Number(run(['id', '-u', NAME]).stdout.trim());
  gid = Number(run(['id', '-g', NAME]).stdout.trim());
  // The checkout as the user's own: the sources, without builds and installed modules.
  checkout = path.join(home, 'tunlet');
  run(asRoot(['mkdir', checkout]));
  const tar = spawnSync('bash', ['-c', `tar -C "$0" --exclude='./build-*' --exclude=./.git --exclude=./tests/e2e/node_modules -cf - . | ${asRoot(['tar', '-C', checkout, '-xf', '-']).join(' ')}`, TOP], { encoding: 'utf8' });
  assert.equal(tar.status, 0, tar.stderr);
  run(asRoot(['chown', '-R', `${uid}:${gid}`, home]));
  // Its session's runtime folder, as a login makes it.
  run(asRoot(['install', '-d', '-m', '755', '/run/user']));
  run(asRoot(['install', '-d', '-m', '700', '-o', String(uid), '-g', String(gid), `/run/user/${uid}`]));
});

after(async () => {
  if (SKIP) return;
  for (const proc of [...started]) await proc.stop().catch(() => {});
  // Whatever of the test user still runs (an Apache child, a player) is this test's: ended by
  // its pid, and gone before its namespaces and its user are.
  for (const pid of processesOf(uid)) run(asRoot(['kill', '-KILL', pid]), { check: false });
  const left = await waitUntil(() => processesOf(uid).length === 0, `the processes of ${NAME} to end`, WAIT_MS, () => processesOf(uid).join(' '))
    .then(() => null, (e) => e);
  for (const ns of namespaces) run(asRoot(['ip', 'netns', 'delete', ns]), { check: false });
  run(asRoot(['rm', '-rf', `/run/user/${uid}`]), { check: false });
  run(asRoot(['userdel', NAME]), { check: false });
  run(asRoot(['rm', '-rf', work]), { check: false });
  if (left) throw left;
});

test('sudo scripts/serve from a desktop user serves as that user, in that session, leaving nothing to root', { skip: SKIP }, async () => {
  const runtime = `/run/user/${uid}`;
  const bus = `unix:path=${runtime}/bus`;
  const session = loginEnv({ XDG_RUNTIME_DIR: runtime, DBUS_SESSION_BUS_ADDRESS: bus });
  // The user's session bus, where the desktop has it, and the user's mpv playing on it.
  const dbus = startBackground(asUser, ['dbus-daemon', '--session', '--nofork', `--address=${bus}`], session);
  await waitUntil(() => asSeenByRoot.exists(`${runtime}/bus`), `the session bus at ${runtime}/bus`, WAIT_MS, () => dbus.stderr);
  const wav = path.join(home, 'row-of-what-plays.wav');
  run(asUser(['sox', '-n', '-r', '8000', '-c', '1', wav, 'synth', '60', 'sine', '440']));
  const mpv = startBackground(asUser, ['mpv', '--no-video', '--ao=null', '--loop=inf', '--no-terminal', wav], session);
  // What an earlier run as root left in the user's build folder.
  run(asRoot(['mkdir', '-p', path.join(checkout, 'build-release')]));
  run(asRoot(['chown', `${uid}:${gid}`, path.join(checkout, 'build-release')]));
  run(asRoot(['touch', path.join(checkout, 'build-release', 'left-by-root')]));

  const port = await freePort();
  // As sudo leaves it: root, root's home, a PATH with sbin, and who ran it.
  const sudoEnv = ['env', '-i', 'HOME=/root', 'PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin', 'LANG=C.UTF-8',
    `SUDO_USER=${NAME}`, `SUDO_UID=${uid}`, `SUDO_GID=${gid}`, 'SUDO_COMMAND=scripts/serve'];
  const serve = startBackground((argv) => asRoot([...sudoEnv, ...argv]), [path.join(checkout, 'scripts/serve'), '--listen', `127.0.0.1:${port}`]);
  try {
    await waitFor(serve, /open http:\S+/);
    const served = path.join(home, '.local/share/tunlet');
    assert.match(serve.stdout, new RegExp(`serving ${served.replace(/[.]/g, '\\.')}\\n`), 'the user\'s default folder, served as the user');
    assert.doesNotMatch(serve.stderr, /run as root/);
    assert.equal(asSeenByRoot.stat(path.join(served, 'tunlet.ini')).uid, uid);
    // The user has no music folder: one is made, empty, and the page is rooted there, never at
    // the home folder with its settings and keys.
    const music = path.join(home, 'Music');
    const ini = asSeenByRoot.read(path.join(served, 'tunlet.ini')).toString('latin1');
    assert.match(ini, new RegExp(`\\r\\nrootFolder=${music}\\r\\n`));
    assert.match(ini, new RegExp(`\\r\\ncurrentFolder=${music}\\r\\n`));
    assert.equal(asSeenByRoot.stat(music).uid, uid);
    assert.equal(run(asRoot(['find', music, '-mindepth', '1'])).stdout, '', 'made empty');
    assert.match(serve.stderr, new RegExp(`^tunlet: there was no music folder, so ${music} was made \\(empty\\) and is served`, 'm'));
    // The row of what plays, read over the user's session bus.
    // The user's mpv shows once it has its name on the bus, which takes a while on a loaded
    // machine.
    let page;
    for (const start = Date.now(); Date.now() - start < WAIT_MS; ) {
      page = fetchInside(null, `http://127.0.0.1:${port}/`);
      if (/row-of-what-plays/.test(page.text)) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.equal(page.status, 200);
    assert.match(page.text, /起動中/);
    assert.match(page.text, /row-of-what-plays/);
    assert.match(page.text, /一時停止・再生/);
  } finally {
    await serve.stop();
    await mpv.stop();
    await dbus.stop();
  }
  const rootOwned = run(asRoot(['find', checkout, '-uid', '0'])).stdout.trim();
  assert.equal(rootOwned, '', 'nothing in the checkout is root\'s');
  assert.ok(asSeenByRoot.exists(path.join(checkout, 'build-release', 'tunlet.exe')));
});

test('--lan serves on the home network address with a password made once, and a QR code of the address', { skip: SKIP }, async (t) => {
  const third = 100 + (crypto.randomBytes(1)[0] % 150);
  const address = `192.168.${third}.23`;
  const ns = makeNamespace('lan', `${address}/24`);
  const served = path.join(home, 'lan-served');
  const passwd = path.join(home, '.config/tunlet/passwd');
  let password, login, firstFile;

  await t.test('the first run makes the password and prints it, the address and its QR code', async () => {
    const serve = serveInside(ns, ['--lan', '--dir', served]);
    try {
      await waitFor(serve, /scan this/);
      const url = /open (http:\S+)/.exec(serve.stdout)[1];
      assert.equal(url, `http://${address}:8080/`);
      const said = /user (\S+), password (\S+) \(shown only this once; only its hash is kept, in (\S+),/.exec(serve.stdout);
      assert.ok(said, serve.stdout);
      [, login, password] = said;
      assert.equal(login, NAME);
      assert.equal(said[3], passwd);
      assert.ok(password.length >= 16, password);
      const st = asSeenByRoot.stat(passwd);
      assert.equal(st.mode & 0o777, 0o600);
      assert.equal(st.uid, uid);
      firstFile = { ino: st.ino, bytes: asSeenByRoot.read(passwd) };
      assert.doesNotMatch(firstFile.bytes.toString(), new RegExp(password), 'kept hashed');
      // Every request from inside the namespace.
      const anonymous = fetchInside(ns, url);
      assert.equal(anonymous.status, 401);
      assert.equal(fetchInside(ns, url, { auth: `${login}:wrong` }).status, 401);
      const page = fetchInside(ns, url, { auth: `${login}:${password}` });
      assert.equal(page.status, 200);
      assert.match(page.text, /起動していません/);
      // A name that is not this server's, and TRACE, even with the password.
      assert.equal(fetchInside(ns, url, { auth: `${login}:${password}`, host: 'rebound.example:8080' }).status, 421);
      assert.equal(fetchInside(ns, url, { auth: `${login}:${password}`, method: 'TRACE' }).status, 405);
      // The settings it made keep the player as they are.
      assert.match(asSeenByRoot.read(path.join(served, 'tunlet.ini')).toString('latin1'), /\r\nfixedPlayer=1\r\n/);
      // The QR code: the lines after the one that asks for the camera, which may come after the
      // address has been read (its last line is the margin: blocks alone, as its first).
      await waitFor(serve, /scan this[^\n]*\n█+\n(?:[^\n]*\n)+?█+\n/, WAIT_MS);
      const after = serve.stdout.split('\n');
      const from = after.findIndex((l) => /scan this/.test(l));
      const drawn = after.slice(from + 1).filter((l) => /[█▀▄]/.test(l));
      assert.ok(drawn.length > 5, serve.stdout);
      assert.equal(decodeQr(drawn), url);
    } finally {
      await serve.stop();
    }
  });

  await t.test('a second run keeps the file and prints no password', async () => {
    const serve = serveInside(ns, ['--lan', '--dir', served]);
    try {
      await waitFor(serve, /open http:\S+/);
      assert.doesNotMatch(serve.stdout, /password/);
      const st = asSeenByRoot.stat(passwd);
      assert.deepEqual({ ino: st.ino, bytes: asSeenByRoot.read(passwd) }, firstFile);
      assert.equal(fetchInside(ns, `http://${address}:8080/`, { auth: `${login}:${password}` }).status, 200);
    } finally {
      await serve.stop();
    }
  });

  await t.test('an existing tunlet.ini gets fixedPlayer=1 and a rootFolder, each said in one line', async () => {
    const music = path.join(home, 'Music');
    const fixedLine = /^tunlet: --lan: set fixedPlayer=1 in \S+tunlet\.ini, so that the page cannot change which program it starts/m;
    const rootLine = new RegExp(`^tunlet: --lan: set rootFolder=${music} in \\S+tunlet\\.ini`, 'm');
    const cases = [
      { name: 'made by a loopback run', ini: '[tunlet]\r\ncurrentFolder=/x\r\nextension=*.wav\r\n',
        becomes: `[tunlet]\r\ncurrentFolder=/x\r\nextension=*.wav\r\nfixedPlayer=1\r\nrootFolder=${music}\r\n`, says: [fixedLine, rootLine] },
      // Written by hand: a byte-order mark, blanks and another case; 0 is turned to 1 in the
      // section it stands in, and the next section stays as it was.
      { name: 'written by hand with fixedPlayer off', ini: '\ufeff[ Tunlet ]\n FixedPlayer = 0\nrootFolder = /srv/music\n[other]\nx=1\n',
        becomes: '\ufeff[ Tunlet ]\nrootFolder = /srv/music\nfixedPlayer=1\r\n[other]\nx=1\n', says: [fixedLine] },
      { name: 'a value that cannot be read', ini: '[tunlet]\r\nfixedPlayer=yes\r\nfixedPlayer=1\r\nrootFolder=/m\r\n',
        becomes: '[tunlet]\r\nrootFolder=/m\r\nfixedPlayer=1\r\n', says: [fixedLine] },
      { name: 'already safe', ini: '[tunlet]\r\nfixedPlayer = 1\r\nrootFolder=/srv\r\n', becomes: null, says: [] },
      { name: 'another key that only begins alike, an empty root', ini: '[tunlet]\r\nfixedPlayerOld=1\r\nrootFolder=\r\n',
        becomes: `[tunlet]\r\nfixedPlayerOld=1\r\nrootFolder=\r\nfixedPlayer=1\r\nrootFolder=${music}\r\n`, says: [fixedLine, rootLine] },
      { name: 'no [tunlet] section', ini: '[other]\r\nfixedPlayer=0\r\n',
        becomes: `[other]\r\nfixedPlayer=0\r\n[tunlet]\r\nfixedPlayer=1\r\nrootFolder=${music}\r\n`, says: [fixedLine, rootLine] },
      // Off on purpose: only the root is added.
      { name: '--player-changes', extra: ['--player-changes'], ini: '[tunlet]\r\nppath=mpv\r\n',
        becomes: `[tunlet]\r\nppath=mpv\r\nrootFolder=${music}\r\n`, says: [rootLine] },
      // A port of its own on the home network's address.
      { name: '--listen :PORT', extra: ['--listen', ':18099'], port: 18099, ini: '[tunlet]\r\nfixedPlayer=1\r\nrootFolder=/m\r\n', becomes: null, says: [] },
    ];
    for (const [i, c] of cases.entries()) {
      const dir = path.join(home, `lan-ini-${i}`);
      const ini = path.join(dir, 'tunlet.ini');
      run(asUser(['mkdir', dir]));
      run(asUser(['sh', '-c', 'printf %s "$1" >"$0"', ini, c.ini]));
      const inode = asSeenByRoot.stat(ini).ino;
      const serve = serveInside(ns, ['--lan', '--dir', dir, ...(c.extra ?? [])]);
      try {
        await waitFor(serve, /open http:\S+/);
        assert.equal(/open (http:\S+)/.exec(serve.stdout)[1], `http://${address}:${c.port ?? 8080}/`, c.name);
        const now = asSeenByRoot.read(ini).toString('utf8');
        assert.equal(now, c.becomes ?? c.ini, c.name);
        if (!c.becomes) assert.equal(asSeenByRoot.stat(ini).ino, inode, `${c.name}: not rewritten`);
        assert.equal(asSeenByRoot.stat(ini).uid, uid, c.name);
        // Each line exactly where its change was made.
        for (const line of [fixedLine, rootLine]) {
          if (c.says.includes(line)) assert.match(serve.stderr, line, c.name);
          else assert.doesNotMatch(serve.stderr, line, c.name);
        }
        assert.equal(run(asRoot(['ls', '-A', dir])).stdout.split('\n').filter((n) => n.startsWith('.')).join(' '), '', `${c.name}: nothing of the change is left`);
      } finally {
        await serve.stop();
      }
    }
  });

  await t.test('a run that fails leaves the tunlet.ini it would have secured as it was', async () => {
    const dir = path.join(home, 'lan-ini-failed');
    const ini = path.join(dir, 'tunlet.ini');
    const bin = path.join(work, 'failing-apache');
    run(['mkdir', '-p', bin]);
    fs.writeFileSync(path.join(bin, 'apache2'), '#!/bin/sh\necho "AH00015: Unable to open logs" >&2\nexit 1\n', { mode: 0o755 });
    run(asUser(['mkdir', dir]));
    run(asUser(['sh', '-c', 'printf %s "$1" >"$0"', ini, '[tunlet]\r\nppath=mpv\r\n']));
    const before = tree(dir);
    const serve = serveInside(ns, ['--lan', '--dir', dir], loginEnv({ PATH: `${bin}:${loginEnv().PATH}` }));
    await serve.exited;
    assert.notEqual(serve.code, 0);
    assert.match(serve.stderr.trim(), /^tunlet: Apache did not start: AH00015/);
    assert.deepEqual(tree(dir), before);
  });

  await t.test('refused in one line: no default route, a public address, a name that only looks like the loopback, an unreadable password file', async () => {
    const bare = makeNamespace('bare');
    const pub = makeNamespace('pub', '203.0.113.7/24');
    const closed = path.join(home, 'closed-passwd');
    run(asUser(['sh', '-c', `umask 077; echo "${NAME}:x" >"${closed}"; chmod 000 "${closed}"`]));
    const cases = [
      { ns: bare, args: ['--lan', '--dir', served], says: /^tunlet: --lan: this machine has no default route/ },
      { ns: pub, args: ['--lan', '--dir', served], says: /^tunlet: --lan: this machine's address 203\.0\.113\.7 is not on a home network/ },
      { ns: bare, args: ['--dir', served, '--listen', '127.0.0.1.example:18080'], says: /can be reached from other machines: give --auth FILE/ },
      { ns, args: ['--lan', '--dir', served, '--auth', closed], says: /^tunlet: the password file .*closed-passwd cannot be read/ },
    ];
    for (const c of cases) {
      const serve = serveInside(c.ns, c.args);
      await serve.exited;
      assert.notEqual(serve.code, 0, c.args.join(' '));
      const lines = serve.stderr.trim().split('\n');
      assert.equal(lines.length, 1, `one line: ${serve.stderr}`);
      assert.match(lines[0], c.says);
    }
  });
});

test('--install starts it at login from a copy of its own, --uninstall removes exactly that', { skip: SKIP }, async (t) => {
  const runtime = `/run/user/${uid}`;
  const served = path.join(home, 'installed-served');
  run(asUser(['mkdir', served]));
  const port = await freePort();
  const config = path.join(home, '.config');
  const data = path.join(home, '.local/share');
  const before = { config: tree(config), data: tree(data, [served]) };
  let where = checkout;
  const serveArgs = ['--dir', served, '--listen', `127.0.0.1:${port}`];

  // Runs the command line of a unit or an entry as the user, with `env`, and fetches the page.
  const runsAndServes = async (words, env) => {
    const proc = startBackground(asUser, words, loginEnv(env));
    try {
      assert.match((await servedPage(proc, `http://127.0.0.1:${port}/`)).text, /起動していません/);
    } finally {
      await proc.stop();
    }
  };
  // The words of ExecStart= or Exec=, as both read double quotes.
  const words = (line) => [...line.matchAll(/"((?:[^"\\]|\\.)*)"|(\S+)/g)].map((m) => m[1] ?? m[2]);
  const install = (manager, extra = []) => run(asUser([path.join(where, 'scripts/serve'), ...serveArgs, ...extra, '--install'],
    loginEnv({ XDG_RUNTIME_DIR: runtime, TUNLET_SESSION_MANAGER: manager })), { check: false });

  await t.test('a systemd user unit that verifies, and runs from anywhere', async () => {
    const r = install('systemd');
    assert.equal(r.status, 0, r.stderr);
    const unit = path.join(config, 'systemd/user/tunlet.service');
    assert.match(r.stdout, new RegExp(`installed ${unit}`));
    assert.match(r.stdout, /journalctl --user -u tunlet/);
    assert.match(r.stdout, /--uninstall/);
    assert.equal(asSeenByRoot.readlink(path.join(config, 'systemd/user/default.target.wants/tunlet.service')), '../tunlet.service');
    const verify = run(asUser(['systemd-analyze', 'verify', '--user', unit], loginEnv({ XDG_RUNTIME_DIR: runtime })), { check: false });
    assert.equal(verify.status, 0, verify.stdout + verify.stderr);
    const text = asSeenByRoot.read(unit).toString('utf8');
    assert.match(text, /^Restart=on-failure$/m);
    const exec = words(/^ExecStart=(.*)$/m.exec(text)[1]);
    assert.ok(!exec[0].startsWith(where), `${exec[0]} is not in the checkout`);
    const env = Object.fromEntries([...text.matchAll(/^Environment=(\S+?)=(.*)$/gm)].map((m) => [m[1], m[2]]));
    // As the user manager starts it: the user's home, runtime folder and a PATH without sbin.
    await runsAndServes(exec, { XDG_RUNTIME_DIR: runtime, ...env });
    // Once more with the checkout moved away.
    const moved = `${checkout}-moved`;
    run(asRoot(['mv', checkout, moved]));
    where = moved;
    await runsAndServes(exec, { XDG_RUNTIME_DIR: runtime, ...env });
  });

  await t.test('installed again, as an XDG autostart entry: it replaces the unit', async () => {
    const r = install('autostart', ['--host', 'music.example']);
    assert.equal(r.status, 0, r.stderr);
    const entry = path.join(config, 'autostart/tunlet.desktop');
    assert.ok(!asSeenByRoot.exists(path.join(config, 'systemd/user/tunlet.service')), 'the unit is gone');
    assert.ok(!asSeenByRoot.exists(path.join(config, 'systemd/user/default.target.wants/tunlet.service')));
    const validate = run(asUser(['desktop-file-validate', entry]), { check: false });
    assert.equal(validate.status, 0, validate.stdout + validate.stderr);
    const exec = words(/^Exec=(.*)$/m.exec(asSeenByRoot.read(entry).toString('utf8'))[1]);
    assert.ok(exec.includes('music.example'));
    await runsAndServes(exec, { XDG_RUNTIME_DIR: runtime });
  });

  await t.test('--stop stops what runs and leaves it installed; its log names --stop, not Ctrl-C', async () => {
    const entry = path.join(config, 'autostart/tunlet.desktop');
    const text = asSeenByRoot.read(entry).toString('utf8');
    const exec = words(/^Exec=(.*)$/m.exec(text)[1]);
    const log = exec[exec.indexOf('--log') + 1];
    const running = startBackground(asUser, exec, loginEnv({ XDG_RUNTIME_DIR: runtime }));
    await servedPage(running, `http://127.0.0.1:${port}/`);
    // The line follows the port's first answer: the page may be served a moment before it.
    const line = /open http:\S+ \(\S+\/scripts\/serve --stop stops it\)/;
    const logText = () => { try { return asSeenByRoot.read(log).toString('utf8'); } catch { return ''; } };
    await waitUntil(() => line.test(logText()), 'the log to say what it serves', WAIT_MS, () => JSON.stringify(logText()));
    const said = logText();
    assert.match(said, line);
    assert.doesNotMatch(said, /Ctrl-C/);
    const r = run(asUser([path.join(where, 'scripts/serve'), '--stop'], loginEnv({ XDG_RUNTIME_DIR: runtime })), { check: false });
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, /^tunlet: stopped the installed server; it starts again at your next login/);
    assert.ok(await endsByItself(running), 'the server it started has stopped');
    started.delete(running);
    assert.throws(() => fetchInside(null, `http://127.0.0.1:${port}/`), /ECONNREFUSED/);
    assert.equal(asSeenByRoot.read(entry).toString('utf8'), text, 'still installed');
    const again = run(asUser([path.join(where, 'scripts/serve'), '--stop'], loginEnv({ XDG_RUNTIME_DIR: runtime })), { check: false });
    assert.equal(again.status, 0, again.stderr);
    assert.match(again.stdout, /was not running/);
  });

  await t.test('--uninstall stops what runs, leaves the folders as they were; a second one says there is nothing', async () => {
    // What the autostart entry started at login, serving.
    const entry = path.join(config, 'autostart/tunlet.desktop');
    const exec = words(/^Exec=(.*)$/m.exec(asSeenByRoot.read(entry).toString('utf8'))[1]);
    const running = startBackground(asUser, exec, loginEnv({ XDG_RUNTIME_DIR: runtime }));
    await servedPage(running, `http://127.0.0.1:${port}/`);
    const r = run(asUser([path.join(where, 'scripts/serve'), '--uninstall'], loginEnv({ XDG_RUNTIME_DIR: runtime })), { check: false });
    assert.equal(r.status, 0, r.stderr);
    assert.ok(await endsByItself(running), 'the server it started has stopped');
    started.delete(running);
    assert.throws(() => fetchInside(null, `http://127.0.0.1:${port}/`), /ECONNREFUSED/);
    assert.deepEqual({ config: tree(config), data: tree(data, [served]) }, before);
    assert.ok(asSeenByRoot.exists(path.join(served, 'tunlet.ini')), 'the served folder stays');
    const again = run(asUser([path.join(where, 'scripts/serve'), '--uninstall'], loginEnv({ XDG_RUNTIME_DIR: runtime })), { check: false });
    assert.equal(again.status, 0, again.stderr);
    assert.match(again.stdout, /nothing is installed/);
  });

  await t.test('--install where the autostart folder cannot be written: one line, nothing made', async () => {
    const blocked = path.join(home, 'blocked-config');
    run(asUser(['mkdir', '-m', '555', blocked]));
    const beforeData = tree(data, [served]);
    const r = run(asUser([path.join(where, 'scripts/serve'), ...serveArgs, '--install'],
      loginEnv({ XDG_CONFIG_HOME: blocked, TUNLET_SESSION_MANAGER: 'autostart' })), { check: false });
    assert.notEqual(r.status, 0);
    const lines = r.stderr.trim().split('\n');
    assert.equal(lines.length, 1, r.stderr);
    assert.match(lines[0], /cannot write .*blocked-config.*nothing was installed/);
    assert.deepEqual(tree(data, [served]), beforeData);
  });
});
