"""The simulated module and the real kelvrad serving it on a free loopback port, for the Python
tests of kelvrad's network front ends. Every process is stopped by its pid."""

import ctypes
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("gave up waiting for " + what)


def end_with_the_test():
    """In the child before its program: the kernel kills it when the test ends, however it ends."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, 9)


def stop(process):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Rig:
    """The simulated module behind a link in a scratch folder, and kelvrad serving it with
    `front` followed by "127.0.0.1:PORT" (a free port), and `kelvrad_args`; `plant` is the text of
    its plant file, when given."""

    def __init__(self, kelvrad, sim, front, kelvrad_args=(), sim_args=(), plant=""):
        self.kelvrad_program = kelvrad
        self.front = front
        self.kelvrad_args = list(kelvrad_args)
        self.folder = tempfile.mkdtemp(prefix="kelvrad-rig-")
        self.link = os.path.join(self.folder, "COM6")
        if plant:
            with open(os.path.join(self.folder, "COM6.conf"), "w") as plant_file:
                plant_file.write(plant)
        self.sim_log_path = os.path.join(self.folder, "sim.log")
        self.kelvrad_log_path = os.path.join(self.folder, "kelvrad.log")
        self.sim_log = open(self.sim_log_path, "w")
        self.kelvrad_log_file = open(self.kelvrad_log_path, "w")
        self.sim = subprocess.Popen(
            [sim, "--link", self.link, "--verbose", "--no-pacing", "--turnaround", "1",
             *sim_args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.sim_log, text=True,
            preexec_fn=end_with_the_test)
        self.sim.stdout.readline()
        self.port = free_port()
        # The plant file, the kept state and the history are the test's, beside its sockets.
        self.environment = dict(os.environ, KELVRA_RUN_DIR=self.folder,
                                KELVRA_CONFIG_DIR=self.folder, KELVRA_STATE_DIR=self.folder)
        self.kelvrad = None
        try:
            self.start_kelvrad()
        except AssertionError:
            self.close()
            raise

    def start_kelvrad(self):
        """Starts kelvrad (again, after stop_kelvrad) and waits until it serves."""
        served_before = self.kelvrad_log().count("serving")
        self.kelvrad = subprocess.Popen(
            [self.kelvrad_program, self.link, self.front, "127.0.0.1:%d" % self.port, "--verbose",
             *self.kelvrad_args],
            stderr=self.kelvrad_log_file, env=self.environment, preexec_fn=end_with_the_test)
        wait_for(lambda: self.kelvrad_log().count("serving") > served_before
                 or self.kelvrad.poll() is not None, "kelvrad to serve", seconds=30)
        if self.kelvrad.poll() is not None:
            raise AssertionError("kelvrad did not start: " + self.kelvrad_log())

    def stop_kelvrad(self):
        stop(self.kelvrad)

    def close(self):
        if self.kelvrad:
            stop(self.kelvrad)
        stop(self.sim)
        self.sim.stdin.close()
        self.sim.stdout.close()
        self.sim_log.close()
        self.kelvrad_log_file.close()
        log = self.kelvrad_log()
        shutil.rmtree(self.folder, ignore_errors=True)
        # Under the sanitizers, a report that did not end the program.
        if "runtime error:" in log or "Sanitizer" in log:
            raise AssertionError("kelvrad's log holds a sanitizer report:\n" + log[-4000:])

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def kelvrad_log(self):
        with open(self.kelvrad_log_path) as log:
            return log.read()

    def sim_lines(self, prefix):
        with open(self.sim_log_path) as log:
            return [line for line in log if line.startswith(prefix)]

    def commands(self):
        """The frames other than status requests that the module has been sent."""
        return [line.split()[1:] for line in self.sim_lines("rx ") if line.split()[1] != "10"]

    def tell_sim(self, line):
        """Gives the simulator a command and waits until it has taken it: it takes its input in
        order, so once it has answered "out?" the command before is in force. Gives the outputs,
        "0"/"1" for 1 to 20."""
        self.sim.stdin.write((line + "\n" if line else "") + "out?\n")
        self.sim.stdin.flush()
        while True:
            answer = self.sim.stdout.readline()
            if answer.startswith("out:"):
                return answer.split(":", 1)[1].replace(" ", "").strip()

    def request(self, method, path, body=None, headers=None, timeout=10):
        """(status, headers, parsed JSON or text) of one request on a connection of its own."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            sent = dict(headers or {})
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
                sent.setdefault("Content-Type", "application/json")
            connection.request(method, path, body=body, headers=sent)
            answer = connection.getresponse()
            text = answer.read().decode()
            kind = answer.getheader("Content-Type", "")
            parsed = json.loads(text) if text and kind.startswith("application/json") else text
            return answer.status, answer, parsed
        finally:
            connection.close()
