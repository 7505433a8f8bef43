"""kelvrad's Modbus TCP front end against real clients (pymodbus and mbpoll, from Debian), the real
kelvrad and the simulated module, all on loopback. Every process a test starts is stopped by its
pid. Usage: modbus_clients_test.py KELVRAD SIM CTL [unittest arguments]"""

import os
import re
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from pymodbus.client import ModbusTcpClient
from pymodbus.exceptions import ConnectionException

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelvrad_rig  # noqa: E402
from kelvrad_rig import free_port, stop, wait_for  # noqa: E402

KELVRAD, SIM, CTL = sys.argv[1:4]
IDLE_S = 2  # the idle time-out the servers here are given
SOON_S = 1.0  # a loose bound on an answer that a busy machine still meets


def outputs_of(reply_line):
    """The 20 output flags of a status frame the simulator logged as 'tx ...'."""
    frame = [int(b) for b in reply_line.split()[1:]]
    packed = frame[3] & 0x0F | frame[4] << 4 | frame[5] << 12
    return tuple(bool(packed >> i & 1) for i in range(20))


class Rig(kelvrad_rig.Rig):
    """The simulated module behind a link in a scratch folder and kelvrad serving it, with Modbus
    TCP on a free loopback port."""

    def __init__(self, kelvrad_args=(), plant=""):
        super().__init__(KELVRAD, SIM, "--modbus", ("--modbus-idle", str(IDLE_S), *kelvrad_args),
                         plant=plant)

    def client(self, timeout=10):
        client = ModbusTcpClient("127.0.0.1", port=self.port, timeout=timeout, retries=0)
        assert client.connect()
        return client

    def ctl(self, *args):
        return subprocess.run([CTL, "-p", self.link, *args], env=self.environment,
                              capture_output=True, text=True, timeout=30)

    def mbpoll(self, *args, values=()):
        return subprocess.run(["mbpoll", "-m", "tcp", "-a", "1", "-0", "-1", *args, "-p",
                               str(self.port), "127.0.0.1", *values],
                              capture_output=True, text=True, timeout=30)


def mbpoll_values(output):
    return [int(value) for value in re.findall(r"^\[\d+\]:\s+(-?\d+)", output, re.M)]


class RigTest(unittest.TestCase):
    kelvrad_args = ()
    plant = ""

    def setUp(self):
        self.rig = Rig(self.kelvrad_args, self.plant)
        self.addCleanup(self.rig.close)
        self.modbus = self.rig.client()
        self.addCleanup(self.modbus.close)

    def assert_exception(self, response, code, what):
        self.assertTrue(response.isError(), what + ": " + str(response))
        self.assertEqual(response.exception_code, code, what)


class MapTest(RigTest):
    def test_reads_follow_kelvra_ctl_and_the_module(self):
        self.assertEqual(self.rig.ctl("on", "7").returncode, 0)
        coils = self.modbus.read_coils(0, 20).bits[:20]
        self.assertEqual([n for n, on in enumerate(coils) if on], [6])
        self.assertEqual(mbpoll_values(self.rig.mbpoll("-t", "0", "-r", "0", "-c", "20").stdout),
                         [1 if n == 6 else 0 for n in range(20)])

        self.rig.tell_sim("in 4 1")
        wait_for(lambda: self.modbus.read_discrete_inputs(0, 20).bits[3], "input 4 to show")
        inputs = self.modbus.read_discrete_inputs(0, 20).bits[:20]
        self.assertEqual([n for n, on in enumerate(inputs) if on], [3])
        self.assertEqual(mbpoll_values(self.rig.mbpoll("-t", "1", "-r", "3", "-c", "2").stdout),
                         [1, 0])

        link, age = self.modbus.read_input_registers(0, 2).registers
        self.assertEqual(link, 1)
        self.assertLess(age, 5000)
        self.assertEqual(self.modbus.read_holding_registers(0, 20).registers, [0] * 20)

    def test_coil_writes_send_one_frame_each_and_none_when_nothing_changes(self):
        before = len(self.rig.commands())
        cases = [
            ("coil 2 on", lambda: self.modbus.write_coil(2, True), 1),
            ("coil 2 on again", lambda: self.modbus.write_coil(2, True), 0),
            ("coils 0 to 3", lambda: self.modbus.write_coils(0, [True, False, False, True]), 1),
            ("coils 0 to 3 again", lambda: self.modbus.write_coils(0, [True, False, False, True]),
             0),
            ("all 20 coils", lambda: self.modbus.write_coils(0, [True] * 20), 1),
            ("all 20 coils off", lambda: self.modbus.write_coils(0, [False] * 20), 1),
        ]
        for name, write, frames in cases:
            response = write()
            self.assertFalse(response.isError(), name + ": " + str(response))
            now = len(self.rig.commands())
            self.assertEqual(now - before, frames, name)
            before = now
        # Answered after the module's reply: the reply is already logged and the coils show it.
        self.assertEqual(self.modbus.read_coils(0, 20).bits[:20], [False] * 20)

        result = self.rig.mbpoll("-t", "0", "-r", "9", values=["1"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(self.rig.commands()) - before, 1)
        self.assertTrue(self.modbus.read_coils(9, 1).bits[0])
        status = self.rig.ctl("status", "--json")
        self.assertIn('"outputs":[' + ",".join("true" if n == 10 else "false"
                                               for n in range(1, 21)) + "]", status.stdout)

    def test_a_holding_register_pulses_its_output(self):
        self.assertFalse(self.modbus.write_register(4, 1000).isError())
        pulse = self.rig.commands()[-1]
        self.assertEqual((pulse[0], pulse[1], pulse[5]), ("14", "5", "40"))  # output 5, 40 x 25 ms
        before = len(self.rig.commands())
        self.assertFalse(self.modbus.write_registers(0, [100, 200]).isError())
        pulses = self.rig.commands()[before:]
        self.assertEqual([(p[0], p[1], p[5]) for p in pulses], [("14", "1", "4"), ("14", "2", "8")])
        self.assertEqual(self.modbus.read_holding_registers(0, 5).registers, [0] * 5)

    def test_every_fault_gets_its_exception(self):
        cases = [
            ("coils past 19", lambda: self.modbus.read_coils(15, 6), 2),
            ("discrete input 20", lambda: self.modbus.read_discrete_inputs(20, 1), 2),
            ("holding register 20", lambda: self.modbus.read_holding_registers(20, 1), 2),
            ("input register 2", lambda: self.modbus.read_input_registers(1, 2), 2),
            ("coil 20", lambda: self.modbus.write_coil(20, True), 2),
            ("coils 18 to 21", lambda: self.modbus.write_coils(18, [True] * 4), 2),
            ("a pulse of 10 ms", lambda: self.modbus.write_register(0, 10), 3),
            ("a pulse of 6400 ms", lambda: self.modbus.write_register(0, 6400), 3),
            ("pulse register 20", lambda: self.modbus.write_register(20, 100), 2),
            ("pulses past 19", lambda: self.modbus.write_registers(19, [100, 100]), 2),
            ("read/write registers",
             lambda: self.modbus.readwrite_registers(read_address=0, read_count=1,
                                                     write_address=0, write_registers=[100]), 1),
            ("mask write", lambda: self.modbus.mask_write_register(0, 0xFF, 0), 1),
        ]
        frames = len(self.rig.commands())
        for name, request, code in cases:
            self.assert_exception(request(), code, name)
        self.assertEqual(len(self.rig.commands()), frames, "a refused request reached the module")
        result = self.rig.mbpoll("-t", "0", "-r", "19", "-c", "2")
        self.assertIn("Illegal data address", result.stdout + result.stderr)

    def test_a_module_that_does_not_answer_gives_0B_and_a_link_down_0A(self):
        self.assertFalse(self.modbus.write_coil(0, True).isError())
        self.rig.tell_sim("silence on")
        self.assert_exception(self.modbus.write_coil(1, True), 0x0B, "write to a silent module")
        wait_for(lambda: self.modbus.read_input_registers(0, 1).registers == [0], "silence shown")
        self.assertGreater(self.modbus.read_input_registers(1, 1).registers[0], 1000)
        self.rig.tell_sim("silence off")
        # A silent module's commands are refused until its next good reply says it answers again.
        wait_for(lambda: self.modbus.read_input_registers(0, 1).registers == [1], "answers again")
        self.assertFalse(self.modbus.write_coil(2, True).isError())

        self.rig.tell_sim("hangup")
        wait_for(lambda: self.modbus.read_input_registers(0, 1).registers == [0], "the link down")
        self.assert_exception(self.modbus.read_coils(0, 20), 0x0A, "read with the link down")
        self.assert_exception(self.modbus.read_discrete_inputs(0, 1), 0x0A,
                              "read with the link down")
        self.assert_exception(self.modbus.write_coil(3, True), 0x0A, "write with the link down")
        self.assertEqual(self.modbus.read_input_registers(1, 1).registers, [0xFFFF])


class UnitTest(RigTest):
    kelvrad_args = ("--modbus-unit", "3")

    def test_only_the_unit_given_is_answered(self):
        self.assertFalse(self.modbus.read_coils(0, 20, slave=3).isError())
        self.assert_exception(self.modbus.read_coils(0, 20, slave=1), 0x0B, "another unit")


class InterlockTest(RigTest):
    plant = "[interlocks]\nmotor = out1 out2\n"

    def test_a_write_an_interlock_forbids_gets_03_and_reaches_nothing(self):
        self.assertFalse(self.modbus.write_coil(0, True).isError())
        sent = len(self.rig.commands())
        self.assert_exception(self.modbus.write_coil(1, True), 0x03, "out2 beside out1")
        self.assert_exception(self.modbus.write_coils(0, [True, True, True]), 0x03,
                              "out1 to out3 at once")
        self.assertEqual(len(self.rig.commands()), sent)
        self.assertIn("refused modbus's command: interlock 'motor'", self.rig.kelvrad_log())
        self.assertFalse(self.modbus.write_coil(2, True).isError(), "out3 is no member")


class HostileBase(RigTest):
    def raw(self, receive_buffer=None):
        peer = socket.socket()
        if receive_buffer:
            peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        peer.connect(("127.0.0.1", self.rig.port))
        self.addCleanup(peer.close)
        return peer

    def assert_served_soon(self):
        start = time.monotonic()
        response = self.modbus.read_discrete_inputs(0, 20)
        self.assertFalse(response.isError(), str(response))
        self.assertLess(time.monotonic() - start, SOON_S)

    def assert_closed(self, peer, within):
        peer.settimeout(within)
        try:
            self.assertEqual(peer.recv(100), b"", "the client is still open")
        except ConnectionResetError:
            pass


class HostileTest(HostileBase):
    def test_a_half_header_or_a_length_that_lies_holds_up_nobody(self):
        half = self.raw()
        half.sendall(b"\x00\x01\x00")
        lying = self.raw()
        lying.sendall(struct.pack(">HHHB", 1, 0, 200, 1) + b"\x01\x00\x00\x00\x14")
        for _ in range(5):
            self.assert_served_soon()
        # Closed by the idle time-out, the others at once.
        self.assert_closed(half, IDLE_S * 5)
        self.assert_closed(lying, IDLE_S * 5)
        self.modbus.close()  # which the idle time-out has closed as well
        self.modbus = self.rig.client()
        self.addCleanup(self.modbus.close)
        too_long = self.raw()
        too_long.sendall(struct.pack(">HHHB", 1, 0, 255, 1))
        self.assert_closed(too_long, SOON_S * 5)
        other_protocol = self.raw()
        other_protocol.sendall(struct.pack(">HHHBBHH", 1, 7, 6, 1, 1, 0, 20))
        self.assert_closed(other_protocol, SOON_S * 5)
        malformed = self.raw()
        malformed.sendall(struct.pack(">HHHBBHHB", 1, 0, 7, 1, 1, 0, 20, 0))
        self.assert_closed(malformed, SOON_S * 5)
        self.assertIn("sent a malformed request", self.rig.kelvrad_log())
        self.assert_served_soon()

    def test_a_client_that_never_reads_is_closed_and_others_are_served(self):
        hoarder = self.raw(receive_buffer=4096)
        request = struct.pack(">HHHBBHH", 1, 0, 6, 1, 2, 0, 20)
        sender = threading.Thread(target=self.flood, args=(hoarder, request * 20000), daemon=True)
        sender.start()
        wait_for(lambda: "does not read its answers" in self.rig.kelvrad_log() or
                 self.assert_served_soon(), "the hoarder to be closed", seconds=60)
        self.assert_served_soon()

    @staticmethod
    def flood(peer, data):
        try:
            peer.sendall(data)
        except OSError:
            pass


class CrowdTest(HostileBase):
    """With an idle time-out long enough that only the taking of places can let a client in."""
    kelvrad_args = ("--modbus-idle", "600")

    def test_a_thousand_connections_do_not_shut_out_a_client_at_work(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        self.assert_served_soon()
        peers = []
        for n in range(1000):
            peers.append(self.raw())
            if n % 100 == 99:
                self.assert_served_soon()
        held = len(os.listdir("/proc/%d/fd" % self.rig.kelvrad.pid))
        self.assertLess(held, 40, "kelvrad holds a descriptor for every connection")
        self.assert_served_soon()
        # A client coming now takes the place of a connection that never asked anything, though
        # connections still coming in behind it may take its place before it asks: it tries again,
        # as a PLC reconnects on any error.
        def newcomer_served():
            newcomer = self.rig.client()
            try:
                return not newcomer.read_coils(0, 20).isError()
            except ConnectionException:
                return False
            finally:
                newcomer.close()
        wait_for(newcomer_served, "a new client to be served")
        self.assert_served_soon()


class PollingTest(RigTest):
    """Modbus clients polling while MQTT, kelvra-ctl and Modbus itself switch outputs."""

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="kelvrad-modbus-broker-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.broker_port = free_port()
        config = os.path.join(folder, "mosquitto.conf")
        with open(config, "w") as out:
            out.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                      "log_dest none\n" % self.broker_port)
        broker = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(stop, broker)
        wait_for(lambda: self.broker_accepts(), "the broker to listen")
        self.kelvrad_args = ("--mqtt", "mqtt://127.0.0.1:%d" % self.broker_port, "--mqtt-id",
                             "modbus", "--no-discovery")
        super().setUp()
        wait_for(lambda: self.mqtt("mosquitto_sub", "-C", "1", "-W", "2", "-t",
                                   "kelvra/modbus/availability").stdout.strip() == "online",
                 "kelvrad online on the broker")

    def broker_accepts(self):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", self.broker_port)) == 0

    def mqtt(self, program, *args):
        return subprocess.run([program, "-h", "127.0.0.1", "-p", str(self.broker_port), *args],
                              capture_output=True, text=True, timeout=30)

    def test_eight_clients_at_10_hz_see_only_states_the_module_reported(self):
        clients = [self.rig.client() for _ in range(8)]
        for client in clients:
            self.addCleanup(client.close)
        seen = [[] for _ in clients]
        slowest = [0.0 for _ in clients]

        def poll(n):
            for _ in range(20):
                start = time.monotonic()
                response = clients[n].read_coils(0, 20)
                slowest[n] = max(slowest[n], time.monotonic() - start)
                seen[n].append(None if response.isError() else tuple(response.bits[:20]))
                time.sleep(0.1)

        threads = [threading.Thread(target=poll, args=(n,)) for n in range(len(clients))]
        for thread in threads:
            thread.start()
        n = 0
        while any(thread.is_alive() for thread in threads):
            self.assertEqual(self.rig.ctl("on" if n % 2 == 0 else "off", str(n % 5 + 1)).returncode,
                             0)
            self.assertFalse(self.modbus.write_coil(10 + n % 5, n % 2 == 0).isError())
            self.assertEqual(self.mqtt("mosquitto_pub", "-t", "kelvra/modbus/output/%d/set"
                                       % (16 + n % 5), "-m", "ON" if n % 2 == 0 else "OFF")
                             .returncode, 0)
            n += 1
        # What MQTT asked last reaches the module too.
        last = n - 1
        wait_for(lambda: outputs_of(self.rig.sim_lines("tx ")[-1])[16 + last % 5 - 1]
                 == (last % 2 == 0), "MQTT's last command obeyed")
        for thread in threads:
            thread.join()
        reported = {outputs_of(line) for line in self.rig.sim_lines("tx ")}
        self.assertGreater(len(reported), 5, "the outputs hardly changed")
        self.assertTrue(any(any(state[15:20]) for state in reported), "MQTT switched nothing")
        for n, answers in enumerate(seen):
            self.assertNotIn(None, answers, "client %d got an exception" % n)
            self.assertLess(slowest[n], SOON_S, "client %d waited" % n)
            for answer in answers:
                self.assertIn(answer, reported, "client %d read a state never reported" % n)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
