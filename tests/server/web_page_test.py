"""kelvrad's page in a real headless Chromium (Debian's chromium, driven by chromium-driver through
python3-selenium) against the real kelvrad and the simulated module on loopback. Exits 77, which
CTest reports as skipped, where Chromium or its driver cannot start.
Usage: web_page_test.py KELVRAD SIM SCREENSHOT [unittest arguments]"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelvrad_rig import Rig, wait_for  # noqa: E402

KELVRAD, SIM, SCREENSHOT = sys.argv[1:4]
SKIPPED = 77

try:
    from browser import browser_for, close_browser
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError as missing:
    print("SKIPPED: python3-selenium is not installed:", missing)
    sys.exit(SKIPPED)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = Rig(KELVRAD, SIM, "--http", plant="[out7]\nname = Pump\n[in9]\nname = Door\n")
        cls.browser, cls.profile = browser_for(cls.rig)
        try:
            cls.browser.get(cls.rig.url("/"))
            cls.wait_page(lambda: cls.link_text() == "Module online", "the page to show the module")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        close_browser(cls.browser, cls.profile, cls.rig)

    @classmethod
    def wait_page(cls, condition, what, seconds=10.0):
        return wait_for(condition, what + " (the page says: " + cls.link_text() + ")", seconds)

    @classmethod
    def link_text(cls):
        return cls.browser.find_element(By.ID, "link").text

    def lamp_on(self, kind, n):
        lamp = self.browser.find_element(By.ID, "%s-lamp-%d" % (kind, n))
        return "on" in lamp.get_attribute("class").split()

    def console_errors(self, allowed=()):
        return [entry["message"] for entry in self.browser.get_log("browser")
                if entry["level"] == "SEVERE"
                and not any(words in entry["message"] for words in allowed)]

    def test_1_the_page_shows_the_state_and_a_click_switches_output_3(self):
        self.rig.tell_sim("in 2 1")
        self.rig.tell_sim("out 5 1")
        self.wait_page(lambda: self.lamp_on("in", 2) and self.lamp_on("out", 5),
                       "input 2 and output 5 to show lit")
        self.assertEqual([n for n in range(1, 21) if self.lamp_on("in", n)], [2])
        self.assertEqual([n for n in range(1, 21) if self.lamp_on("out", n)], [5])

        before = len(self.rig.commands())
        self.browser.find_element(By.ID, "switch-3").click()
        self.wait_page(lambda: self.lamp_on("out", 3), "output 3 to show lit")
        sent = self.rig.commands()[before:]
        self.assertEqual([(int(f[0]), int(f[1])) for f in sent], [(11, 3)])
        self.assertEqual(self.rig.tell_sim(""), "00101" + "0" * 15)
        self.assertEqual(
            self.browser.find_element(By.ID, "switch-3").get_attribute("aria-pressed"), "true")

        # The plant file's names stand on the page, each control still saying which point it is.
        pump = self.browser.find_element(By.ID, "switch-7")
        self.assertEqual((pump.text, pump.accessible_name), ("Pump", "Output 7 (Pump)"))
        self.assertEqual(self.browser.find_element(By.ID, "in-9").text.split("\n")[0], "Door")

        changed = time.monotonic()
        self.rig.tell_sim("in 9 1")
        self.wait_page(lambda: self.lamp_on("in", 9), "input 9 to show lit", seconds=5)
        print("input change shown after %.0f ms" % ((time.monotonic() - changed) * 1000))
        self.assertEqual(self.console_errors(), [])
        self.browser.save_screenshot(SCREENSHOT)

    def test_2_the_keyboard_alone_reaches_and_works_every_control(self):
        body = self.browser.find_element(By.TAG_NAME, "body")
        body.click()
        controls = ["all-on", "all-off", "token"]
        for n in range(1, 21):
            controls += ["switch-%d" % n, "pulse-ms-%d" % n, "pulse-%d" % n]
        reached = []
        for _ in range(len(controls) + 5):
            self.browser.switch_to.active_element.send_keys(Keys.TAB)
            reached.append(self.browser.switch_to.active_element.get_attribute("id"))
        self.assertEqual(sorted(set(reached) & set(controls)), sorted(controls))
        for control in controls:
            found = self.browser.find_element(By.ID, control)
            self.assertTrue(found.accessible_name.strip(), control + " has no accessible name")

        def focus_by_tab(target):
            for _ in range(len(controls) + 5):
                if self.browser.switch_to.active_element.get_attribute("id") == target:
                    return self.browser.switch_to.active_element
                self.browser.switch_to.active_element.send_keys(Keys.TAB)
            raise AssertionError(target + " was not reached with Tab")

        before = len(self.rig.commands())
        focus_by_tab("switch-4").send_keys(Keys.SPACE)
        self.wait_page(lambda: self.lamp_on("out", 4), "output 4 to show lit")
        time_box = focus_by_tab("pulse-ms-6")
        time_box.send_keys(Keys.CONTROL, "a")
        time_box.send_keys("500")
        focus_by_tab("pulse-6").send_keys(Keys.ENTER)
        wait_for(lambda: len(self.rig.commands()) - before >= 2, "the pulse to go out")
        sent = [(int(f[0]), int(f[1])) for f in self.rig.commands()[before:]]
        self.assertEqual(sent[:2], [(11, 4), (14, 6)])
        self.assertEqual(int(self.rig.commands()[before + 1][5]), 20)  # 500 ms in 25 ms units

        focus_by_tab("all-on").send_keys(Keys.ENTER)
        wait_for(lambda: self.rig.tell_sim("") == "1" * 20, "every output on")
        focus_by_tab("all-off").send_keys(Keys.ENTER)
        wait_for(lambda: self.rig.tell_sim("") == "0" * 20, "every output off")
        self.wait_page(lambda: not any(self.lamp_on("out", n) for n in range(1, 21)),
                       "every output to show unlit")
        self.assertEqual(self.console_errors(), [])

    def test_3_the_page_recovers_by_itself_when_kelvrad_comes_back(self):
        self.rig.stop_kelvrad()
        self.wait_page(lambda: "not reachable" in self.link_text(), "the page to say kelvrad is gone")
        self.rig.tell_sim("in 11 1")
        self.rig.start_kelvrad()
        self.wait_page(lambda: self.link_text() == "Module online" and self.lamp_on("in", 11),
                       "the page to come back with input 11 lit", seconds=20)
        before = len(self.rig.commands())
        self.browser.find_element(By.ID, "switch-8").click()
        self.wait_page(lambda: self.lamp_on("out", 8), "output 8 to show lit")
        self.assertEqual([(int(f[0]), int(f[1])) for f in self.rig.commands()[before:]], [(11, 8)])
        # While kelvrad was gone the browser said that it could not reach the events; nothing else.
        self.assertEqual(self.console_errors(allowed=("api/events",)), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
