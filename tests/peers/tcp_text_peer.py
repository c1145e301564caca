#!/usr/bin/env python3
"""A text-command peer on 127.0.0.1 for the TCP client's tests.

Listens on a free port of 127.0.0.1 (or --port), prints "listening PORT" and serves every
connection until its standard input ends or it is terminated.

Modes:
  echo    whatever each read gets is sent back as it is
  lines   each line received (ending in LF, a CR before it dropped) is answered "OK LINE" CR LF
  silent  reads and never answers

--close-after N closes a connection after N answers (the server goes on listening).
"""
import argparse
import selectors
import socket
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=("echo", "lines", "silent"), default="lines")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--close-after", type=int, default=0)
    options = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(16)
    listener.setblocking(False)

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ, "listener")
    try:
        selector.register(sys.stdin, selectors.EVENT_READ, "stdin")
    except (OSError, ValueError):
        pass  # a file or /dev/null: it ends when terminated
    print(f"listening {listener.getsockname()[1]}", flush=True)

    state = {}  # connection -> [unanswered line bytes, answers sent]

    def drop(connection):
        selector.unregister(connection)
        state.pop(connection, None)
        connection.close()

    def answer(connection, reply):
        connection.sendall(reply)
        state[connection][1] += 1
        if options.close_after and state[connection][1] >= options.close_after:
            drop(connection)
            return False
        return True

    while True:
        for key, _ in selector.select():
            if key.data == "stdin":
                if not sys.stdin.buffer.read1(4096):
                    return
            elif key.data == "listener":
                connection, _ = listener.accept()
                connection.setblocking(True)
                selector.register(connection, selectors.EVENT_READ, "connection")
                state[connection] = [b"", 0]
            else:
                connection = key.fileobj
                try:
                    data = connection.recv(65536)
                except ConnectionError:
                    data = b""
                if not data:
                    drop(connection)
                    continue
                if options.mode == "echo":
                    answer(connection, data)
                elif options.mode == "lines":
                    buffered = state[connection][0] + data
                    *complete, rest = buffered.split(b"\n")
                    state[connection][0] = rest
                    for line in complete:
                        if not answer(connection, b"OK " + line.rstrip(b"\r") + b"\r\n"):
                            break


if __name__ == "__main__":
    main()
