#!/usr/bin/python3
"""The history page in a real browser: headless Chromium driven by Selenium loads /history of
`q7320 serve --archive` over a year of minute samples of three meters, chooses two meters and
"Year", waits for the charts and reads back, through the page's own script, what was drawn;
then adds a room that had one meter for half the year and another for the rest.
No console error, no request to any other host; a screenshot goes to the output folder.
Then an archive of downloads only, the newest weeks old and no meter being read: the page opens
on the newest day of readings, "All" shows all of them, the line breaks only where the
readings fell silent, and a From after To says so.
Exits 77 (skipped) without Chromium, its driver or Selenium.

usage: history_browser.py Q7320_EXECUTABLE OUTPUT_FOLDER
"""
import datetime
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
except ImportError:
    webdriver = None

CHROMEDRIVER = "/usr/bin/chromedriver"

DAY = 86400
METERS = ["ROOM-A-0001", "ROOM-B-0002", "ROOM-C-0003"]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED:", text)


def write_year(path, serial, end):
    """A year of minute samples up to `end` (seconds, UTC, whole minute): a daily CO2 cycle."""
    shift = METERS.index(serial)
    with open(path, "w") as out:
        out.write("time,co2,rh,temp\n")
        start = end - 365 * DAY
        day = start - start % DAY  # its midnight, UTC
        while day < end:
            date = datetime.datetime.fromtimestamp(day, datetime.timezone.utc)
            stamp = date.strftime("%Y-%m-%dT")
            season = math.sin(2 * math.pi * (day / DAY) / 365)
            lines = []
            for minute in range(1440):
                t = day + minute * 60
                if t < start:
                    continue
                if t >= end:
                    break
                occupied = max(0.0, math.sin(math.pi * (minute / 1440 * 2 - 0.6)))
                co2 = int(430 + (500 + 250 * shift) * occupied + (minute * 7 + shift) % 23)
                rh = 45 + 8 * season + 2 * occupied - 3 * shift
                temp = 21 + 2 * season + 1.5 * occupied + shift
                lines.append("%s%02d:%02d:00Z,%d,%.1f,%.1f\n"
                             % (stamp, minute // 60, minute % 60, co2, rh, temp))
            out.write("".join(lines))
            day += DAY


def serve_archive(q7320, archive, more):
    """`q7320 serve` on the archive on a free port: the process and its address (None: it
    did not say where it serves)."""
    serve = subprocess.Popen([q7320, "serve", "--listen", "127.0.0.1:0", "--archive", archive]
                             + more, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        m = re.search(r"serving http://127\.0\.0\.1:(\d+)/", serve.stderr.readline())
        if m:
            return serve, int(m.group(1))
    check(False, "the service says where it serves")
    return serve, None


def open_browser(work, profile):
    options = Options()
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,1500", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--lang=en-GB",
                # The browser's profile goes with the test's other files, not into /tmp.
                "--user-data-dir=" + os.path.join(work, profile)]:
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(30)
    return driver


def waiter(driver):
    def wait(condition, seconds, what):
        limit = time.monotonic() + seconds
        while time.monotonic() < limit:
            if driver.execute_script("return " + condition):
                return True
            time.sleep(0.02)
        check(False, "waited %d s for %s" % (seconds, what))
        return False
    return wait


def write_downloads(path, downloads):
    """Data sets as the meter logs them: (first sample, interval, count), seconds UTC."""
    with open(path, "w") as out:
        out.write("time,co2,rh,temp\n")
        for first, interval, count in downloads:
            for k in range(count):
                t = first + k * interval
                stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))
                out.write("%s,%d,%.1f,%.1f\n" % (stamp, 600 + (k * 37) % 400, 40 + k % 9,
                                                  20 + (k % 13) / 10))


def downloads_only(q7320, work, output):
    """An archive of two meters' downloads, the newest 40 days old; no meter is read."""
    archive = os.path.join(work, "downloads.sqlite")
    newest = (int(time.time()) // DAY - 40) * DAY + 15 * 3600  # 15:00 UTC, 40 days ago
    # DL-0001 every 5 minutes for three days, downloaded 6 hours before its newest reading and
    # started again an hour later; DL-0002 every minute for a day, 50 days ago.
    restart = newest - 5 * 3600
    first_set = (newest - 3 * DAY, 300, (restart - 3600 - (newest - 3 * DAY)) // 300)
    second_set = (restart, 300, (newest - restart) // 300 + 1)
    sets = {"DL-0001": [first_set, second_set], "DL-0002": [(newest - 51 * DAY, 60, 1440)]}
    for serial, downloads in sets.items():
        table = os.path.join(work, serial + ".csv")
        write_downloads(table, downloads)
        subprocess.run([q7320, "archive", "import", "-q", table, "--meter", serial,
                        "--archive", archive], check=True, stdout=subprocess.DEVNULL)
    total = {serial: sum(n for _, _, n in d) for serial, d in sets.items()}
    last_day = sum(1 for first, step, n in sets["DL-0001"] for k in range(n)
                   if first + k * step >= newest + 60 - DAY)

    serve, port = serve_archive(q7320, archive, [])
    driver = None
    try:
        if port is None:
            return
        driver = open_browser(work, "profile-downloads")
        wait = waiter(driver)
        driver.get("http://127.0.0.1:%d/history" % port)
        wait("window.historyState && window.historyState.ready", 20, "the newest day")
        s = driver.execute_script(
            "const s = window.historyState; return {chosen: s.chosen, range: s.range,"
            " error: s.error, charts: s.charts, samples: s.series['DL-0001'].samples,"
            " buckets: s.series['DL-0001'].buckets.length, empty: document.getElementById("
            "'chart-co2').textContent, drawn: performance.getEntriesByName('chart drawn').length}")
        check(s["error"] is None, "downloads: no error: %s" % s["error"])
        check(s["chosen"] == ["DL-0001"], "downloads: the first meter: %s" % s["chosen"])
        # The day ends at the minute after the newest reading.
        check(s["range"]["to"] == (newest + 60) * 1000 and
              s["range"]["to"] - s["range"]["from"] == DAY * 1000,
              "downloads: the day ends at the newest reading: %s" % s["range"])
        check(s["samples"] == last_day, "downloads: the newest day's %d readings are drawn, not "
              "%d" % (last_day, s["samples"]))
        check("No readings" not in s["empty"], "downloads: the chart is drawn: %s" % s["empty"])
        check(s["drawn"] >= 1, "downloads: the page marks the chart drawn")
        # Buckets of about a minute, readings every five: the line goes on over the empty
        # buckets and breaks once, at the hour the meter was off.
        for quantity in ["co2", "humidity", "temperature"]:
            drawn = s["charts"].get(quantity, {})
            check(drawn.get("breaks", {}).get("DL-0001") == 1 and
                  drawn.get("points", {}).get("DL-0001") == s["buckets"],
                  "downloads %s: one break, every bucket drawn: %s" % (quantity, drawn))

        driver.find_element("css selector", "button[data-range=all]").click()
        wait("window.historyState.ready && window.historyState.preset == 'all'", 20, "all")
        s = driver.execute_script(
            "const s = window.historyState; return {range: s.range, error: s.error,"
            " samples: s.series['DL-0001'].samples}")
        check(s["samples"] == total["DL-0001"], "all: every reading of DL-0001: %d of %d"
              % (s["samples"], total["DL-0001"]))
        check(s["range"]["from"] <= (newest - 3 * DAY) * 1000 and
              s["range"]["to"] == (newest + 60) * 1000, "all: from the oldest reading to the "
              "newest: %s" % s["range"])
        # The second meter too: All reaches back to its readings.
        driver.find_element("css selector", "#meter-1").click()
        wait("window.historyState.ready && window.historyState.chosen.length == 2", 20,
             "two meters")
        s = driver.execute_script(
            "const s = window.historyState; return {range: s.range, samples:"
            " s.chosen.map(m => s.series[m].samples)}")
        check(s["samples"] == [total["DL-0001"], total["DL-0002"]],
              "all of two meters: %s" % s["samples"])
        check(s["range"]["from"] <= (newest - 51 * DAY) * 1000, "all reaches back to the older "
              "meter: %s" % s["range"])
        driver.save_screenshot(os.path.join(output, "history-downloads.png"))
        # The CO2 chart's band of DL-0002 (its hour buckets hold 600 to 999 ppm): at the middle
        # of its day, a column of its colour at a quarter's opacity from 600 to 999 ppm; none
        # where it has no readings.
        band = driver.execute_script("""
            const g = window.historyState.graphs.co2, canvas = document.querySelector(
                '#chart-co2 canvas'), ratio = canvas.width / canvas.clientWidth;
            const colour = g.getColors()[1].match(/[0-9a-f]{2}/gi).map(h => parseInt(h, 16));
            // One read of the whole canvas: the browser warns of repeated ones.
            const px = canvas.getContext('2d').getImageData(0, 0, canvas.width,
                                                            canvas.height).data;
            const tinted = t => {
                const x = Math.round(g.toDomXCoord(t) * ratio);
                const top = Math.round(g.toDomYCoord(999) * ratio) + 1;
                const bottom = Math.round(g.toDomYCoord(600) * ratio) - 1;
                let n = 0;
                for (let y = top; y < bottom; ++y) {
                    const k = (y * canvas.width + x) * 4;
                    n += Math.abs(px[k + 3] - 64) <= 8 && [0, 1, 2].every(
                        c => Math.abs(px[k + c] - colour[c]) <= 8);
                }
                return [n, bottom - top];
            };
            return [tinted(arguments[0]), tinted(arguments[1])];""",
            (newest - 51 * DAY + 12 * 3600) * 1000, (newest - 25 * DAY) * 1000)
        check(band[0][0] >= band[0][1] - 4 > 20 and band[1][0] == 0,
              "DL-0002's band from 600 to 999 ppm, tinted pixels of the column: %s" % band)

        # A range that ends before it begins: what is wrong, not the rule.
        driver.find_element("css selector", "button[data-range=custom]").click()
        driver.execute_script("document.getElementById('from').value = '2026-03-14T18:00';"
                              "document.getElementById('to').value = '2026-03-14T09:00'")
        driver.find_element("css selector", "#apply").click()
        text = driver.execute_script("const s = document.getElementById('status');"
                                     " return [s.textContent, s.className]")
        check(text == ["The range ends before it begins.", "error"],
              "From after To: %s" % text)
        severe = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        check(not severe, "downloads: no console error or warning: %s" % severe)
    finally:
        if driver:
            driver.quit()
        serve.terminate()
        serve.wait(10)


def main():
    q7320, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    work = tempfile.mkdtemp(prefix="q7320-history-")
    archive = os.path.join(work, "archive.sqlite")
    end = int(time.time()) // 60 * 60
    started = time.monotonic()
    for serial in METERS:
        table = os.path.join(work, serial + ".csv")
        write_year(table, serial, end)
        subprocess.run([q7320, "archive", "import", "-q", table, "--meter", serial,
                        "--archive", archive], check=True)
        os.remove(table)
    print("archive of 3 meters x 1 year made in %.1f s" % (time.monotonic() - started))
    # The office: ROOM-A-0001 until half a year ago, ROOM-B-0002 since.
    split = time.strftime("%Y-%m-%dT%H:%M:00Z", time.gmtime(end - 182 * DAY))
    for args in (["add", "Office"], ["bind", "Office", METERS[0] + "@.." + split],
                 ["bind", "Office", METERS[1] + "@" + split + ".."]):
        subprocess.run([q7320, "rooms"] + args + ["-q", "--archive", archive], check=True)

    serve, port = serve_archive(q7320, archive, ["--meter", "virtual:1"])
    driver = None
    try:
        if port is None:
            return
        base = "http://127.0.0.1:%d" % port
        driver = open_browser(work, "profile")
        driver.get(base + "/history")

        wait = waiter(driver)
        wait("window.historyState && window.historyState.ready", 20, "the first day")
        # The virtual meter's readings may be archived by now: it is offered too, maybe first.
        boxes = driver.execute_script("return window.historyState.meters")
        check([b for b in boxes if b in METERS] == METERS,
              "the archive's three meters are offered: %s" % boxes)
        for box in driver.find_elements("css selector", "#meters input"):
            if box.is_selected() != (box.get_attribute("value") in METERS[:2]):
                box.click()
                wait("window.historyState.ready", 20, "the meters chosen")
        wait("window.historyState.ready && window.historyState.chosen.length == 2", 20,
             "two meters")
        clicked = time.monotonic()
        driver.find_element("css selector", "button[data-range=year]").click()
        wait("window.historyState.ready && window.historyState.preset == 'year'", 30,
             "the year")
        print("year of 2 meters: charts drawn %.0f ms after the click (the page's own count), "
              "charts and statistics %.0f ms" % (driver.execute_script(
                  "return window.historyState.drawnMs"), (time.monotonic() - clicked) * 1000))

        state = driver.execute_script(
            "const s = window.historyState; return {chosen: s.chosen, range: s.range,"
            " charts: s.charts, error: s.error, series: Object.fromEntries(Object.entries("
            "s.series).map(([k, v]) => [k, {points: v.points, buckets: v.buckets.length,"
            " samples: v.samples}]))}")
        check(state["error"] is None, "no error on the page: %s" % state["error"])
        check(state["chosen"] == METERS[:2], "the two meters are chosen: %s" % state["chosen"])
        span = state["range"]["to"] - state["range"]["from"]
        check(span == 365 * DAY * 1000, "the range is a year: %d ms" % span)
        # The live meter's readings are newer, but the year is that of the meters chosen.
        check(state["range"]["to"] == end * 1000, "the year ends at the minute after the chosen "
              "meters' newest reading: %s" % state["range"])
        for serial in METERS[:2]:
            s = state["series"][serial]
            # A year of minutes is 525,600 samples: a few thousand points at most arrive.
            check(s["samples"] >= 525000, "%s: the year's samples: %d" % (serial, s["samples"]))
            check(200 <= s["buckets"] <= s["points"] <= 2000,
                  "%s: %d buckets of %d points" % (serial, s["buckets"], s["points"]))
            for quantity in ["co2", "humidity", "temperature"]:
                drawn = state["charts"][quantity]
                check(drawn["points"][serial] == s["buckets"],
                      "%s %s: %d points drawn of %d buckets"
                      % (serial, quantity, drawn["points"][serial], s["buckets"]))
        for quantity in ["co2", "humidity", "temperature"]:
            drawn = state["charts"][quantity]
            check(drawn["dygraphRows"] == drawn["rows"],
                  "%s: the chart holds the page's %d rows (%s)"
                  % (quantity, drawn["rows"], drawn["dygraphRows"]))
            window = drawn["xRange"]
            check(window == [state["range"]["from"], state["range"]["to"]],
                  "%s: the chart shows the year: %s" % (quantity, window))
        rows = driver.execute_script("return document.querySelectorAll('#stats tbody tr').length")
        check(rows == 6, "statistics: 3 rows for each of 2 meters, not %d" % rows)
        links = driver.execute_script(
            "return [...document.querySelectorAll('#stats a')].map(a => a.href)")
        check(len(links) == 4 and all(l.startswith(base + "/api/") for l in links),
              "a CSV and a PDF link per meter: %s" % links)

        driver.save_screenshot(os.path.join(output, "history-year.png"))

        # A figure, not a check: the third meter too.
        driver.find_element("css selector", "#meters input[value='%s']" % METERS[2]).click()
        if wait("window.historyState.ready && window.historyState.chosen.length == 3", 30,
                "three meters"):
            print("year of 3 meters: charts drawn %.0f ms after the click (the page's own count)"
                  % driver.execute_script("return window.historyState.drawnMs"))

        # The room beside the meters: a year of readings, half of one meter and half of another;
        # its statistics, but no downloads of its own.
        rooms = driver.execute_script("return window.historyState.rooms")
        check(rooms == ["Office"], "the archive's room is offered: %s" % rooms)
        driver.find_element("css selector", "#room-0").click()
        if wait("window.historyState.ready && window.historyState.chosen.length == 4", 30,
                "three meters and a room"):
            room = driver.execute_script(
                "const s = window.historyState.series['room:Office'];"
                " return {samples: s.samples, room: s.room, buckets: s.buckets.length,"
                " drawn: window.historyState.charts.co2.points['room:Office'],"
                " legend: document.getElementById('legend-co2').textContent}")
            check(room["room"] == "Office", "the room's series: %s" % room["room"])
            check(525000 <= room["samples"] <= 525601,
                  "the room's year of samples: %d" % room["samples"])
            check(room["drawn"] == room["buckets"] > 200,
                  "the room's %d buckets drawn: %s" % (room["buckets"], room["drawn"]))
            check("Office (room)" in room["legend"], "the legend names the room: %s"
                  % room["legend"])
            rows = driver.execute_script(
                "return document.querySelectorAll('#stats tbody tr').length")
            check(rows == 12, "statistics: 3 rows for each of 3 meters and a room, not %d" % rows)
            links = driver.execute_script("return document.querySelectorAll('#stats a').length")
            check(links == 6, "a CSV and a PDF link per meter, none for the room: %d" % links)
            driver.save_screenshot(os.path.join(output, "history-year-room.png"))

        severe = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        check(not severe, "no console error or warning: %s" % severe)
        # Every request the history page makes (its document, scripts, data) goes to the service;
        # what the browser loads for itself (its start-up tab) is not the page's and is left out.
        hosts = set()
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") != "Network.requestWillBeSent":
                continue
            params = message.get("params", {})
            page = urllib.parse.urlparse(params.get("documentURL", ""))
            url = urllib.parse.urlparse(params.get("request", {}).get("url", ""))
            if page.netloc == "127.0.0.1:%d" % port and url.scheme != "data":
                hosts.add(url.netloc)
        check(hosts == {"127.0.0.1:%d" % port}, "requests only to the service: %s" % hosts)
    finally:
        if driver:
            driver.quit()
        serve.terminate()
        serve.wait(10)
    try:
        downloads_only(q7320, work, output)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    missing = [what for what, there in [("Selenium", webdriver is not None),
                                        ("chromedriver", os.path.exists(CHROMEDRIVER)),
                                        ("Chromium", shutil.which("chromium") is not None)]
               if not there]
    if missing:
        print("SKIP: %s not installed" % ", ".join(missing))
        sys.exit(77)
    main()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")
