#!/usr/bin/env python3
"""Measures the virtual printer on the streams that cost it most to draw.

For each stream, the real kestrava-preview --listen is started under /usr/bin/time -v and sent the
stream once; then, for several moments into the drawing, it is started again, sent the stream and
sent SIGTERM that long after the job was confirmed. It prints, a stream a line: how long the
drawing took, the peak resident memory of a run that drew it, the dump's size, and the time from
each SIGTERM to the program's end.

    scripts/measure_listener.py build/ci/kestrava-preview build/ci/kestrava-print [--tries N]

Timings depend on the machine and what else runs on it; they are measurements, not checks.
"""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def repeated(piece, size=8 * MIB):
    return piece * (size // len(piece))


def without_a_short_pattern(size=8 * MIB):
    letters = bytes(range(ord("a"), ord("z") + 1))
    pairs = bytearray()
    for i in range(size // 2):
        pairs += bytes([letters[i % 26], 1])
    return bytes(pairs)


def streams(print_program, scratch):
    """The streams measured, by name: the longest a job may send of what costs most per byte."""
    receipt = os.path.join(scratch, "receipt.txt")
    with open(receipt, "w", encoding="utf-8") as text:
        for line in range(1100):
            text.write(f"合计: {line}.50元\n")
    stream_file = os.path.join(scratch, "receipt.prn")
    subprocess.run([print_program, "--port", stream_file, receipt], check=True)
    with open(stream_file, "rb") as stream:
        long_receipt = stream.read()
    # Every dot of the longest paper a picture holds printed: a full-width bit image a line.
    full_line = b"\x1b\x4b\x80\x01" + b"\xff" * 384 + b"\r"
    return {
        "unknown command and control byte (1B 33 02)": repeated(b"\x1b\x33\x02"),
        "empty bit images (1B 4B 00 00)": repeated(b"\x1b\x4b\x00\x00"),
        "no short pattern (a 01 b 01 ...)": without_a_short_pattern(),
        "one long text (61 ...)": repeated(b"a"),
        "1,100-line receipt": long_receipt,
        "every dot printed (1,302 full lines)": b"\x1b\x31\x00" + full_line * 1302,
        "longest wrapped Chinese text": "合".encode("gbk") * (1302 * 24),
    }


class Listener:
    """The real listener on a free port, optionally under /usr/bin/time -v."""

    def __init__(self, program, folder, timed=False):
        self.err_path = folder + ".err"
        self.out_path = folder + ".out"
        command = [program, "--listen", "tcp://127.0.0.1:0", "--into", folder]
        if timed:
            command = ["/usr/bin/time", "-v"] + command
        with open(self.err_path, "wb") as err, open(self.out_path, "wb") as out:
            self.process = subprocess.Popen(command, stdout=out, stderr=err)
        self.pid = self.process.pid
        if timed:
            self.pid = self._child_of(self.process.pid)
        self.port = self._await_port()

    @staticmethod
    def _child_of(pid):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as children:
                    found = children.read().split()
                if found:
                    return int(found[0])
            except OSError:
                pass
            time.sleep(0.01)
        raise RuntimeError("the listener did not start")

    def _await_port(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(self.err_path, "rb") as err:
                said = err.read().decode("utf-8", "replace")
            found = re.search(r"listening on tcp://[^:]+:(\d+)", said)
            if found:
                return int(found.group(1))
            time.sleep(0.01)
        raise RuntimeError("the listener did not say where it listens")

    def send(self, stream):
        """Sends a job and waits for the listener to confirm it; returns when it did."""
        with socket.create_connection(("127.0.0.1", self.port)) as sender:
            sender.sendall(stream)
            sender.shutdown(socket.SHUT_WR)
            while sender.recv(4096):
                pass
        return time.monotonic()

    def lines(self):
        with open(self.out_path, "rb") as out:
            return out.read().decode("utf-8", "replace").count("\n")

    def stop(self):
        """Sends SIGTERM; returns the seconds until the listener ended."""
        asked = time.monotonic()
        os.kill(self.pid, signal.SIGTERM)
        self.process.wait(timeout=600)
        return time.monotonic() - asked

    def peak_kib(self):
        with open(self.err_path, "rb") as err:
            said = err.read().decode("utf-8", "replace")
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", said)
        return int(found.group(1)) if found else None


def measure(program, name, stream, scratch, tries):
    folder = os.path.join(scratch, f"jobs-{abs(hash(name))}")
    whole = Listener(program, folder, timed=True)
    confirmed = whole.send(stream)
    while whole.lines() < 1:
        time.sleep(0.005)
    drawing = time.monotonic() - confirmed
    whole.stop()
    peak = whole.peak_kib()
    dump = os.path.join(folder, "job-000001.txt")
    dump_bytes = os.path.getsize(dump) if os.path.exists(dump) else 0

    stops = []
    for i in range(tries):
        into = f"{folder}-stop-{i}"
        listener = Listener(program, into)
        confirmed = listener.send(stream)
        # Spread over the drawing: at its start, and at moments up to near its end.
        delay = drawing * i / tries
        left = confirmed + delay - time.monotonic()
        if left > 0:
            time.sleep(left)
        stops.append(listener.stop())
    return drawing, peak, dump_bytes, stops


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("preview_program")
    parser.add_argument("print_program")
    parser.add_argument("--tries", type=int, default=8)
    parser.add_argument("--only", help="measure only the streams whose name holds this")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kestrava-measure-") as scratch:
        for name, stream in streams(arguments.print_program, scratch).items():
            if arguments.only and arguments.only not in name:
                continue
            drawing, peak, dump_bytes, stops = measure(
                arguments.preview_program, name, stream, scratch, arguments.tries)
            figures = ", ".join(f"{s:.2f}" for s in stops)
            print(f"{name}: {len(stream)} bytes; drawn in {drawing:.2f} s; "
                  f"peak {peak / 1024 if peak else float('nan'):.0f} MiB; "
                  f"dump {dump_bytes / MIB:.1f} MiB; SIGTERM to end (s): {figures}; "
                  f"slowest {max(stops):.2f} s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
