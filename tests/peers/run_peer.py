#!/usr/bin/python3
"""Runs one peer client against a fresh caldrane-switcher on a free port of 127.0.0.1.

Usage: run_peer.py SWITCHER TIMEOUT [SWITCHER-ARGUMENT...] -- PEER-COMMAND...
(the port is appended to the peer's command).
The switcher is started with --port 0, its "listening PORT" line awaited, the peer run with a
timeout, and the switcher ended by its pid. The exit status is the peer's (1 on any failure).
"""
import selectors
import subprocess
import sys
import threading


def main():
    switcher, timeout, rest = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    split = rest.index("--")
    arguments, peer = rest[:split], rest[split + 1:]
    process = subprocess.Popen([switcher, "--port", "0"] + arguments, stdout=subprocess.PIPE, text=True)
    lines = []
    try:
        selector = selectors.DefaultSelector()
        selector.register(process.stdout, selectors.EVENT_READ)
        port = None
        while port is None:
            if not selector.select(timeout=20):
                print("FAIL: the switcher did not start listening", file=sys.stderr)
                return 1
            line = process.stdout.readline()
            if not line:
                print("FAIL: the switcher ended before listening", file=sys.stderr)
                return 1
            if line.startswith("listening "):
                port = line.split()[1]
        selector.close()
        # Keep reading what the switcher reports, so that its output never blocks it.
        reader = threading.Thread(target=lambda: lines.extend(process.stdout), daemon=True)
        reader.start()
        try:
            result = subprocess.run(peer + [port], timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"FAIL: the peer took longer than {timeout} s", file=sys.stderr)
            return 1
        return 0 if result.returncode == 0 else 1
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        if lines:
            print("switcher reported:", " | ".join(l.strip() for l in lines[-40:]))


if __name__ == "__main__":
    sys.exit(main())
