#!/usr/bin/env python3
"""The peer of the TCP client's round-trip benchmark: a plain Python socket client that sends
"ping" CR LF and takes one read of at most 2048 bytes as its reply, TRIPS times, over one connection
to 127.0.0.1:PORT. Prints "seconds S" for the round trips (the connection made before the clock
starts)."""
import socket
import sys
import time

port, trips = int(sys.argv[1]), int(sys.argv[2])
connection = socket.create_connection(("127.0.0.1", port))
message = b"ping\r\n"
start = time.perf_counter()
for _ in range(trips):
    connection.sendall(message)
    if not connection.recv(2048):
        sys.exit("the server closed the connection")
elapsed = time.perf_counter() - start
connection.close()
print(f"seconds {elapsed:.9f}", flush=True)
