"""Holds a pseudo-terminal for the Windows tests: prints the slave's path, keeps the slave in
raw mode, and appends every byte that arrives at the master to the capture file."""
import os
import pty
import signal
import sys
import tty

master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
with open(sys.argv[1], "wb", buffering=0) as capture:
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        capture.write(data)
