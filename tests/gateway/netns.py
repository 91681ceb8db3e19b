"""Runs a command in a network namespace of its own, where the only network is this machine's
loopback, with one more address on it for a home network and a default route to it that ends
on the loopback too: nothing sent in there can leave.

Wine's HTTP service takes a port on every address whatever the URL names, so the gateway is
only ever started inside such a namespace. As root it is a plain network namespace; otherwise
a user namespace's (no privilege needed), or, where the machine refuses user namespaces (a
chroot, many containers), one made through sudo. Either way the command runs as the caller's
own user again, so that Wine finds its prefix its own.

Usage: netns.py -- COMMAND [ARGS...]
The command sees TUNLET_NETNS=1 and TUNLET_LAN_ADDRESS (the home network's address).
"""

import fcntl
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys

LAN_ADDRESS = "10.77.0.2"
SIOCSIFFLAGS = 0x8914
IFF_UP, IFF_LOOPBACK, IFF_RUNNING = 0x1, 0x8, 0x40


def find_ip():
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    found = shutil.which("ip", path=path)
    if not found:
        sys.exit("netns.py: the ip command (iproute2) is missing")
    return found


def inside(how, uid, gid, command):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        fcntl.ioctl(s, SIOCSIFFLAGS,
                    struct.pack("16sh", b"lo", IFF_UP | IFF_LOOPBACK | IFF_RUNNING))
    ip = find_ip()
    subprocess.run([ip, "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"], check=True)
    subprocess.run([ip, "route", "add", "default", "dev", "lo", "src", LAN_ADDRESS], check=True)
    os.environ["TUNLET_NETNS"] = "1"
    os.environ["TUNLET_LAN_ADDRESS"] = LAN_ADDRESS
    if how == "map" and uid != 0:
        command = ["unshare", "--map-user=%d" % uid, "--map-group=%d" % gid, "--"] + command
    elif how == "drop":
        # Real root through sudo: back to the caller, with the PATH, HOME and user name sudo
        # replaced. Wine names the profile folder after $USER: left as root, the prefix would
        # be made for root while a process started without it (the tests' own environment)
        # looks for the caller's folders, finding no Music folder at all.
        name = os.environ["TUNLET_NETNS_USER"]
        command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--init-groups", "--",
                   "env", "PATH=" + os.environ["TUNLET_NETNS_PATH"],
                   "HOME=" + os.environ["TUNLET_NETNS_HOME"], "USER=" + name,
                   "LOGNAME=" + name] + command
    os.execvp(command[0], command)


def user_namespaces_work():
    return subprocess.run(["unshare", "--user", "--map-root-user", "--net", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def main():
    args = sys.argv[1:]
    if args[:1] == ["--inside"]:
        inside(args[1], int(args[2]), int(args[3]), args[5:])
    if args[:1] != ["--"] or len(args) < 2:
        sys.exit(__doc__)
    uid, gid = os.getuid(), os.getgid()
    if uid == 0:
        prefix, how = ["unshare", "--net"], "root"
    elif user_namespaces_work():
        prefix, how = ["unshare", "--user", "--map-root-user", "--net"], "map"
    else:
        os.environ["TUNLET_NETNS_PATH"] = os.environ.get("PATH", "/usr/bin:/bin")
        os.environ["TUNLET_NETNS_HOME"] = os.path.expanduser("~")
        os.environ["TUNLET_NETNS_USER"] = pwd.getpwuid(uid).pw_name
        prefix, how = ["sudo", "-n", "--preserve-env", "unshare", "--net"], "drop"
    os.execvp(prefix[0], prefix + ["--", sys.executable, os.path.abspath(__file__), "--inside",
                                   how, str(uid), str(gid), "--"] + args[1:])


if __name__ == "__main__":
    main()
