#!/usr/bin/python3
"""An independent client (Debian's python3-pyatem) against the loopback switcher: connect, read
the program input, change it and run an auto transition. A disconnect, an exception, an
unexpected state or the deadline fails the run. Usage: pyatem_peer.py PORT"""
import sys
import time

from pyatem.command import AutoCommand, ProgramInputCommand
from pyatem.protocol import AtemProtocol

DEADLINE_S = 60


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    port = int(sys.argv[1])
    atem = AtemProtocol("127.0.0.1", port)
    seen = {"connected": False, "program": [], "positions": []}
    atem.on("connected", lambda: seen.__setitem__("connected", True))
    atem.on("disconnected", lambda: fail("disconnected"))
    atem.on("change:program-bus-input:0", lambda f: seen["program"].append(f.source))
    atem.on("change:transition-position:0",
            lambda f: seen["positions"].append((f.in_transition, f.frames_remaining, f.position)))
    deadline = time.monotonic() + DEADLINE_S

    def run_until(label, condition):
        print(f"waiting for {label}")
        while not condition():
            if time.monotonic() > deadline:
                fail(f"deadline passed waiting for {label}")
            atem.loop()

    atem.connect()
    run_until("the state", lambda: seen["connected"])
    state = atem.mixerstate
    product = state["product-name"].name
    program = state["program-bus-input"][0].source
    preview = state["preview-bus-input"][0].index, state["preview-bus-input"][0].source
    print(f"connected: {product}, program {program}, preview {preview[1]}")
    if product != "Caldrane Loopback Switcher":
        fail(f"product {product!r}")
    if program != 1 or preview[1] != 2:
        fail(f"program {program}, preview {preview[1]}")
    if state["topology"].downstream_keyers != 2:
        fail(f"{state['topology'].downstream_keyers} downstream keys")

    atem.send_commands([ProgramInputCommand(index=0, source=3)])
    run_until("program 3", lambda: 3 in seen["program"])

    seen["positions"].clear()
    atem.send_commands([AutoCommand(index=0)])
    run_until("the end of the auto transition",
              lambda: seen["program"][-1] == 2 and seen["positions"] and not seen["positions"][-1][0])
    moving = [p for p in seen["positions"] if p[0]]
    if len(moving) < 2:
        fail(f"{len(moving)} positions during the transition")
    if any(b[2] < a[2] or b[1] > a[1] for a, b in zip(moving, moving[1:])):
        fail(f"positions out of order: {moving}")
    if atem.mixerstate["preview-bus-input"][0].source != 3:
        fail(f"preview after the transition {atem.mixerstate['preview-bus-input'][0].source}")
    print(f"auto transition: {len(moving)} positions, program 2, preview 3")
    print("OK")


if __name__ == "__main__":
    main()
