// A session bus of a story's own for the player and the program, and the player read back over
// it with busctl (never through the program).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProcess, waitUntil } from './servers.mjs';

const PLAYER = 'org.mpris.MediaPlayer2.Player';

// A session bus that the program's user may join: under Apache the program and the player it
// starts run as that user (www-data when the tests run as root), not as the test.
function busConfig(socket) {
  return [
    '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"',
    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
    '<busconfig>',
    '  <type>session</type>',
    `  <listen>unix:path=${socket}</listen>`,
    '  <auth>EXTERNAL</auth>',
    '  <policy context="default">',
    '    <allow user="*"/>',
    '    <allow own="*"/>',
    '    <allow send_destination="*"/>',
    '    <allow receive_sender="*"/>',
    '  </policy>',
    '</busconfig>',
    '',
  ].join('\n');
}

// Starts the bus in a folder of the fixture `fx` (stopped with every started process). Returns
// {socket, env, property(name), title()}: `env` reaches the bus; `property` is the first MPRIS
// player's property, or null.
export async function startBus(fx) {
  const busFolder = path.join(fx.base, 'bus');
  fs.mkdirSync(busFolder, { mode: 0o755 });
  const socket = path.join(busFolder, 'socket');
  fs.writeFileSync(path.join(busFolder, 'bus.conf'), busConfig(socket));
  startProcess('dbus-daemon', 'dbus-daemon', ['--nofork', `--config-file=${path.join(busFolder, 'bus.conf')}`], {
    logFile: path.join(busFolder, 'bus.log'),
  });
  await waitUntil(() => fs.existsSync(socket), 'the bus socket');
  // The program's user connects to it as well as the test.
  fs.chmodSync(socket, 0o777);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${socket}` };
  const busctl = (...args) =>
    JSON.parse(execFileSync('busctl', ['--user', '--json=short', ...args], { env, timeout: 10000 }).toString());
  const property = (name) => {
    try {
      const names = busctl('call', 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames');
      const found = names.data[0].find((n) => n.startsWith('org.mpris.MediaPlayer2.'));
      return found ? busctl('get-property', found, '/org/mpris/MediaPlayer2', PLAYER, name).data : null;
    } catch {
      return null;
    }
  };
  return { socket, env, property, title: () => property('Metadata')?.['xesam:title']?.data };
}
