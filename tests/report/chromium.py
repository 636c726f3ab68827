"""Headless Chromium driven through the DevTools protocol over a pipe, with every host
unreachable; records console errors, exceptions, dialogs and every request a page makes."""
import json
import os
import shutil
import subprocess
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"


class Chromium:
    def __enter__(self):
        if not os.access(CHROMIUM, os.X_OK):
            raise RuntimeError(CHROMIUM + " is missing: scripts/install-deps.sh installs it")
        self.profile = tempfile.mkdtemp(prefix="chromium-profile")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.profile,
                "--host-resolver-rules=MAP * ~NOTFOUND", "--remote-debugging-pipe",
                "--window-size=1280,900"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=pipes,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.pending = b""
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ["Runtime", "Log", "Network", "Page"]:
            self.call(domain + ".enable", session=True)
        return self

    def __exit__(self, *exc):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)
        return False

    def _read(self, timeout):
        deadline = time.time() + timeout
        while b"\0" not in self.pending:
            if time.time() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium ended")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read(timeout)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self._event(answer)

    def _event(self, event):
        self.events.append(event)
        if event.get("method") == "Page.javascriptDialogOpening":
            # A dialog would block the page; answer it so the test can report it.
            self.next_id += 1
            os.write(self.to_browser, json.dumps({
                "id": self.next_id, "method": "Page.handleJavaScriptDialog",
                "params": {"accept": True}, "sessionId": self.session}).encode() + b"\0")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, path, timeout=30):
        """Loads a local file and waits until the page marks itself ready; seconds taken."""
        self.events = []
        start = time.time()
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)}, session=True)
        while time.time() - start < timeout:
            if self.evaluate("document.readyState === 'complete' && "
                             "document.documentElement.dataset.ready === '1'"):
                return time.time() - start
            time.sleep(0.02)
        raise TimeoutError(path + " never became ready")

    def problems(self, page_url):
        """Console errors, exceptions, dialogs and requests other than the page itself."""
        found = []
        for e in self.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(params.get("exceptionDetails"))[:300])
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append("console error: " + json.dumps(params.get("args"))[:300])
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                found.append("log error: " + params["entry"].get("text", "")[:300])
            elif method == "Page.javascriptDialogOpening":
                found.append("dialog: " + params.get("message", ""))
            elif method == "Network.requestWillBeSent":
                url = params["request"]["url"]
                if url != page_url:
                    found.append("request: " + url[:200])
        return found
