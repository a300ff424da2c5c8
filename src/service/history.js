// The history page: the archive's readings of the chosen meters and rooms over a range, one
// chart per quantity, every meter and room overlaid, drawn from /api/series (each point a
// bucket's min and max). A room is the readings of each of its meters for its time in the room.
// The ranges end at the newest reading of what is chosen, as the History window's do: an
// archive of downloads ends long before now. window.historyState tells what is drawn, for
// people and for the browser test; the "chart drawn" mark (performance) when it is on screen.
"use strict";
(function () {
    const MinuteMs = 60000;
    const HourMs = 3600000;
    const DayMs = 86400000;
    const Spans = {day: DayMs, week: 7 * DayMs, month: 30 * DayMs, year: 365 * DayMs};
    const BandAlpha = 0.25;
    const Colors = ["#1f5fa8", "#c0392b", "#2e8b57", "#8e44ad", "#d68910", "#17848f",
                    "#7f8c8d", "#b03a7a", "#4d6b1f", "#5d4037", "#283593", "#e67e22"];
    const Quantities = [
        {key: "co2", title: "CO2", unit: "ppm", min: 2, max: 3, digits: 0},
        {key: "humidity", title: "Humidity", unit: "%RH", min: 4, max: 5, digits: 1},
        {key: "temperature", title: "Temperature", unit: "\u00b0C", min: 6, max: 7, digits: 1},
    ];
    const state = window.historyState = {
        // The series are keyed by the meter's serial, or "room:" and the room's name.
        meters: [], rooms: [], chosen: [], range: null, preset: null, levels: [], maxDays: 3660,
        series: {}, charts: {}, ready: false, loads: 0, picks: 0, error: null, drawnMs: null,
    };
    const graphs = state.graphs = {}; // the charts by quantity

    function $(id) { return document.getElementById(id); }
    function status(text, error) {
        const s = $("status");
        s.textContent = text;
        s.className = error ? "error" : "";
        if (error) state.error = text;
    }
    function iso(ms) { return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z"); }
    const RoomPrefix = "room:";
    function isRoom(key) { return !state.meters.includes(key) && key.startsWith(RoomPrefix); }
    function label(key) { return isRoom(key) ? key.slice(RoomPrefix.length) + " (room)" : key; }
    function keys() { return state.meters.concat(state.rooms.map(r => RoomPrefix + r)); }
    function query(key) {
        const subject = isRoom(key) ? "room=" + encodeURIComponent(key.slice(RoomPrefix.length))
                                    : "meter=" + encodeURIComponent(key);
        // The end is given as its last second: the server takes all of it.
        return subject + "&from=" +
               encodeURIComponent(iso(state.range.from)) + "&to=" +
               encodeURIComponent(iso(state.range.to - 1000));
    }
    async function getJson(url) {
        const r = await fetch(url, {credentials: "same-origin"});
        const body = await r.json();
        if (!r.ok) throw new Error(body.error || r.statusText);
        return body;
    }
    function localInput(ms) {
        const d = new Date(ms - new Date(ms).getTimezoneOffset() * 60000);
        return d.toISOString().slice(0, 16);
    }
    function pointsWanted() {
        const w = $("chart-co2").clientWidth || 1000;
        return Math.max(10, Math.min(2000, Math.round(w)));
    }

    // One chart's rows: every bucket time of any meter, each meter's [min, mid, max] or null
    // where it has no bucket at that time (the line goes on over it); where the server says
    // the readings fell silent (its "breaks", the History window's rule), a NaN row breaks it.
    function rows(quantity) {
        const times = new Map();
        const cell = t => {
            if (!times.has(t)) times.set(t, new Array(state.chosen.length).fill(null));
            return times.get(t);
        };
        state.chosen.forEach((meter, i) => {
            const s = state.series[meter];
            if (!s) return;
            const breaks = new Set((s.breaks || {})[quantity.key] || []);
            let previous = null;
            s.buckets.forEach((b, k) => {
                const lo = b[quantity.min], hi = b[quantity.max];
                if (lo === null) return;
                if (breaks.has(k) && previous !== null)
                    cell(previous + Math.floor((b[0] - previous) / 2))[i] = [NaN, NaN, NaN];
                cell(b[0])[i] = [lo, (lo + hi) / 2, hi];
                previous = b[0];
            });
        });
        return [...times.keys()].sort((a, b) => a - b)
            .map(t => [new Date(t)].concat(times.get(t)));
    }

    // The min/max band of a series: a bar over each bucket's stretch of the chart, buckets that
    // share a pixel column merged. The library's own bands fill one path of a small shape for
    // each pair of points, whose drawing time grows far faster than the points (17 s for a
    // year of three meters); one outline path is still slow, while plain rectangles are not.
    function bands(e) {
        const ctx = e.drawingContext, area = e.plotArea;
        const points = e.points.filter(p => p.yval !== null); // not at other series' times
        const shown = p => p && !isNaN(p.yval) && !isNaN(p.y_top) && !isNaN(p.y_bottom);
        let bar = null; // pixel columns [a, b), from top to bottom
        const flush = () => {
            if (bar) ctx.fillRect(bar.a, bar.top, bar.b - bar.a, bar.bottom - bar.top);
            bar = null;
        };
        ctx.save();
        ctx.globalAlpha = BandAlpha;
        ctx.fillStyle = e.color;
        points.forEach((p, k) => {
            if (!shown(p)) return flush();
            const next = points[k + 1], previous = points[k - 1];
            const width = shown(next) ? next.canvasx - p.canvasx
                        : shown(previous) ? p.canvasx - previous.canvasx : 2;
            const a = Math.round(p.canvasx), b = Math.max(a + 1, Math.round(p.canvasx + width));
            const y1 = area.y + area.h * p.y_top, y2 = area.y + area.h * p.y_bottom;
            const top = Math.min(y1, y2), bottom = Math.max(y1, y2);
            if (bar && a < bar.b) {
                bar.b = Math.max(bar.b, b);
                bar.top = Math.min(bar.top, top);
                bar.bottom = Math.max(bar.bottom, bottom);
            } else {
                flush();
                bar = {a: a, b: b, top: top, bottom: bottom};
            }
        });
        flush();
        ctx.restore();
    }

    // The line breaks of each chosen series in a chart's rows (the browser test reads them).
    function breaksIn(data) {
        return state.chosen.map((m, i) => data.filter(r => r[i + 1] !== null &&
                                                           isNaN(r[i + 1][1])).length);
    }

    function thresholds(canvas, area, g) {
        canvas.save();
        canvas.font = "11px sans-serif";
        for (const level of state.levels) {
            const y = g.toDomYCoord(level);
            if (y < area.y || y > area.y + area.h) continue;
            canvas.strokeStyle = level >= 1400 ? "#c0392b" : "#d68910";
            canvas.setLineDash([6, 4]);
            canvas.beginPath();
            canvas.moveTo(area.x, y);
            canvas.lineTo(area.x + area.w, y);
            canvas.stroke();
            canvas.fillStyle = canvas.strokeStyle;
            canvas.fillText(level + " ppm", area.x + 4, y - 3);
        }
        canvas.restore();
    }

    function draw() {
        const drawn = {};
        for (const q of Quantities) {
            const data = rows(q);
            const counts = {};
            const breaks = {}, gaps = breaksIn(data);
            state.chosen.forEach((meter, i) => {
                breaks[meter] = gaps[i];
                counts[meter] = data.filter(r => r[i + 1] !== null).length - gaps[i];
            });
            drawn[q.key] = {rows: data.length, points: counts, breaks: breaks};
            const options = {
                labels: ["Time"].concat(state.chosen.map(label)),
                colors: state.chosen.map(k => Colors[keys().indexOf(k) % Colors.length]),
                customBars: true,
                plotter: [bands, Dygraph.Plotters.linePlotter],
                connectSeparatedPoints: true,
                labelsDiv: $("legend-" + q.key),
                legend: "always",
                ylabel: q.unit,
                dateWindow: [state.range.from, state.range.to],
                valueRange: q.key === "co2" ? [0, null] : null,
                underlayCallback: q.key === "co2" ? thresholds : null,
                axes: {x: {axisLabelWidth: 80},
                       y: {valueFormatter: v => v.toFixed(q.digits) + " " + q.unit}},
            };
            const el = $("chart-" + q.key);
            if (!data.length) {
                if (graphs[q.key]) { graphs[q.key].destroy(); delete graphs[q.key]; }
                el.textContent = "No readings in this range.";
                continue;
            }
            if (!graphs[q.key]) {
                el.textContent = "";
                graphs[q.key] = new Dygraph(el, data, options);
            } else {
                graphs[q.key].updateOptions(Object.assign({file: data}, options));
            }
            drawn[q.key].dygraphRows = graphs[q.key].numRows();
            drawn[q.key].xRange = graphs[q.key].xAxisRange();
        }
        state.charts = drawn;
    }

    function number(v, digits) { return v === null || v === undefined ? "" : v.toFixed(digits); }

    function table(stats) {
        const body = document.querySelector("#stats tbody");
        body.textContent = "";
        for (const meter of state.chosen) {
            const s = stats[meter];
            Quantities.forEach((q, k) => {
                const tr = document.createElement("tr");
                const v = s && s[q.key];
                const cells = [k === 0 ? label(meter) : "", q.title + " (" + q.unit + ")",
                               v ? String(v.count) : "0", v ? number(v.min, q.digits) : "",
                               v ? number(v.mean, q.digits + 1) : "", v ? number(v.max, q.digits) : ""];
                for (const c of cells) {
                    const td = document.createElement("td");
                    td.textContent = c;
                    tr.appendChild(td);
                }
                const links = document.createElement("td");
                if (k === 0 && s && s.samples > 0 && !isRoom(meter)) {
                    for (const [what, path] of [["CSV", "/api/csv"], ["PDF report", "/api/report"]]) {
                        const a = document.createElement("a");
                        a.href = path + "?" + query(meter);
                        a.textContent = what;
                        a.className = what === "CSV" ? "csv" : "pdf";
                        links.appendChild(a);
                        links.appendChild(document.createTextNode(" "));
                    }
                }
                tr.appendChild(links);
                body.appendChild(tr);
            });
        }
    }

    function chosenKeys() {
        return state.meters.filter((m, i) => $("meter-" + i).checked)
            .concat(state.rooms.filter((r, i) => $("room-" + i).checked).map(r => RoomPrefix + r));
    }

    // Resolves once the frame drawn last is on the screen: the charts' canvases are painted
    // then, not when the library returns.
    function painted() {
        return new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }

    // `started`: when the user asked (performance.now()), for the "chart drawn" timing.
    async function load(started) {
        state.chosen = chosenKeys();
        if (!state.range) return;
        state.ready = false;
        const loadNumber = ++state.loads;
        if (!state.chosen.length) {
            state.series = {};
            draw();
            table({});
            status("Choose a meter.");
            state.ready = true;
            return;
        }
        status("Loading\u2026");
        const points = pointsWanted();
        try {
            // The charts first, then the table (its figures take the server longer).
            const series = {}, stats = {};
            await Promise.all(state.chosen.map(async meter => {
                series[meter] = await getJson("/api/series?" + query(meter) + "&points=" + points);
            }));
            if (loadNumber !== state.loads) return; // a newer choice is on its way
            state.series = series;
            performance.mark("series arrived");
            draw();
            performance.mark("charts laid out");
            await painted();
            if (loadNumber !== state.loads) return;
            state.drawnMs = performance.mark("chart drawn").startTime - started;
            await Promise.all(state.chosen.map(async meter => {
                stats[meter] = await getJson("/api/stats?" + query(meter));
            }));
            if (loadNumber !== state.loads) return;
            table(stats);
            const samples = state.chosen.reduce((n, m) => n + series[m].samples, 0);
            status(new Date(state.range.from).toLocaleString() + " to " +
                   new Date(state.range.to).toLocaleString() + ": " +
                   samples.toLocaleString() + " readings." +
                   (state.clipped && state.preset === "all"
                        ? " The archive reaches further back: the page draws at most " +
                          state.maxDays + " days at once."
                        : ""));
            state.ready = true;
        } catch (e) {
            if (loadNumber === state.loads) status(String(e.message || e), true);
        }
    }

    // A preset range ends at the newest reading of the chosen meters and rooms (of the whole
    // archive when none is chosen), as the History window's do; "All" starts at the oldest.
    async function choose(preset) {
        const started = performance.now();
        const pick = ++state.picks;
        state.preset = preset;
        for (const b of document.querySelectorAll("#ranges button[data-range]"))
            b.classList.toggle("on", b.dataset.range === preset);
        $("custom").hidden = preset !== "custom";
        if (preset === "custom") {
            const end = state.range ? state.range.to : Date.now();
            $("to").value = $("to").value || localInput(end);
            $("from").value = $("from").value || localInput(end - 7 * DayMs);
            return;
        }
        state.ready = false;
        const chosen = chosenKeys().map(k => isRoom(k)
            ? "room=" + encodeURIComponent(k.slice(RoomPrefix.length))
            : "meter=" + encodeURIComponent(k));
        let extent;
        try {
            extent = await getJson("/api/extent?" + chosen.join("&"));
        } catch (e) {
            if (pick === state.picks) status(String(e.message || e), true);
            return;
        }
        if (pick !== state.picks) return; // another choice since
        // The minute after the newest reading: the range holds it.
        const end = extent.lastMs === undefined
            ? Math.ceil(Date.now() / MinuteMs) * MinuteMs
            : (Math.floor(extent.lastMs / MinuteMs) + 1) * MinuteMs;
        let from = end - Spans[preset];
        if (preset === "all") {
            const first = extent.firstMs === undefined ? end - DayMs : extent.firstMs;
            from = Math.floor(Math.min(first, end - HourMs) / MinuteMs) * MinuteMs;
        }
        // The server draws at most maxDays; the newest part of a longer archive is shown.
        state.clipped = end - from > state.maxDays * DayMs;
        if (state.clipped) from = end - state.maxDays * DayMs;
        state.range = {from: from, to: end};
        load(started);
    }

    // Another meter or room: a preset follows the newest reading of the new choice.
    function chosenChanged() {
        if (state.preset && state.preset !== "custom") choose(state.preset);
        else load(performance.now());
    }

    function offer(box, id, value, text, checked) {
        const label = document.createElement("label");
        const input = document.createElement("input");
        input.type = "checkbox";
        input.id = id;
        input.value = value;
        input.checked = checked;
        input.addEventListener("change", chosenChanged);
        label.appendChild(input);
        label.appendChild(document.createTextNode(" " + text));
        box.appendChild(label);
    }

    async function start() {
        let info, rooms;
        try {
            // Rooms are a choice beside the meters: without them, the meters still show.
            [info, rooms] = await Promise.all([getJson("/api/meters"),
                                               getJson("/api/rooms").catch(() => ({rooms: []}))]);
        } catch (e) {
            status("The archive cannot be read: " + (e.message || e), true);
            return;
        }
        state.levels = info.co2Levels || [];
        state.maxDays = info.maxDays || state.maxDays;
        const box = $("meters");
        state.meters = info.meters.filter(m => m.samples > 0).map(m => m.serial);
        if (!state.meters.length) {
            status("The archive holds no readings yet.");
            state.ready = true;
            return;
        }
        state.meters.forEach((serial, i) => offer(box, "meter-" + i, serial, serial, i === 0));
        state.rooms = rooms.rooms.map(r => r.name);
        state.rooms.forEach((name, i) => offer($("rooms"), "room-" + i, name, name, false));
        $("rooms").hidden = !state.rooms.length;
        for (const b of document.querySelectorAll("#ranges button[data-range]"))
            b.addEventListener("click", () => choose(b.dataset.range));
        $("apply").addEventListener("click", () => {
            const from = new Date($("from").value).getTime();
            const to = new Date($("to").value).getTime();
            if (isNaN(from) || isNaN(to)) {
                status("Give the range's start and end.", true);
                return;
            }
            if (to <= from) {
                status("The range ends before it begins.", true);
                return;
            }
            state.error = null;
            state.range = {from: from, to: to};
            load(performance.now());
        });
        choose("day");
    }
    start();
})();
