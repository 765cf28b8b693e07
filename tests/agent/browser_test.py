#!/usr/bin/env python3
"""A real browser against the real agent: a till page of an allowed origin prints through it, the
same page of another origin is refused and prints nothing, a page that imports the agent's module
prints once though its first try's connection fails, a page of a public site reaches the agent only
once the operator has granted it, and the agent's own page prints, shows its preview and speaks
the operator's language. Usage: browser_test.py KESTRAVA-PRINT"""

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

# A till page that prints through the agent's own module. Its first try's answer is lost on the
# way, as when a connection breaks after the agent took the request: the module tries again with
# the same id, and the receipt is printed once.
MODULE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>till</title></head><body>
<div id="outcome">waiting</div>
<script type="module">
const asked = new URLSearchParams(location.hash.slice(1));
const real = window.fetch;
let tries = 0;
window.fetch = async (...args) => {
  tries += 1;
  const response = await real(...args);
  if (tries === 1) {
    await response.text();
    throw new TypeError('Failed to fetch');
  }
  return response;
};
const shown = document.getElementById('outcome');
try {
  const {printReceipt} = await import('http://127.0.0.1:' + asked.get('agent') + '/kestrava.js');
  const answer = await printReceipt(asked.get('text'),
                                    {port: asked.get('port'), token: asked.get('token')});
  shown.textContent = [answer.outcome, answer.repeated, tries].join(':');
} catch (error) {
  shown.textContent = 'failed:' + error;
}
</script></body></html>
"""

RECEIPT = "合计: 28.75元\n2026年12月16日\n"


class Browser:
    """Headless Chromium, driven over its debugging pipe."""

    def __init__(self, profile, extra=()):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def in_child():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--remote-debugging-pipe", "--user-data-dir=" + profile,
             *extra, "about:blank"],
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

    def open(self, url, language=None):
        target = self.call("Target.createTarget", {"url": "about:blank" if language else url})
        session = self.call("Target.attachToTarget",
                            {"targetId": target["targetId"], "flatten": True})["sessionId"]
        if language:
            # The page is asked for as a browser set to that language asks for it.
            agent = self.evaluate(session, "navigator.userAgent")
            self.call("Emulation.setUserAgentOverride",
                      {"userAgent": agent, "acceptLanguage": language}, session)
            self.call("Page.navigate", {"url": url}, session)
        return session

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


class JobCounter:
    """A network printer that keeps each connection's bytes as one job."""

    def __init__(self):
        import socket
        self.listening = socket.create_server(("127.0.0.1", 0))
        self.port = self.listening.getsockname()[1]
        self.jobs = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listening.accept()
            except OSError:
                return
            job = b""
            with connection:
                while chunk := connection.recv(65536):
                    job += chunk
            self.jobs.append(job)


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
        with open(os.path.join(pages, "module.html"), "w", encoding="utf-8") as file:
            file.write(MODULE_PAGE)
        allowed, other, public = serve_folder(pages), serve_folder(pages), serve_folder(pages)
        allowed_origin = f"http://127.0.0.1:{allowed.server_address[1]}"
        public_origin = f"http://127.0.0.1:{public.server_address[1]}"
        printer = JobCounter()
        network_port = f"tcp://127.0.0.1:{printer.port}"
        ports = {name: os.path.join(scratch, name)
                 for name in ("allowed", "other", "try-page", "public", "granted")}
        command = [tool, "--serve=http://127.0.0.1:0", "--token-file",
                   os.path.join(scratch, "token"), "--allow-origin", allowed_origin,
                   "--allow-origin", public_origin, "--allow-port", network_port]
        for port in ports.values():
            command += ["--allow-port", port]
        agent = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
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

        def till_page(server, page, port):
            fragment = urlencode({"agent": agent_port, "token": token, "text": RECEIPT,
                                  "port": port})
            return f"http://127.0.0.1:{server.server_address[1]}/{page}#{fragment}"

        def outcome_of(session):
            return browser.await_value(
                session, "document.getElementById('outcome').textContent",
                lambda value: value not in (None, "waiting"))

        # The public site's page is taken as one on the internet: the browser asks the operator
        # before it reaches this machine's loopback address.
        browser = Browser(os.path.join(scratch, "profile"), (
            f"--ip-address-space-overrides=127.0.0.1:{public.server_address[1]}=public",))
        try:
            for name, server, printed in (("allowed origin", allowed, True),
                                          ("other origin", other, False)):
                port = ports["allowed" if printed else "other"]
                outcome = outcome_of(browser.open(till_page(server, "till.html", port)))
                if printed:
                    check(f"{name}: the page is told printed", outcome == "outcome:printed",
                          outcome)
                    check(f"{name}: the receipt's bytes are the tool's",
                          read_or_none(port) == expected, read_or_none(port))
                else:
                    check(f"{name}: the page cannot print", outcome.startswith("failed:"), outcome)
                    check(f"{name}: nothing is printed", read_or_none(port) is None)

            outcome = outcome_of(browser.open(till_page(allowed, "module.html", network_port)))
            check("module: a retry of a receipt is answered as printed, not printed again",
                  outcome == "printed:true:2", outcome)
            check("module: the printer got the receipt once",
                  printer.jobs == [expected], printer.jobs)

            outcome = outcome_of(browser.open(till_page(public, "till.html", ports["public"])))
            check("public site, not granted: the page cannot reach the agent",
                  outcome.startswith("failed:"), outcome)
            check("public site, not granted: nothing is printed",
                  read_or_none(ports["public"]) is None)
            browser.call("Browser.setPermission", {
                "permission": {"name": "loopback-network"}, "setting": "granted",
                "origin": public_origin})
            outcome = outcome_of(browser.open(till_page(public, "till.html", ports["granted"])))
            check("public site, granted: the page prints", outcome == "outcome:printed", outcome)
            check("public site, granted: the receipt's bytes are the tool's",
                  read_or_none(ports["granted"]) == expected, read_or_none(ports["granted"]))

            try_page(browser, check, agent_port, token, ports["try-page"], expected, tool, scratch)
        finally:
            browser.close()
            agent.send_signal(signal.SIGTERM)
            out, _ = agent.communicate(timeout=20)
        check("the agent ends with its summary", agent.returncode == 0 and
              "\trepeated printed\n" in out and out.endswith("printed 4, refused 1\n"),
              f"{agent.returncode} {out!r}")
        check("the other origin's pre-flight request is logged as refused",
              f"http://127.0.0.1:{other.server_address[1]}\tOPTIONS\t/print\t-\trefused 403" in out,
              out)
        allowed.shutdown()
        other.shutdown()
        public.shutdown()
    return 1 if failures else 0


def try_page(browser, check, agent_port, token, port, expected, tool, scratch):
    """The agent's own page, as an operator who reads Chinese uses it."""
    session = browser.open(f"http://127.0.0.1:{agent_port}/", language="zh-CN,zh;q=0.9")
    # The new tab is blank at first: its page is loaded once the button is there.
    browser.await_value(
        session, "document.readyState === 'complete' && !!document.getElementById('print')",
        lambda value: value is True)
    check("try page: speaks the operator's language",
          browser.evaluate(session, "document.getElementById('print').textContent") == "打印",
          browser.evaluate(session, "document.body.innerText"))
    check("try page: offers the default port",
          browser.evaluate(session, "document.getElementById('port').value") == "LPT1")
    browser.evaluate(session, f"""(() => {{
        const field = document.getElementById('token');
        field.value = {json.dumps(token)};
        field.dispatchEvent(new Event('change'));
    }})()""")
    listed = browser.await_value(
        session, "Array.from(document.querySelectorAll('#ports option'), (o) => o.label)",
        lambda value: value and all(label.endswith(")") for label in value))
    check("try page: lists the agent's ports with their state",
          listed is not None and any(label.startswith(port + " — ") and "(ready)" in label
                                     for label in listed), listed)

    def print_on(name):
        browser.evaluate(session, f"""
            document.getElementById('port').value = {json.dumps(name)};
            document.getElementById('text').value = {json.dumps(RECEIPT)};
            document.getElementById('print').click();""")
        return browser.await_value(
            session, "document.getElementById('outcome').dataset.outcome || ''",
            lambda value: value not in ("", None))

    outcome = print_on(port)
    check("try page: prints", outcome == "printed", outcome)
    check("try page: the receipt's bytes are the tool's", read_or_none(port) == expected,
          read_or_none(port))
    width = browser.await_value(
        session,
        "(() => { const p = document.getElementById('preview');"
        " return p.hidden ? 0 : p.naturalWidth; })()",
        lambda value: value and value > 0)
    check("try page: shows the tool's preview", width == tool_preview_width(tool, scratch), width)
    check("try page: the preview fits the page", browser.evaluate(
        session, "document.getElementById('preview').getBoundingClientRect().width"
        " <= document.body.getBoundingClientRect().width"))
    # A port that is no more: the window's notice, and no picture of a receipt never printed.
    os.rename(port, port + ".gone")
    os.mkdir(port)
    outcome = print_on(port)
    check("try page: a failed print is told as the window tells it",
          browser.evaluate(session, "document.getElementById('outcome').textContent")
          .startswith("温馨提示: 打印机端口连接错误."),
          browser.evaluate(session, "document.getElementById('outcome').textContent"))
    check("try page: no preview of a receipt that failed", browser.evaluate(
        session, "document.getElementById('preview').hidden") is True)


if __name__ == "__main__":
    sys.exit(main())
