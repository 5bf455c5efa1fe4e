"""Drives the web page in headless Chromium (Debian's chromium and
chromium-driver through python3-selenium), for the browser test and the
web benchmark: files chosen through the page's inputs, options set, a run
waited for, the downloads collected from the download directory, and the
browser's log of every network request it made."""
import json
import os
import re
import shutil
import time
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


class Page:
    """One browser; `files` is where the inputs are, `downloads` an empty
    directory for what the page offers."""

    def __init__(self, files, downloads):
        self.files = files
        self.downloads = downloads
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for arg in ["--headless=new", "--window-size=1366,768", "--disable-dev-shm-usage",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--disable-default-apps"]:
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        options.add_experimental_option("prefs", {
            "download.default_directory": str(downloads),
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(downloads)})

    def quit(self):
        self.driver.quit()

    def find(self, id):
        return self.driver.find_element(By.ID, id)

    def requests(self):
        """The URLs of every request the browser made since the last call."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            params = message["params"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(params["request"]["url"])
            elif message["method"] == "Network.webSocketCreated":
                urls.append(params["url"])
        return urls

    def open(self, url):
        """Loads the page, waits for the program to have started and returns
        the version the page names (\"korvex 0.4.0-12-gabc1234, built ...\");
        a program that could not start, or printed no banner, fails here
        with the page's own words."""
        self.driver.get(url)
        WebDriverWait(self.driver, 30).until(
            lambda d: not self.find("version").text.startswith("Loading"))
        text = self.find("version").text
        if not re.match(r"^korvex [0-9]", text):
            raise AssertionError(f"the page's program did not start: {text!r}")
        return text

    def run(self, fsc, data, inverse=False, all=False, scores="", include="", csv=False,
            sep=",", decimal=".", na="", keep="", no_mean=False, glob=False, timeout=60,
            start=True):
        """Chooses the files and options, runs, and returns the progress
        text at the end, the messages shown and the download links. With
        start=False, only waits for the run begun already."""
        find = self.find
        if start:
            self._choose(fsc, data, inverse, all, scores, include, csv, sep, decimal, na, keep,
                         no_mean, glob)
        WebDriverWait(self.driver, timeout).until(
            lambda d: re.match(r"^(Done|Stopped|Not started)", find("progress-text").text))
        messages = [li.text for li in self.driver.find_elements(By.CSS_SELECTOR, "#messages li")]
        links = self.driver.find_elements(By.CSS_SELECTOR, "#downloads a")
        return find("progress-text").text, messages, links

    def _choose(self, fsc, data, inverse, all, scores, include, csv, sep, decimal, na, keep,
                no_mean, glob):
        find = self.find
        find("fsc-input").send_keys(str(self.files / fsc))
        find("data-input").send_keys("\n".join(str(self.files / d) for d in data))
        find("inverse" if inverse else "forward").click()
        for id, on in (("all", all), ("no-mean-output" if inverse else "no-mean-input", no_mean),
                       ("global", glob)):
            if on != find(id).is_selected():
                find(id).click()
        for id, value in (("scores", scores), ("include", include)):
            if find(id).is_displayed() and find(id).is_enabled():
                find(id).clear()
                find(id).send_keys(value)
        if csv != find("csv").is_selected():
            find("csv").click()
        if csv:
            Select(find("sep")).select_by_value(sep)
            Select(find("decimal")).select_by_value(decimal)
            for id, value in (("na", na), ("keep", keep)):
                find(id).clear()
                find(id).send_keys(value)
        find("run").click()

    def _wait_for(self, names, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            present = [p.name for p in self.downloads.iterdir()]
            if all(n in present for n in names) and not any(p.endswith(".crdownload")
                                                            for p in present):
                return
            time.sleep(0.1)
        present = sorted(p.name for p in self.downloads.iterdir())
        raise AssertionError(f"downloads {names} did not arrive: {present}")

    def download(self, links, several, timeout=30):
        """Clicks the zip (when `several`) or every link; returns the files'
        bytes by name and the names of the files offered one by one."""
        for p in self.downloads.iterdir():
            p.unlink()
        names = [link.get_attribute("download") for link in links]
        if several:
            assert names and names[0] == "korvex-scores.zip", names
            links[0].click()
            self._wait_for(["korvex-scores.zip"], timeout)
            with zipfile.ZipFile(self.downloads / "korvex-scores.zip") as z:
                assert z.testzip() is None
                return {n: z.read(n) for n in z.namelist()}, names[1:]
        for link in links:
            link.click()
        self._wait_for(names, timeout)
        return {n: (self.downloads / n).read_bytes() for n in names}, names
