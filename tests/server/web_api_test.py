"""kelvrad's HTTP API against the real kelvrad and the simulated module on loopback: every route,
the refusals, the token, the limits, a module that does not answer, the events and the metrics
(read by Prometheus's own parser). Usage: web_api_test.py KELVRAD SIM [unittest arguments]"""

import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelvrad_rig import Rig, wait_for  # noqa: E402

KELVRAD, SIM = sys.argv[1:3]
JSON = {"Content-Type": "application/json"}


def frame_code(frame):
    return int(frame[0])


class ApiTest(unittest.TestCase):
    kelvrad_args = ()
    plant = ""

    def setUp(self):
        self.rig = Rig(KELVRAD, SIM, "--http", self.kelvrad_args, plant=self.plant)
        self.addCleanup(self.rig.close)
        wait_for(lambda: self.rig.request("GET", "/api/state")[0] == 200, "a first state")

    def assert_error(self, answer, status, kind, what):
        got, _, body = answer
        self.assertEqual(got, status, what + ": " + json.dumps(body))
        self.assertEqual(body["error"]["kind"], kind, what)
        self.assertTrue(body["error"]["message"], what)
        self.assertIn("port", body, what)
        self.assertIn("time", body, what)


class RoutesTest(ApiTest):
    def test_each_write_sends_one_frame_and_answers_the_confirmed_state(self):
        # (what, method, path, body, command code, output byte, outputs after, as "0"/"1")
        cases = [
            ("output 3 on", "POST", "/api/outputs/3", {"on": True}, 11, 3, "00100" + "0" * 15),
            ("output 3 off", "POST", "/api/outputs/3", {"on": False}, 12, 3, "0" * 20),
            ("output 20 on", "POST", "/api/outputs/20", {"on": True}, 11, 20, "0" * 19 + "1"),
            ("a whole pattern", "PUT", "/api/outputs", {"outputs": [True, False] * 10}, 15, None,
             "10" * 10),
            ("outputs 1 and 2 alone, the others kept", "PUT", "/api/outputs",
             {"outputs": {"2": True, "1": False}}, 15, None, "01" + "10" * 9),
        ]
        for what, method, path, body, code, output, after in cases:
            before = len(self.rig.commands())
            status, _, state = self.rig.request(method, path, body)
            self.assertEqual(status, 200, what + ": " + json.dumps(state))
            self.assertEqual("".join("1" if on else "0" for on in state["outputs"]), after, what)
            self.assertEqual(len(state["inputs"]), 20, what)
            self.assertEqual(state["link"], "up", what)
            sent = self.rig.commands()[before:]
            self.assertEqual(len(sent), 1, what + ": " + str(sent))
            self.assertEqual(frame_code(sent[0]), code, what)
            if output is not None:
                self.assertEqual(int(sent[0][1]), output, what)
            self.assertEqual(self.rig.tell_sim(""), after, what)

    def test_a_pulse_sends_its_time_in_units_of_25_ms(self):
        for ms, units in [(25, 1), (250, 10), (6375, 255)]:
            before = len(self.rig.commands())
            status, _, body = self.rig.request("POST", "/api/outputs/7", {"pulse_ms": ms})
            self.assertEqual(status, 200, json.dumps(body))
            sent = self.rig.commands()[before:]
            self.assertEqual([(frame_code(f), int(f[1]), int(f[5])) for f in sent],
                             [(14, 7, units)], ms)

    def test_bad_requests_get_an_error_object_and_send_nothing(self):
        long_header = {"X-Filler": "x" * 20000}
        # (what, method, path, body, headers, status, kind)
        cases = [
            ("output 0", "POST", "/api/outputs/0", {"on": True}, JSON, 404, "usage"),
            ("output 21", "POST", "/api/outputs/21", {"on": True}, JSON, 404, "usage"),
            ("output x", "POST", "/api/outputs/x", {"on": True}, JSON, 404, "usage"),
            ("bad JSON", "POST", "/api/outputs/3", "{\"on\": tru", JSON, 400, "usage"),
            ("no object", "POST", "/api/outputs/3", "[true]", JSON, 400, "usage"),
            ("on as text", "POST", "/api/outputs/3", {"on": "yes"}, JSON, 400, "usage"),
            ("on and a pulse", "POST", "/api/outputs/3", {"on": True, "pulse_ms": 25}, JSON, 400,
             "usage"),
            ("a pulse of 24 ms", "POST", "/api/outputs/3", {"pulse_ms": 24}, JSON, 400, "usage"),
            ("a pulse of 6376 ms", "POST", "/api/outputs/3", {"pulse_ms": 6376}, JSON, 400,
             "usage"),
            ("a pulse of 2.5 ms", "POST", "/api/outputs/3", {"pulse_ms": 2.5}, JSON, 400, "usage"),
            ("19 outputs", "PUT", "/api/outputs", {"outputs": [True] * 19}, JSON, 400, "usage"),
            ("output 21 in a pattern", "PUT", "/api/outputs", {"outputs": {"21": True}}, JSON, 400,
             "usage"),
            ("no such route", "GET", "/api/nothing", None, {}, 404, "usage"),
            ("a body too long", "POST", "/api/outputs/3", "{\"on\": true" + " " * 5000 + "}",
             JSON, 413, "usage"),
            ("a text body", "POST", "/api/outputs/3", "{\"on\": true}",
             {"Content-Type": "text/plain"}, 415, "usage"),
            ("a form", "POST", "/api/outputs/3", "on=true",
             {"Content-Type": "application/x-www-form-urlencoded"}, 415, "usage"),
            ("another origin", "POST", "/api/outputs/3", {"on": True},
             dict(JSON, Origin="http://elsewhere.example"), 403, "permission"),
            ("another site", "PUT", "/api/outputs", {"outputs": [True] * 20},
             dict(JSON, **{"Sec-Fetch-Site": "cross-site"}), 403, "permission"),
            ("another host name", "GET", "/api/state", None, {"Host": "rebound.example:80"}, 403,
             "permission"),
        ]
        before = len(self.rig.commands())
        for what, method, path, body, headers, status, kind in cases:
            self.assert_error(self.rig.request(method, path, body, headers), status, kind, what)
        self.assertEqual(self.rig.commands()[before:], [])
        self.assertEqual(self.rig.tell_sim(""), "0" * 20)

        status, answer, _ = self.rig.request("DELETE", "/api/state")
        self.assertEqual((status, answer.getheader("Allow")), (405, "GET"))
        # HEAD takes the routes of GET, without their bodies.
        status, answer, body = self.rig.request("HEAD", "/api/state")
        self.assertEqual((status, body), (200, ""))
        self.assertTrue(answer.getheader("Content-Type").startswith("application/json"))
        # The library refuses headers beyond its memory before any route sees them.
        status, _, _ = self.rig.request("GET", "/api/state", headers=long_header)
        self.assertIn(status, (413, 431))

    def test_the_page_own_origin_may_switch_and_no_route_allows_other_origins(self):
        own = "http://127.0.0.1:%d" % self.rig.port
        status, answer, _ = self.rig.request("POST", "/api/outputs/2", {"on": True},
                                             dict(JSON, Origin=own))
        self.assertEqual(status, 200)
        self.assertIsNone(answer.getheader("Access-Control-Allow-Origin"))
        for path in ["/", "/app.js", "/api/state", "/metrics"]:
            status, answer, _ = self.rig.request("GET", path, headers={"Origin": "http://x.example"})
            self.assertEqual(status, 200, path)
            self.assertIsNone(answer.getheader("Access-Control-Allow-Origin"), path)
            self.assertEqual(answer.getheader("X-Frame-Options"), "DENY", path)


class PlantTest(ApiTest):
    plant = "[out5]\nname = Bomba\n[in3]\nname = Porta\n[interlocks]\nmotor = out1 out2\n"

    def test_names_are_shown_and_taken_and_an_interlock_refuses_with_409(self):
        status, _, state = self.rig.request("GET", "/api/state")
        self.assertEqual((status, state["names"]), (200, {"in3": "Porta", "out5": "Bomba"}))
        before = len(self.rig.commands())
        status, _, state = self.rig.request("POST", "/api/outputs/Bomba", {"on": True})
        self.assertEqual(status, 200)
        self.assertTrue(state["outputs"][4])
        self.assertEqual(self.rig.request("POST", "/api/outputs/1", {"on": True})[0], 200)
        self.assert_error(self.rig.request("POST", "/api/outputs/2", {"on": True}), 409,
                          "refused", "output 2 beside output 1")
        self.assert_error(self.rig.request("PUT", "/api/outputs", {"outputs": [True] * 20}), 409,
                          "refused", "every output")
        self.assert_error(self.rig.request("POST", "/api/outputs/Porta", {"on": True}), 404,
                          "usage", "an input's name")
        self.assertEqual([(int(f[0]), int(f[1])) for f in self.rig.commands()[before:]],
                         [(11, 5), (11, 1)])
        self.assertEqual(self.rig.tell_sim(""), "10001" + "0" * 15)


class TokenTest(ApiTest):
    def setUp(self):
        handle, self.token_file = tempfile.mkstemp()
        os.write(handle, b"s3cret-token-of-the-test\n")
        os.close(handle)
        self.addCleanup(os.unlink, self.token_file)
        self.kelvrad_args = ("--http-token-file", self.token_file)
        super().setUp()

    def test_a_change_needs_the_token_and_a_read_does_not(self):
        cases = [
            ("no token", {}, 401),
            ("a wrong token", {"Authorization": "Bearer s3cret-token-of-the-tesT"}, 401),
            ("a shorter token", {"Authorization": "Bearer s3cret"}, 401),
            ("the token as a cookie", {"Cookie": "token=s3cret-token-of-the-test"}, 401),
            ("the token without Bearer", {"Authorization": "s3cret-token-of-the-test"}, 401),
        ]
        for what, headers, status in cases:
            answer = self.rig.request("POST", "/api/outputs/3", {"on": True}, dict(JSON, **headers))
            self.assert_error(answer, status, "permission", what)
            self.assertEqual(answer[1].getheader("WWW-Authenticate")[:6], "Bearer", what)
        self.assertEqual(self.rig.tell_sim(""), "0" * 20)
        status, _, state = self.rig.request(
            "POST", "/api/outputs/3", {"on": True},
            dict(JSON, Authorization="Bearer s3cret-token-of-the-test"))
        self.assertEqual(status, 200)
        self.assertTrue(state["outputs"][2])
        self.assertEqual(self.rig.request("GET", "/api/state")[0], 200)
        # With a token any host name may be asked for: the token guards the changes.
        self.assertEqual(self.rig.request("GET", "/api/state", headers={"Host": "panel.lan"})[0],
                         200)


class TlsTest(ApiTest):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kelvrad-tls-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.cert = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.cert], check=True, capture_output=True)
        self.kelvrad_args = ("--http-cert", self.cert, "--http-key", key)
        self.rig = Rig(KELVRAD, SIM, "--http", self.kelvrad_args)
        self.addCleanup(self.rig.close)

    def test_with_a_certificate_and_its_key_it_speaks_https_alone(self):
        context = ssl.create_default_context(cafile=self.cert)

        def state():
            connection = http.client.HTTPSConnection("127.0.0.1", self.rig.port, timeout=10,
                                                     context=context)
            try:
                connection.request("GET", "/api/state")
                answer = connection.getresponse()
                return answer.status, json.loads(answer.read())
            finally:
                connection.close()

        status, body = wait_for(lambda: (lambda got: got if got[0] == 200 else None)(state()),
                                "a state over HTTPS")
        self.assertEqual(len(body["outputs"]), 20)
        # Plain HTTP on the same port gets no answer of the API.
        try:
            plain = self.rig.request("GET", "/api/state", timeout=3)[0]
        except (http.client.HTTPException, OSError):
            plain = None
        self.assertNotEqual(plain, 200)


class ModuleTest(ApiTest):
    def test_a_silent_module_and_a_link_down_are_told_apart(self):
        self.rig.tell_sim("silence on")
        self.assert_error(self.rig.request("POST", "/api/outputs/3", {"on": True}), 502,
                          "no-answer", "the first write to a silent module")
        wait_for(lambda: self.rig.request("GET", "/api/state")[2].get("link") == "silent",
                 "the module to count as silent")
        status, _, body = self.rig.request("GET", "/api/state")
        self.assertEqual((status, body["error"]["kind"]), (503, "no-answer"))
        self.assert_error(self.rig.request("POST", "/api/outputs/3", {"on": True}), 503,
                          "no-answer", "a write while the module is silent")

        self.rig.tell_sim("hangup")
        wait_for(lambda: self.rig.request("GET", "/api/state")[2].get("link") == "down",
                 "the link to go down")
        self.assert_error(self.rig.request("PUT", "/api/outputs", {"outputs": [True] * 20}),
                          503, "link-lost", "a write while the link is down")


class EventsTest(ApiTest):
    def read_event(self, stream):
        """The next event's fields, comments skipped."""
        fields = {}
        while True:
            line = stream.readline().decode()
            if line == "":
                raise AssertionError("the stream ended")
            line = line.rstrip("\n")
            if line == "" and fields:
                return fields
            if line.startswith(":") or line == "":
                continue
            name, _, value = line.partition(": ")
            fields[name] = value

    def test_the_whole_state_at_connection_then_each_change_with_its_id(self):
        connection = socket.create_connection(("127.0.0.1", self.rig.port), timeout=10)
        self.addCleanup(connection.close)
        connection.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        stream = connection.makefile("rb")
        head = []
        while (line := stream.readline()) not in (b"\r\n", b""):
            head.append(line.decode().strip().lower())
        self.assertIn("content-type: text/event-stream", head)
        chunked = "transfer-encoding: chunked" in head
        self.assertTrue(chunked)

        class Unchunked:
            """The stream's bytes without the chunks' sizes."""

            def __init__(self, raw):
                self.raw, self.left = raw, b""

            def readline(self):
                while b"\n" not in self.left:
                    size = int(self.raw.readline().strip(), 16)
                    self.left += self.raw.read(size)
                    self.raw.readline()
                line, _, self.left = self.left.partition(b"\n")
                return line + b"\n"

        events = Unchunked(stream)
        first = self.read_event(events)
        self.assertIn("retry", first)
        self.assertEqual(first["event"], "state")
        state = json.loads(first["data"])
        self.assertEqual(len(state["inputs"]), 20)
        self.assertEqual(state["link"], "up")

        self.rig.tell_sim("in 4 1")
        changed = self.read_event(events)
        self.assertTrue(json.loads(changed["data"])["inputs"][3])
        self.assertGreater(int(changed["id"]), int(first["id"]))

        self.rig.tell_sim("hangup")
        down = self.read_event(events)
        self.assertEqual(json.loads(down["data"])["link"], "down")
        self.assertEqual(json.loads(down["data"])["error"]["kind"], "link-lost")


class SlowClientsTest(ApiTest):
    def test_two_hundred_slow_clients_leave_the_others_served(self):
        slow = []
        self.addCleanup(lambda: [each.close() for each in slow])
        for _ in range(200):
            each = socket.create_connection(("127.0.0.1", self.rig.port), timeout=10)
            each.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            slow.append(each)
        wait_for(lambda: metric(self.rig, "kelvra_clients", front="http") >= 200,
                 "the slow clients to be taken")
        for _ in range(5):
            started = time.monotonic()
            self.assertEqual(self.rig.request("GET", "/api/state", timeout=5)[0], 200)
            # A loose bound: the slow clients hold no turn of the loop.
            self.assertLess(time.monotonic() - started, 3.0)
        # The library closes a client that has sent nothing for its idle time.
        wait_for(lambda: metric(self.rig, "kelvra_clients", front="http") <= 2,
                 "the slow clients to be closed", seconds=30)


def metric(rig, name, **labels):
    status, _, text = rig.request("GET", "/metrics")
    assert status == 200
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            if sample.name == name and all(sample.labels.get(k) == v for k, v in labels.items()):
                return sample.value
    raise AssertionError("no sample " + name + " " + str(labels))


class HistoryTest(ApiTest):
    """GET /api/history: ranges, a point, JSON and CSV, bad times, and pages that follow their
    Link."""

    def read_all(self, path):
        """Every event of `path` and the pages it took, following each page's Link."""
        events, pages = [], 0
        while path:
            status, answer, body = self.rig.request("GET", path)
            self.assertEqual(status, 200, path + ": " + str(body))
            pages += 1
            if isinstance(body, dict):
                events += [(e["point"], e["value"], e["time_ms"], e["source"]) for e in body["events"]]
                self.assertEqual(bool(body.get("next")), bool(answer.getheader("Link")), path)
            else:
                lines = body.splitlines()
                self.assertEqual(lines[0], "time,point,value,old,source,pid", path)
                events += [tuple(line.split(",")[1:3]) for line in lines[1:]]
            link = answer.getheader("Link")
            path = "/" + link[1:link.index(">")] if link else None
        return events, pages

    def test_ranges_points_formats_bad_times_and_pages(self):
        for output, on in [(2, True), (3, True), (2, False)]:
            time.sleep(0.02)  # each change in a millisecond of its own
            status, _, _ = self.rig.request("POST", "/api/outputs/%d" % output, {"on": on})
            self.assertEqual(status, 200)
        everything, _ = self.read_all("/api/history")
        web = [e for e in everything if e[3] == "web"]
        self.assertEqual([(e[0], e[1]) for e in web], [("out2", 1), ("out3", 1), ("out2", 0)])
        middle = web[1][2]
        iso_middle = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(middle // 1000)) + \
            ".%03dZ" % (middle % 1000)
        rows = [
            ("a point", "point=out2", [e for e in everything if e[0] == "out2"]),
            ("since, in ms", "since=%d" % middle, [e for e in everything if e[2] >= middle]),
            ("since, ISO 8601", "since=" + iso_middle, [e for e in everything if e[2] >= middle]),
            ("until", "until=%d" % middle, [e for e in everything if e[2] < middle]),
            ("relative, a point", "since=-1h&until=now&point=out3",
             [e for e in everything if e[0] == "out3"]),
            ("nothing that long ago", "until=2000-01-01", []),
        ]
        for what, query, expected in rows:
            for limit in ("", "&limit=1", "&limit=2"):
                got, pages = self.read_all("/api/history?" + query + limit)
                self.assertEqual(got, expected, what + limit)
                if limit:
                    self.assertEqual(pages, max(1, -(-len(expected) // int(limit[-1]))),
                                     what + limit)
                csv, _ = self.read_all("/api/history?format=csv&" + query + limit)
                self.assertEqual(csv, [(e[0], str(e[1])) for e in expected], what + limit + " csv")

        for query, said in [("since=yesterday", "not 'yesterday'"),
                            ("until=2027-13-01", "not '2027-13-01'"),
                            ("point=in21", "'point' wants in1 to in20"),
                            ("limit=0", "limit"),
                            ("limit=5001", "limit"),
                            ("after=x", "'after' wants"),
                            ("format=xml", "format is json or csv")]:
            answer = self.rig.request("GET", "/api/history?" + query)
            self.assert_error(answer, 400, "usage", query)
            self.assertIn(said, answer[2]["error"]["message"], query)

    def test_a_history_that_is_not_kept_is_a_503(self):
        self.rig.stop_kelvrad()
        self.rig.kelvrad_args = ["--history", "off"]
        self.rig.start_kelvrad()
        wait_for(lambda: self.rig.request("GET", "/api/state")[0] == 200, "a first state")
        answer = self.rig.request("GET", "/api/history")
        self.assert_error(answer, 503, "no-device", "--history off")
        self.assertIn("--history off", answer[2]["error"]["message"])


class MetricsTest(ApiTest):
    # No status polls: every exchange is one of the test's.
    kelvrad_args = ("--poll", "86400000")

    def test_the_counters_match_the_exchanges_and_failures_made(self):
        for n in (1, 2, 3):
            self.assertEqual(self.rig.request("POST", "/api/outputs/%d" % n, {"on": True})[0],
                             200)
        self.rig.tell_sim("silence on")
        for n in (4, 5):
            self.assertEqual(self.rig.request("POST", "/api/outputs/%d" % n, {"on": True})[0],
                             502)
        status, answer, text = self.rig.request("GET", "/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(answer.getheader("Content-Type").startswith("text/plain; version=0.0.4"))
        families = {family.name: family for family in text_string_to_metric_families(text)}
        samples = {(s.name, tuple(sorted(s.labels.items()))): s.value
                   for family in families.values() for s in family.samples}
        # The first status request at the start, then the five writes.
        self.assertEqual(samples[("kelvra_exchanges_total", ())], 6)
        self.assertEqual(samples[("kelvra_exchanges_failed_total", ())], 2)
        self.assertEqual(samples[("kelvra_reply_seconds_count", ())], 4)
        self.assertEqual(samples[("kelvra_reply_seconds_bucket", (("le", "+Inf"),))], 4)
        self.assertEqual(samples[("kelvra_link_up", ())], 1)
        self.assertEqual(samples[("kelvra_link_changes_total", ())], 0)
        self.assertEqual(samples[("kelvra_clients", (("front", "http"),))], 1)
        self.assertEqual(samples[("kelvra_commands_dropped_total", (("front", "http"),))], 0)
        self.assertEqual(families["kelvra_reply_seconds"].type, "histogram")
        self.assertEqual(families["kelvra_exchanges"].type, "counter")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
