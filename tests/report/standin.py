"""Runs the lanzhou-standin program on a free port for a test, and stops it."""
import os
import re
import subprocess
import tempfile
import time


class Standin:
    def __init__(self, program, *args):
        self.program = program
        self.args = list(args)

    def __enter__(self):
        self.log = tempfile.NamedTemporaryFile(prefix="standin", suffix=".log")
        self.process = subprocess.Popen([self.program, "--port", "0"] + self.args,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        match = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.process.kill()
            raise RuntimeError("the stand-in did not start: " + line)
        self.port = int(match.group(1))
        return self

    def requests(self):
        """Requests received so far: the stand-in logs each request line on standard error."""
        time.sleep(0.05)
        with open(self.log.name, "rb") as f:
            return f.read().count(b"\n")

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        return False
