"""The page's timeline in a real headless Chromium against the real kelvrad (its history on) and
the simulated module: the bands of an input toggled at the simulator, extended live, their source
on hover, an output switched from the page as the web's, and the span's chooser. Exits 77, which
CTest reports as skipped, where Chromium or its driver cannot start.
Usage: web_timeline_test.py KELVRAD SIM [unittest arguments]"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelvrad_rig import Rig, wait_for  # noqa: E402

KELVRAD, SIM = sys.argv[1:3]
SKIPPED = 77

try:
    from browser import browser_for, close_browser
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError as missing:
    print("SKIPPED: python3-selenium is not installed:", missing)
    sys.exit(SKIPPED)

# The bands the chart draws, as the chart itself holds them: [point, on, from, to, source].
BANDS = """
const chart = Chart.getChart(document.getElementById("timeline"));
if (!chart) return null;
const bands = [];
for (const set of chart.data.datasets) {
  for (const bar of set.data) {
    bands.push([bar.y, bar.band.on, bar.band.from, bar.band.to, bar.band.source]);
  }
}
return bands;
"""

# Where the chart drew the newest band of a point, from the canvas's top left corner.
BAND_AT = """
const chart = Chart.getChart(document.getElementById("timeline"));
let found = null;
chart.data.datasets.forEach((set, d) => set.data.forEach((bar, i) => {
  if (bar.y !== arguments[0] || bar.band.on !== arguments[1]) return;
  if (found && found.from > bar.band.from) return;
  const element = chart.getDatasetMeta(d).data[i];
  found = { from: bar.band.from, x: (element.base + element.x) / 2, y: element.y };
}));
return found;
"""

TOOLTIP = """
const tooltip = Chart.getChart(document.getElementById("timeline")).tooltip;
if (!tooltip || tooltip.opacity === 0) return null;
return [tooltip.title.join(" ")].concat(
    tooltip.body.map((part) => part.lines.concat(part.after).join(" ")));
"""


class TimelineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = Rig(KELVRAD, SIM, "--http")
        cls.browser, cls.profile = browser_for(cls.rig)
        try:
            # The whole page in the window, so that the pointer reaches any band without scrolling.
            cls.browser.set_window_size(1100, 2200)
            cls.browser.get(cls.rig.url("/"))
            wait_for(lambda: cls.browser.find_element(By.ID, "link").text == "Module online",
                     "the page to show the module")
            wait_for(lambda: cls.bands(), "the timeline's first bands")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        close_browser(cls.browser, cls.profile, cls.rig)

    @classmethod
    def bands(cls, point=None):
        found = cls.browser.execute_script(BANDS) or []
        return [band for band in found if point is None or band[0] == point]

    def hover(self, point, on):
        """The tooltip's lines once the pointer rests on the newest band of `point`."""
        canvas = self.browser.find_element(By.ID, "timeline")
        at = self.browser.execute_script(BAND_AT, point, on)
        self.assertIsNotNone(at, "no band of %s drawn" % point)
        size = canvas.size
        # Selenium's offsets count from the element's middle.
        ActionChains(self.browser).move_to_element_with_offset(
            canvas, int(at["x"] - size["width"] / 2), int(at["y"] - size["height"] / 2)).perform()
        return wait_for(lambda: self.browser.execute_script(TOOLTIP), "the tooltip of " + point)

    def band_ms(self, point):
        """How long the newest 'on' band of `point` lasts so far; 0 for none."""
        on = [b for b in self.bands(point) if b[1]]
        return on[-1][3] - on[-1][2] if on else 0

    def test_1_the_chooser_sets_the_span_and_keeps_the_bands(self):
        Select(self.browser.find_element(By.ID, "timeline-span")).select_by_value("10")
        span = """const x = Chart.getChart(document.getElementById("timeline")).options.scales.x;
                  return x.max - x.min;"""
        wait_for(lambda: abs(self.browser.execute_script(span) - 600000) < 5000,
                 "a span of ten minutes")
        wait_for(lambda: self.bands("in1"), "in1's band after the reload")

    def test_2_an_input_toggled_at_the_module_is_a_band_that_grows_live(self):
        self.rig.tell_sim("in 4 1")
        on = wait_for(lambda: [b for b in self.bands("in4") if b[1]], "an 'on' band of in4")
        self.assertEqual(on[-1][4], "module")
        # The band grows with the clock while nothing changes, wide enough to point at.
        wait_for(lambda: self.band_ms("in4") > 5000, "the band of in4 to grow")
        lines = self.hover("in4", True)
        self.assertEqual(lines[0], "in4")
        self.assertIn("on from ", lines[1])
        self.assertIn("by module", lines[1])

        # A new change ends it and starts the next, without reloading the page.
        self.rig.tell_sim("in 4 0")
        wait_for(lambda: any(not b[1] and b[2] >= on[-1][2] for b in self.bands("in4")),
                 "an 'off' band of in4 after the 'on' one")
        closed = [b for b in self.bands("in4") if b[1]][-1]
        later_off = [b for b in self.bands("in4") if not b[1] and b[2] >= closed[2]][0]
        self.assertEqual(closed[3], later_off[2], "the 'on' band ends where the 'off' one starts")

    def test_3_an_output_switched_on_the_page_is_the_webs(self):
        self.browser.find_element(By.ID, "switch-7").click()
        wait_for(lambda: [b for b in self.bands("out7") if b[1]], "an 'on' band of out7")
        self.assertEqual([b for b in self.bands("out7") if b[1]][-1][4], "web")
        wait_for(lambda: self.band_ms("out7") > 5000, "the band of out7 to grow")
        lines = self.hover("out7", True)
        self.assertEqual(lines[0], "out7")
        self.assertIn("by web", lines[1])
        self.assertIn("changed at ", " ".join(lines))
        errors = [entry["message"] for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
