"""Stands in for a printer that takes nothing, for the Windows tests of an interrupted pass.
    silent_peer.py pty          prints the path of a terminal whose other side is never read
    silent_peer.py tcp GO_FILE  prints a loopback port; makes GO_FILE once a connection comes,
                                and never reads from it
Runs until it is stopped."""
import os
import pty
import signal
import socket
import sys
import time
import tty

signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
if sys.argv[1] == "pty":
    master, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    while True:
        time.sleep(1)
else:
    listening = socket.socket()
    listening.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listening.bind(("127.0.0.1", 0))
    listening.listen(1)
    print(listening.getsockname()[1], flush=True)
    connection, _ = listening.accept()
    open(sys.argv[2], "w").close()
    while True:
        time.sleep(1)
