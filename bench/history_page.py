#!/usr/bin/python3
"""The history page's Year view of three meters in a real browser: how long from the click on
"Year" to the charts drawn. An archive of a year of three meters at their own logging intervals
(1, 2 and 5 minutes, downloaded every two weeks) is made once; then for each run and each
program given, `PROGRAM serve --archive` starts, headless Chromium loads /history, all three
meters are chosen and "Year" is clicked. Printed per run: the page's own count (the
"chart drawn" mark, taken once the drawn frame is on the screen, and its "series arrived" and
"charts laid out" before it) and the time until the page
answers the driver again (what a person waits for). Several programs are run interleaved, so
the load of the machine falls on each alike. Prints figures; never fails on time.

usage: history_page.py [--runs N] [--archive FILE] PROGRAM [PROGRAM...]
"""
import argparse
import datetime
import math
import os
import re
import shutil
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

DAY = 86400
# Serial, logging interval (s).
METERS = [("BENCH-A-0001", 60), ("BENCH-B-0002", 120), ("BENCH-C-0003", 300)]
DOWNLOAD_EVERY = 14 * DAY
DOWNLOAD_PAUSE = 2 * 3600  # the meter is off while it is downloaded and set up again


def write_year(path, index, interval, end):
    """A year up to `end` (s, UTC): a daily CO2 cycle, a pause at each download."""
    start = end - 365 * DAY
    with open(path, "w") as out:
        out.write("time,co2,rh,temp\n")
        t = start
        lines = []
        while t < end:
            if (t - start) % DOWNLOAD_EVERY < DOWNLOAD_PAUSE:
                t += interval
                continue
            minute = (t % DAY) // 60
            season = math.sin(2 * math.pi * ((t - start) / DAY) / 365)
            occupied = max(0.0, math.sin(math.pi * (minute / 1440 * 2 - 0.6)))
            co2 = int(430 + (500 + 250 * index) * occupied + (minute * 7 + index) % 23)
            rh = 45 + 8 * season + 2 * occupied - 3 * index
            temp = 21 + 2 * season + 1.5 * occupied + index
            stamp = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
            lines.append("%s,%d,%.1f,%.1f\n" % (stamp.strftime("%Y-%m-%dT%H:%M:%SZ"), co2, rh,
                                                 temp))
            if len(lines) >= 100000:
                out.write("".join(lines))
                lines = []
            t += interval
        out.write("".join(lines))


def make_archive(program, archive, work):
    end = int(time.time()) // 3600 * 3600
    started = time.monotonic()
    for index, (serial, interval) in enumerate(METERS):
        table = os.path.join(work, serial + ".csv")
        write_year(table, index, interval, end)
        subprocess.run([program, "archive", "import", "-q", table, "--meter", serial,
                        "--archive", archive], check=True, stdout=subprocess.DEVNULL)
        os.remove(table)
    print("archive of 3 meters x 1 year made in %.1f s" % (time.monotonic() - started))


def serve(program, archive):
    process = subprocess.Popen([program, "serve", "--listen", "127.0.0.1:0", "--archive",
                                archive], stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        m = re.search(r"serving http://127\.0\.0\.1:(\d+)/", process.stderr.readline())
        if m:
            return process, "http://127.0.0.1:%s" % m.group(1)
    process.terminate()
    raise RuntimeError("%s serve says nowhere where it serves" % program)


def browser(profile):
    options = Options()
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,1500", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--lang=en-GB",
                "--user-data-dir=" + profile]:
        options.add_argument(arg)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait(driver, condition, seconds):
    limit = time.monotonic() + seconds
    while time.monotonic() < limit:
        if driver.execute_script("return " + condition):
            return True
        time.sleep(0.01)
    raise RuntimeError("waited %d s for %s" % (seconds, condition))


def year_of_three(driver, base):
    driver.get(base + "/history")
    wait(driver, "window.historyState && window.historyState.ready", 30)
    for i in (1, 2):
        driver.find_element("css selector", "#meter-%d" % i).click()
        wait(driver, "window.historyState.ready && window.historyState.chosen.length == %d"
             % (i + 1), 30)
    driver.execute_script("performance.clearMarks(); performance.clearResourceTimings();"
                          " window.historyState.drawnMs = null;"
                          " window.benchClick = performance.now()")
    clicked = time.monotonic()
    driver.find_element("css selector", "button[data-range=year]").click()
    # Each poll waits for the page's script to be free: the freeze is in this figure.
    wait(driver, "window.historyState.preset == 'year' && window.historyState.drawnMs != null",
         120)
    answered = (time.monotonic() - clicked) * 1000
    # The page's marks, from the click.
    state = driver.execute_script(
        "const s = window.historyState, since = window.benchClick;"
        " const at = name => { const m = performance.getEntriesByName(name);"
        " return m.length ? m[m.length - 1].startTime - since : null; };"
        " return {rows: s.charts.co2 && s.charts.co2.rows, series: at('series arrived'),"
        " laidOut: at('charts laid out'), drawn: at('chart drawn')}")
    return state, answered


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--archive", help="the archive to use (made there when missing)")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="q7320-bench-page-")
    try:
        archive = args.archive or os.path.join(work, "archive.sqlite")
        if not os.path.exists(archive):
            make_archive(args.programs[0], archive, work)
        print("load: %s" % os.getloadavg().__repr__())
        for run in range(args.runs):
            for program in args.programs:
                process, base = serve(program, archive)
                driver = browser(os.path.join(work, "profile-%d" % run))
                try:
                    state, answered = year_of_three(driver, base)
                finally:
                    driver.quit()
                    process.terminate()
                    process.wait(10)
                ms = {k: "-" if v is None else "%.0f" % v for k, v in state.items()}
                print("run %d %s: year of 3 meters, %s rows; after the click: series arrived "
                      "%s ms, charts laid out %s ms, chart drawn %s ms (the page's marks), "
                      "page answers %.0f ms; load %.1f"
                      % (run + 1, program, state["rows"], ms["series"], ms["laidOut"],
                         ms["drawn"], answered, os.getloadavg()[0]))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
