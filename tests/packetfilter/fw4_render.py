#!/usr/bin/env python3
"""Prints the "inet fw4" table that fw4 itself renders (its main.uc, run by ucode under fw4's
own mock harness, which answers its uci, ubus and fs calls from JSON files), for a firewall
configuration file on the test router: LAN br-lan (192.168.1.1/24, fd00:1::1/64), WAN eth0.2
(10.0.0.1/24, fd00:2::1/64), and the nftables.d include files found under a folder that stands
for /usr/share/nftables.d.

Usage: fw4_render.py UCODE FW4_SRC FIREWALL_CONFIG NFTABLES_D [offload]
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

POSITIONS = ["ruleset-pre", "ruleset-post", "table-pre", "table-post", "chain-pre", "chain-post"]


def uci_sections(path):
    """The sections of a UCI file as mocklib's uci JSON: {type: [section, ...]}."""
    out = {}
    section = None
    with open(path) as f:
        for raw in f:
            words = shlex.split(raw, comments=True)
            if not words:
                continue
            if words[0] == "config":
                section = {}
                if len(words) > 2:
                    section[".name"] = words[2]
                out.setdefault(words[1], []).append(section)
            elif words[0] == "option" and section is not None:
                section[words[1]] = words[2] if len(words) > 2 else ""
            elif words[0] == "list" and section is not None:
                section.setdefault(words[1], []).append(words[2] if len(words) > 2 else "")
    return out


def mock_name(kind, path, ext):
    return "fs/%s~%s.%s" % (kind, re.sub(r"[^A-Za-z0-9_-]+", "_", path), ext)


def interface(name, device, v4=None, v6=None):
    return {
        "interface": name, "up": True, "pending": False, "available": True, "autostart": True,
        "dynamic": False, "l3_device": device, "device": device, "proto": "static",
        "ipv4-address": [{"address": a, "mask": 24} for a in ([v4] if v4 else [])],
        "ipv6-address": [{"address": a, "mask": 64} for a in ([v6] if v6 else [])],
        "ipv6-prefix": [], "ipv6-prefix-assignment": [], "route": [], "dns-server": [],
        "dns-search": [], "neighbors": [], "data": {},
    }


def write(mock, name, data):
    path = os.path.join(mock, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(data if isinstance(data, str) else json.dumps(data))


def main():
    ucode, src, config, includes = sys.argv[1:5]
    offload = len(sys.argv) > 5 and sys.argv[5] == "offload"
    with tempfile.TemporaryDirectory() as mock:
        firewall = uci_sections(config)
        if offload:
            firewall.setdefault("defaults", [{}])[0]["flow_offloading"] = "1"
        write(mock, "uci/firewall.json", firewall)
        write(mock, "uci/helpers.json", {})
        write(mock, "ubus/network.interface~dump.json", {"interface": [
            interface("loopback", "lo", "127.0.0.1"),
            interface("lan", "br-lan", "192.168.1.1", "fd00:1::1"),
            interface("wan", "eth0.2", "10.0.0.1"),
            interface("wan6", "eth0.2", None, "fd00:2::1"),
        ]})
        write(mock, "ubus/service~get_data~type-firewall.json", {})
        for device in ("br-lan", "eth0.2"):
            write(mock, mock_name("open", "/sys/class/net/" + device, "txt"), "\n")
            write(mock, mock_name("opendir", "/sys/class/net/" + device, "json"), [])
        write(mock, mock_name("popen", "/usr/sbin/nft --terse --json list flowtables inet", "txt"),
              '{"nftables": []}\n')
        # The include files as fw4 finds them on the device.
        for position in POSITIONS:
            top = os.path.join(includes, position)
            chains = [None]
            if position.startswith("chain-"):
                chains = sorted(os.listdir(top)) if os.path.isdir(top) else []
                write(mock, mock_name("opendir", "/usr/share/nftables.d/" + position, "json"), chains)
            for chain in chains:
                where = position + ("/" + chain if chain else "")
                folder = os.path.join(includes, where)
                files = sorted(f for f in os.listdir(folder) if f.endswith(".nft")) \
                    if os.path.isdir(folder) else []
                device = ["/usr/share/nftables.d/%s/%s" % (where, f) for f in files]
                write(mock, mock_name("glob", "/usr/share/nftables.d/%s/*.nft" % where, "json"),
                      device)
                for path in device:
                    write(mock, mock_name("open", path, "txt"), "# include\n")
        main_uc = ('{%% include("./root/usr/share/firewall4/main.uc", { getenv: function(v) '
                   '{ return v == "ACTION" ? "print" : null; } }) %%}\n')
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(os.path.dirname(os.path.dirname(ucode)), "lib"))
        res = subprocess.run(
            [ucode, "-S", "-T,", "-L./tests/lib", "-L./root/usr/share/ucode",
             "-D", "MOCK_SEARCH_PATH=" + json.dumps([mock, "./tests/mocks"]),
             "-l", "mocklib", "-l", "fw4", "-"],
            input=main_uc.replace("%%", "%"), cwd=src, env=env, capture_output=True, text=True)
        if res.returncode != 0 or "table inet fw4" not in res.stdout:
            sys.stderr.write(res.stderr)
            return 1
        sys.stdout.write(res.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
