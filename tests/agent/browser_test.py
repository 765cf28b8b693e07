#!/usr/bin/env python3
"""A real browser against the real agent: a till page of an allowed origin prints through it, the
same page of another origin is refused and prints nothing, and the agent's own page prints and
shows its preview. Usage: browser_test.py KESTRAVA-PRINT"""

import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TILL_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>till</title></head><body>
<div id="outcome">waiting</div>
<script>
const asked = new URLSearchParams(location.hash.slice(1));
fetch('http://127.0.0.1:' + asked.get('agent') + '/print', {
  method: 'POST',
  headers: {'Authorization': 'Bearer ' + asked.get('token'), 'Content-Type': 'application/json'},
  body: JSON.stringify({text: asked.get('text'), port: asked.get('port'), spacing: '2'}),
}).then((response) => response.json())
  .then((answer) => { document.getElementById('outcome').textContent = 'outcome:' + answer.outcome; })
  .catch((error) => { document.getElementById('outcome').textContent = 'failed:' + error; });
</script></body></html>
"""

RECEIPT = "合计: 28.75元\n2026年12月16日\n"


class Browser:
    """Headless Chromium, driven over its debugging pipe."""

    def __init__(self, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def in_child():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--remote-debugging-pipe", "--user-data-dir=" + profile,
             "about:blank"],
            close_fds=False, preexec_fn=in_child,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.pending = b""
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("the browser went away")
                self.pending += chunk
            text, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(text)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer["result"]

    def open(self, url):
        target = self.call("Target.createTarget", {"url": url})["targetId"]
        return self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "awaitPromise": True, "returnByValue": True},
                           session)
        return result["result"].get("value")

    def await_value(self, session, expression, done, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(session, expression)
            if done(value):
                return value
            time.sleep(0.05)
        return value

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        self.process.wait(timeout=20)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve_folder(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def tool_bytes(tool, text, scratch):
    source = os.path.join(scratch, "tool-input")
    port = os.path.join(scratch, "tool-port")
    with open(source, "w", encoding="utf-8") as file:
        file.write(text)
    subprocess.run([tool, "--port", port, "--spacing", "2", source], check=True)
    with open(port, "rb") as file:
        return file.read()


def tool_preview_width(tool, scratch):
    source = os.path.join(scratch, "tool-input")
    picture = os.path.join(scratch, "tool-preview.png")
    with open(source, "w", encoding="utf-8") as file:
        file.write(RECEIPT)
    subprocess.run([tool, "--preview", picture, source], check=True)
    with open(picture, "rb") as file:
        # The width is the first field of the header chunk, after the signature and its length.
        return int.from_bytes(file.read(24)[16:20], "big")


def read_or_none(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def main():
    tool = sys.argv[1]
    if not shutil.which("chromium"):
        print("FAIL: the test needs chromium (Debian's package chromium)")
        return 1
    failures = []

    def check(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": {detail}"))
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as scratch:
        pages = os.path.join(scratch, "pages")
        os.mkdir(pages)
        with open(os.path.join(pages, "till.html"), "w", encoding="utf-8") as file:
            file.write(TILL_PAGE)
        allowed, other = serve_folder(pages), serve_folder(pages)
        allowed_origin = f"http://127.0.0.1:{allowed.server_address[1]}"
        agent = subprocess.Popen(
            [tool, "--serve=http://127.0.0.1:0", "--token-file", os.path.join(scratch, "token"),
             "--allow-origin", allowed_origin],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        said = ""
        while "serving on" not in said:
            line = agent.stderr.readline()
            if not line:
                print("FAIL: the agent did not start: " + said)
                return 1
            said += line
        agent_port = int(said.rsplit(":", 1)[1])
        with open(os.path.join(scratch, "token"), encoding="utf-8") as file:
            token = file.read().strip()
        expected = tool_bytes(tool, RECEIPT, scratch)
        from urllib.parse import urlencode

        browser = Browser(os.path.join(scratch, "profile"))
        try:
            for name, server, printed in (("allowed origin", allowed, True),
                                          ("other origin", other, False)):
                port = os.path.join(scratch, f"port-{server.server_address[1]}")
                fragment = urlencode({"agent": agent_port, "token": token, "text": RECEIPT,
                                      "port": port})
                session = browser.open(
                    f"http://127.0.0.1:{server.server_address[1]}/till.html#{fragment}")
                outcome = browser.await_value(
                    session, "document.getElementById('outcome').textContent",
                    lambda value: value not in (None, "waiting"))
                if printed:
                    check(f"{name}: the page is told printed", outcome == "outcome:printed",
                          outcome)
                    check(f"{name}: the receipt's bytes are the tool's",
                          read_or_none(port) == expected, read_or_none(port))
                else:
                    check(f"{name}: the page cannot print", outcome.startswith("failed:"), outcome)
                    check(f"{name}: nothing is printed", read_or_none(port) is None)

            port = os.path.join(scratch, "port-try-page")
            session = browser.open(f"http://127.0.0.1:{agent_port}/")
            # The new tab is blank at first: its page is loaded once the button is there.
            browser.await_value(
                session,
                "document.readyState === 'complete' && !!document.getElementById('print')",
                lambda value: value is True)
            browser.evaluate(session, f"""
                document.getElementById('token').value = {json.dumps(token)};
                document.getElementById('port').value = {json.dumps(port)};
                document.getElementById('text').value = {json.dumps(RECEIPT)};
                document.getElementById('print').click();""")
            outcome = browser.await_value(
                session, "document.getElementById('outcome').dataset.outcome || ''",
                lambda value: value not in ("", None))
            check("try page: prints", outcome == "printed", outcome)
            check("try page: the receipt's bytes are the tool's", read_or_none(port) == expected,
                  read_or_none(port))
            width = browser.await_value(
                session,
                "(() => { const p = document.getElementById('preview');"
                " return p.hidden ? 0 : p.naturalWidth; })()",
                lambda value: value and value > 0)
            check("try page: shows the tool's preview", width == tool_preview_width(tool, scratch),
                  width)
        finally:
            browser.close()
            agent.send_signal(signal.SIGTERM)
            out, _ = agent.communicate(timeout=20)
        check("the agent ends with its summary", agent.returncode == 0 and
              out.endswith("printed 2, refused 1\n"), f"{agent.returncode} {out!r}")
        check("the other origin's pre-flight request is logged as refused",
              f"http://127.0.0.1:{other.server_address[1]}\tOPTIONS\t/print\t-\trefused 403" in out,
              out)
        allowed.shutdown()
        other.shutdown()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
