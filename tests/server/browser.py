"""A real headless Chromium (Debian's chromium, driven by chromium-driver through python3-selenium)
for the tests of kelvrad's page."""

import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service

# The exit status that CTest reports as skipped.
SKIPPED = 77


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    # Only loopback may be reached here: everything that would call out is off, or the browser
    # waits on connections the network refuses.
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", "--window-size=1100,1000",
                     "--user-data-dir=" + profile]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


def browser_for(rig):
    """(browser, its profile folder) for a test on `rig`; where Chromium cannot start, the rig is
    closed and the test ends as skipped."""
    profile = tempfile.mkdtemp(prefix="kelvra-chromium-")
    try:
        return start_browser(profile), profile
    except (WebDriverException, OSError) as failure:
        rig.close()
        shutil.rmtree(profile, ignore_errors=True)
        print("SKIPPED: Chromium cannot start here:", str(failure).splitlines()[0])
        sys.exit(SKIPPED)
    except BaseException:
        rig.close()
        raise


def close_browser(browser, profile, rig):
    """Ends the browser, then removes its profile and closes the rig, whatever the browser does."""
    try:
        browser.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
        rig.close()
