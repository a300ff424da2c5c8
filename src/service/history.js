// The history page: the archive's readings of the chosen meters and rooms over a range, one
// chart per quantity, every meter and room overlaid, drawn from /api/series (each point a
// bucket's min and max). A room is the readings of each of its meters for its time in the room.
// window.historyState tells what is drawn, for people and for the browser test.
"use strict";
(function () {
    const DayMs = 86400000;
    const Spans = {day: DayMs, week: 7 * DayMs, month: 30 * DayMs, year: 365 * DayMs};
    const Colors = ["#1f5fa8", "#c0392b", "#2e8b57", "#8e44ad", "#d68910", "#17848f",
                    "#7f8c8d", "#b03a7a", "#4d6b1f", "#5d4037", "#283593", "#e67e22"];
    const Quantities = [
        {key: "co2", title: "CO2", unit: "ppm", min: 2, max: 3, digits: 0},
        {key: "humidity", title: "Humidity", unit: "%RH", min: 4, max: 5, digits: 1},
        {key: "temperature", title: "Temperature", unit: "\u00b0C", min: 6, max: 7, digits: 1},
    ];
    const state = window.historyState = {
        // The series are keyed by the meter's serial, or "room:" and the room's name.
        meters: [], rooms: [], chosen: [], range: null, preset: null, levels: [],
        series: {}, charts: {}, ready: false, loads: 0, error: null,
    };
    const graphs = {};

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

    // One chart's rows: every bucket time of any meter, each meter's [min, mid, max] or null;
    // a meter's missing bucket after one it has gets a null row, so its line breaks there.
    function rows(quantity) {
        const times = new Map();
        state.chosen.forEach((meter, i) => {
            const s = state.series[meter];
            if (!s) return;
            let previous = null;
            for (const b of s.buckets) {
                const t = b[0];
                if (previous !== null && t - previous > s.bucketMs * 1.5) {
                    const gap = previous + s.bucketMs;
                    if (!times.has(gap)) times.set(gap, new Array(state.chosen.length).fill(null));
                }
                if (!times.has(t)) times.set(t, new Array(state.chosen.length).fill(null));
                const lo = b[quantity.min], hi = b[quantity.max];
                times.get(t)[i] = lo === null ? null : [lo, (lo + hi) / 2, hi];
                previous = t;
            }
        });
        return [...times.keys()].sort((a, b) => a - b)
            .map(t => [new Date(t)].concat(times.get(t)));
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
            state.chosen.forEach((meter, i) => {
                counts[meter] = data.filter(r => r[i + 1] !== null).length;
            });
            drawn[q.key] = {rows: data.length, points: counts};
            const options = {
                labels: ["Time"].concat(state.chosen.map(label)),
                colors: state.chosen.map(k => Colors[keys().indexOf(k) % Colors.length]),
                customBars: true,
                connectSeparatedPoints: false,
                fillAlpha: 0.25,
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

    async function load() {
        state.chosen = state.meters.filter((m, i) => $("meter-" + i).checked)
            .concat(state.rooms.filter((r, i) => $("room-" + i).checked).map(r => RoomPrefix + r));
        if (!state.range) return;
        state.ready = false;
        const loadNumber = ++state.loads;
        const started = performance.now();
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
            draw();
            state.drawnMs = performance.now() - started;
            await Promise.all(state.chosen.map(async meter => {
                stats[meter] = await getJson("/api/stats?" + query(meter));
            }));
            if (loadNumber !== state.loads) return;
            table(stats);
            const samples = state.chosen.reduce((n, m) => n + series[m].samples, 0);
            status(new Date(state.range.from).toLocaleString() + " to " +
                   new Date(state.range.to).toLocaleString() + ": " +
                   samples.toLocaleString() + " readings.");
            state.ready = true;
        } catch (e) {
            if (loadNumber === state.loads) status(String(e.message || e), true);
        }
    }

    function choose(preset) {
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
        const end = Math.ceil(Date.now() / 60000) * 60000;
        state.range = {from: end - Spans[preset], to: end};
        load();
    }

    function offer(box, id, value, text, checked) {
        const label = document.createElement("label");
        const input = document.createElement("input");
        input.type = "checkbox";
        input.id = id;
        input.value = value;
        input.checked = checked;
        input.addEventListener("change", load);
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
            if (!(from < to)) {
                status("The range's start comes before its end.", true);
                return;
            }
            state.range = {from: from, to: to};
            load();
        });
        choose("day");
    }
    start();
})();
