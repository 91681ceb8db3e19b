// The instructions for an existing Apache, taken from docs/install.md itself: the
// <Directory> block for a folder of its own, and the Basic authentication lines in front of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  IS_ROOT, RUN_GID, RUN_UID, TOP, WAIT_MS, freePort, makeFixture, readSettings, installDocBlock, startApache, stopAll,
} from './lib/servers.mjs';

const MODULES = '/usr/lib/apache2/modules';
const sjis = new TextDecoder('shift_jis');
let fx;

before(() => {
  fx = makeFixture('tunlet-e2e-install.', {});
});

after(async () => {
  await stopAll();
  fx?.remove();
});

// Apache from the project's template with the block of docs/install.md serving the fixture's folder as
// /tunlet/, optionally behind its Basic authentication with the user you:secret.
async function apacheWithInstallDocBlock(withAuth) {
  let block = installDocBlock('Alias /tunlet /srv/tunlet').replaceAll('/srv/tunlet', fx.served);
  const modules = ['alias', 'headers'];
  if (withAuth) {
    const passwd = path.join(fx.base, `passwd-${Date.now()}`);
    execFileSync('htpasswd', ['-bc', passwd, 'you', 'secret'], { stdio: 'ignore' });
    fs.chmodSync(passwd, 0o644);
    const auth = installDocBlock('AuthType Basic', 'security.md').replace('/etc/apache2/tunlet.passwd', passwd);
    const lines = block.split('\n');
    const at = lines.findIndex((l) => l.trim() === 'Require all granted');
    assert.ok(at >= 0, 'the block has the line the authentication replaces');
    lines.splice(at, 1, ...auth.split('\n').map((l) => '    ' + l));
    block = lines.join('\n');
    modules.push('auth_basic', 'authn_core', 'authn_file', 'authz_user');
  }
  const load = modules.map((m) => `LoadModule ${m}_module ${MODULES}/mod_${m}.so`).join('\n');
  const port = await freePort();
  const server = await startApache({ served: path.join(fx.base, 'empty'), port, extraConf: `${load}\n${block}\n` });
  return { server, base: `http://127.0.0.1:${port}/tunlet/` };
}

async function get(url, headers = {}) {
  const r = await fetch(url, { headers, redirect: 'manual', signal: AbortSignal.timeout(WAIT_MS) });
  return { status: r.status, text: sjis.decode(await r.arrayBuffer()), location: r.headers.get('location') };
}

async function post(url, body, headers = {}) {
  const r = await fetch(url, {
    method: 'POST',
    redirect: 'manual',
    body,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers },
    signal: AbortSignal.timeout(WAIT_MS),
  });
  await r.arrayBuffer();
  return { status: r.status, location: r.headers.get('location') };
}

before(() => {
  fs.mkdirSync(path.join(fx.base, 'empty'));
  if (IS_ROOT) fs.chownSync(path.join(fx.base, 'empty'), RUN_UID, RUN_GID);
});

test("the install guide's block serves the page, runs commands and keeps the settings private", async () => {
  const { server, base } = await apacheWithInstallDocBlock(false);
  try {
    const page = await get(base);
    assert.equal(page.status, 200);
    assert.match(page.text, /起動していません/);
    assert.equal((await get(`${base}tunlet.ini`)).status, 403);
    const answer = await post(`${base}tunlet.exe?change`, `CFOLDER=${encodeURIComponent(fx.music)}`);
    assert.deepEqual(answer, { status: 302, location: 'tunlet.exe' });
    assert.equal(readSettings(fx.served).currentfolder, fx.music);
    fs.writeFileSync(path.join(fx.served, 'tunlet.m3u8'), '#EXTM3U\n');
    // Beside them, what editors leave (backups, swap files, autosaves) and any other file.
    const copies = ['tunlet.ini~', '.tunlet.ini.swp', '#tunlet.ini#', 'tunlet.ini.bak', 'tunlet.m3u8~', 'notes.txt'];
    for (const name of copies) fs.writeFileSync(path.join(fx.served, name), 'currentFolder=/secret\r\n');
    try {
      for (const name of ['tunlet.ini.lock', 'tunlet.ini.tmp', 'tunlet.m3u8', ...copies]) {
        assert.equal((await get(`${base}${encodeURIComponent(name)}`)).status, 403, name);
      }
    } finally {
      for (const name of copies) fs.rmSync(path.join(fx.served, name));
    }
    // No page elsewhere may frame it.
    const framed = await fetch(base, { signal: AbortSignal.timeout(WAIT_MS) });
    assert.equal(framed.headers.get('x-frame-options'), 'DENY');
    assert.equal(framed.headers.get('content-security-policy'), "frame-ancestors 'none'");
    await framed.arrayBuffer();
  } finally {
    await server.stop();
  }
});

test("the install guide's block answers the address without its last slash with the page's own", async () => {
  const { server, base } = await apacheWithInstallDocBlock(false);
  try {
    const bare = base.replace(/\/$/, '');
    const moved = await get(bare);
    assert.equal(moved.status, 301);
    assert.equal(new URL(moved.location, bare).href, base);
    assert.match((await get(new URL(moved.location, bare).href)).text, /起動していません/);
  } finally {
    await server.stop();
  }
});

test("the install guide's Basic authentication keeps out whoever has no password", async () => {
  const { server, base } = await apacheWithInstallDocBlock(true);
  const you = { Authorization: `Basic ${Buffer.from('you:secret').toString('base64')}` };
  const wrong = { Authorization: `Basic ${Buffer.from('you:guess').toString('base64')}` };
  try {
    assert.equal((await get(base)).status, 401);
    assert.equal((await get(base, wrong)).status, 401);
    const before = fs.readFileSync(path.join(fx.served, 'tunlet.ini'));
    assert.equal((await post(`${base}tunlet.exe?cf_path`, 'PATH=%2Ftmp%2Fx')).status, 401);
    assert.deepEqual(fs.readFileSync(path.join(fx.served, 'tunlet.ini')), before, 'nothing changed');
    assert.equal((await get(base, you)).status, 200);
    assert.equal((await get(`${base}tunlet.ini`, you)).status, 403);
    assert.deepEqual(await post(`${base}tunlet.exe?ext`, 'EXT=*.txt', you), { status: 302, location: 'tunlet.exe' });
    assert.equal(readSettings(fx.served).extension, '*.txt');
  } finally {
    await server.stop();
  }
});
