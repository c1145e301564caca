#!/usr/bin/python3
"""Runs one peer client against a fresh caldrane-switcher on a free port of 127.0.0.1.

Usage: run_peer.py SWITCHER TIMEOUT [--expect LINE]... [SWITCHER-ARGUMENT...] -- PEER-COMMAND...
(the port is appended to the peer's command). Each --expect LINE must be among the lines the
switcher printed by the time it ended.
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
    expected = []
    while arguments[:1] == ["--expect"]:
        expected.append(arguments[1])
        arguments = arguments[2:]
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
        reader = threading.Thread(target=lambda: lines.extend(l.strip() for l in process.stdout), daemon=True)
        reader.start()
        try:
            result = subprocess.run(peer + [port], timeout=timeout)
        except subprocess.TimeoutExpired:
            print(f"FAIL: the peer took longer than {timeout} s", file=sys.stderr)
            return 1
        if result.returncode != 0:
            return 1
        end(process)
        reader.join(timeout=10)
        missing = [line for line in expected if line not in lines]
        if missing:
            print(f"FAIL: the switcher did not report {missing}", file=sys.stderr)
            return 1
        if process.returncode != 0:
            print(f"FAIL: the switcher ended with status {process.returncode}", file=sys.stderr)
            return 1
        return 0
    finally:
        end(process)
        if lines:
            print("switcher reported:", " | ".join(lines[-40:]))


def end(process):
    """Ends the switcher by its pid (SIGTERM, then SIGKILL if it does not go)."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


if __name__ == "__main__":
    sys.exit(main())
