#!/usr/bin/env node
// SPDX-License-Identifier: GPL-2.0-or-later
// Opens one web page of the project in Debian's Chromium, headless, driven by
// npm's puppeteer-core, as a JSON description asks, and writes a JSON report:
// what the page asked for and from where, the frames it drew, its sound, its
// state and text, and the files it offered for download.
//
//   node driver.js RUN.json      (the report goes to the `report` path it names)
//
// The description (paths absolute):
//   chromium   the browser (default: $CHROMIUM, else chromium on PATH)
//   site       folder served on 127.0.0.1 (a fresh port), the only origin
//   page       the page to open, relative to the site ("index.html")
//   keep       {from, to, every}: frames the page draws on its canvas.screen,
//              numbered from 0, written as PPM (both ends in, every n-th)
//   keys       [{frame: N, ms: T, key, pressed}]: a key (puppeteer's names:
//              "Escape", "ArrowRight") pressed or released through the
//              browser T ms (default 0) after drawn frame N, or without a
//              frame T ms after the page opened
//   click      {frame, ms} as for keys: a click in the middle of the page
//   upload     [{selector, files: [host paths]}]: files chosen in those inputs,
//              in order, once the page has loaded
//   viewport   {width, height, deviceScaleFactor} of the page (1400 x 1000, 1)
//   failWorkers  test hook: that many of the workers the page starts die in
//              their start-up, as the emulator's now and then does, once
//              they have taken over the files handed to them
//   fill       [{selector, value}]: text put into those inputs (a change event
//              each) once the page has loaded, before the files are chosen
//   until      "ended": until the .player's data-state is "ended" or
//              "failed"; "frames": until frame keep.to is drawn; "running":
//              until the .player's data-state is "running"; "built": until
//              the .builder-state's data-state is "built" or "refused" (the
//              file behind a.download, when it has one, is then saved)
//   settleMs   how long to go on after that
//   timeoutMs  the whole run's limit
//   frameDir   where frames, the last picture and downloads go
//   report     where the report goes
//
// The report: {ok, error, chromium (its version), requests[{url, local}],
// problems[] (console errors, page errors, refused requests), startup[] (page
// errors while the player was starting the emulator), frames[{n, ms,
// width, height, file}], drawn, firstFrameMs (from opening the page), state,
// status, text (the page's whole text), canvas {width, height, cssWidth,
// cssHeight, imageRendering, devicePixelRatio}, last (the canvas as PPM), keys[],
// sound {contexts[{ms, state, userActive}], sources, samples, peak, energy,
// silentSources}, builderState, notes[] (the texts of .notes li), layout (the
// text of .layout), elementsInText (elements inside those), images, download
// {file, name, bytes}, uploadMs and untilMs (when the files were chosen and
// when the run reached its end, since the page was opened)}.
// Frames are caught as the page draws them (its putImageData on the canvas),
// sound as it schedules it (AudioBufferSourceNode.start): nothing in the
// pages exists for the tests.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");

const CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
    ".wasm": "application/wasm", ".json": "application/json", ".txt": "text/plain; charset=utf-8",
};

function puppeteer() {
    try {
        return require("puppeteer-core");
    } catch (e) {
        throw new Error("the npm package puppeteer-core is missing (scripts/setup runs npm ci in " +
                        "tests/web)");
    }
}

function findChromium(desc) {
    if (desc.chromium) return desc.chromium;
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || "").split(":")) {
        for (const name of ["chromium", "chromium-browser"]) {
            const file = path.join(dir, name);
            try {
                fs.accessSync(file, fs.constants.X_OK);
                return file;
            } catch (e) {
                // Not here.
            }
        }
    }
    throw new Error("no chromium on PATH (scripts/setup installs Debian's; CHROMIUM names another)");
}

// A static server of `root` alone: names resolved beneath it, nothing else.
function serve(root, requests) {
    const server = http.createServer((req, res) => {
        const name = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
        const file = path.resolve(root, "." + name);
        requests.push(name);
        if (file !== root && !file.startsWith(root + path.sep)) {
            res.writeHead(403);
            res.end();
            return;
        }
        fs.readFile(file, (error, data) => {
            if (error) {
                res.writeHead(404);
                res.end();
                return;
            }
            res.writeHead(200, {"Content-Type": CONTENT_TYPES[path.extname(file)] ||
                                                "application/octet-stream"});
            res.end(data);
        });
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function ppm(width, height, rgba) {
    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0, o = 0; o < rgb.length; i += 4, o += 3) {
        rgb[o] = rgba[i];
        rgb[o + 1] = rgba[i + 1];
        rgb[o + 2] = rgba[i + 2];
    }
    return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`, "latin1"), rgb]);
}

// Runs in the page before its own scripts: catches frames and sound, and
// kills the first `failWorkers` workers.
function instrument(keep, failWorkers) {
    const frames = {count: 0, kept: []};
    const base64 = (bytes) => {
        let s = "";
        for (let i = 0; i < bytes.length; i += 8192) {
            s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
        }
        return btoa(s);
    };
    window.__pvTest = {frames, base64, sound: {contexts: [], sources: 0, samples: 0, peak: 0, energy: 0,
                                       silentSources: 0}};
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (data, ...rest) {
        const result = put.call(this, data, ...rest);
        if (this.canvas.classList.contains("screen")) {
            const n = frames.count++;
            const ms = performance.now();
            if (keep && n >= keep.from && n <= keep.to && (n - keep.from) % keep.every === 0) {
                frames.kept.push({n, ms, width: data.width, height: data.height,
                                  data: new Uint8ClampedArray(data.data)});
            }
            window.__pvFrameDrawn(n, ms, data.width, data.height);
        }
        return result;
    };
    // A worker that fails as the emulator's does in its start-up: it says it
    // is ready, takes every file handed over (their buffers are the worker's
    // from then on) and dies with an uncaught error when told to run.
    const RealWorker = window.Worker;
    let workers = 0;
    const dying = "onmessage = (e) => {" +
        "  const props = e.data.props;" +
        "  if (e.data.name === 'wc-install') {" +
        "    postMessage({name: 'ws-ready', props: {sessionId: props.sessionId}});" +
        "  } else if (e.data.name === 'wc-send-data-chunk') {" +
        "    postMessage({name: 'ws-send-data-chunk'," +
        "                 props: {sessionId: props.sessionId, chunk: {type: 'ok', name: props.chunk.name}}});" +
        "  } else {" +
        "    throw new Error('unreachable, as the test asked');" +
        "  }" +
        "};";
    window.Worker = function (...args) {
        if (workers++ < failWorkers) {
            return new RealWorker(URL.createObjectURL(new Blob([dying], {type: "text/javascript"})));
        }
        return new RealWorker(...args);
    };
    window.Worker.prototype = RealWorker.prototype;
    const sound = window.__pvTest.sound;
    const Context = window.AudioContext;
    window.AudioContext = function (...args) {
        const c = new Context(...args);
        sound.contexts.push({ms: performance.now(), userActive: navigator.userActivation.hasBeenActive,
                             context: c});
        return c;
    };
    window.AudioContext.prototype = Context.prototype;
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
        const samples = this.buffer ? this.buffer.getChannelData(0) : new Float32Array(0);
        let peak = 0, energy = 0;
        for (const s of samples) {
            peak = Math.max(peak, Math.abs(s));
            energy += s * s;
        }
        ++sound.sources;
        if (peak === 0) ++sound.silentSources;
        sound.samples += samples.length;
        sound.peak = Math.max(sound.peak, peak);
        sound.energy += energy;
        return start.apply(this, args);
    };
}

async function run(desc) {
    const report = {ok: false, requests: [], problems: [], startup: [], frames: [], keys: [],
                    drawn: 0};
    const served = [];
    const root = path.resolve(desc.site);
    const server = await serve(root, served);
    const origin = "http://127.0.0.1:" + server.address().port;
    const profile = fs.mkdtempSync(path.join(desc.frameDir, "profile-"));
    const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    const viewport = desc.viewport || {width: 1400, height: 1000, deviceScaleFactor: 1};
    const browser = await puppeteer().launch({executablePath: findChromium(desc), headless: true,
                                              ignoreDefaultArgs: true, args, defaultViewport: viewport});
    let timer = null;
    try {
        report.chromium = await browser.version();
        process.stdout.write("web driver: " + report.chromium + "\n");
        const page = await browser.newPage();
        // Downloads land in the run's folder, as a user's would in theirs.
        const downloads = path.join(desc.frameDir, "downloads");
        fs.mkdirSync(downloads, {recursive: true});
        const cdp = await browser.target().createCDPSession();
        await cdp.send("Browser.setDownloadBehavior", {behavior: "allowAndName", downloadPath: downloads,
                                                       eventsEnabled: true});
        const downloaded = {};
        cdp.on("Browser.downloadWillBegin", (e) => {
            downloaded[e.guid] = {name: e.suggestedFilename, done: null};
            downloaded[e.guid].finished = new Promise((resolve) => { downloaded[e.guid].done = resolve; });
        });
        cdp.on("Browser.downloadProgress", (e) => {
            if (downloaded[e.guid] && (e.state === "completed" || e.state === "canceled")) {
                downloaded[e.guid].state = e.state;
                downloaded[e.guid].done();
            }
        });
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            const url = request.url();
            const local = url.startsWith(origin + "/") || url.startsWith("data:") ||
                url.startsWith("blob:" + origin + "/");
            report.requests.push({url, local});
            if (local) {
                request.continue();
            } else {
                report.problems.push("refused a request outside the page's folder: " + url);
                request.abort();
            }
        });
        // An error while the player is starting the emulator is the
        // emulator's death in its start-up, which the player recovers from:
        // the log names it; any other is a problem.
        const problem = (text) => {
            page.evaluate(() => document.querySelector(".player")?.dataset.state).then((state) => {
                (state === "loading" ? report.startup : report.problems).push(text);
            }, () => report.problems.push(text));
        };
        page.on("console", (m) => {
            if (m.type() === "error") problem("console: " + m.text());
        });
        page.on("pageerror", (e) => problem("page error: " + e.message));

        const t0 = Date.now();
        const byFrame = [];
        const byTime = [];
        const actions = (desc.keys || []).map((k) => Object.assign({kind: "key"}, k));
        if (desc.click) actions.push(Object.assign({kind: "click"}, desc.click));
        for (const a of actions) (a.frame === undefined ? byTime : byFrame).push(a);
        byFrame.sort((a, b) => a.frame - b.frame);
        const act = async (a) => {
            if (a.kind === "click") {
                await page.mouse.click(viewport.width / 2, viewport.height / 2);
                report.click = {ms: Date.now() - t0, frame: report.drawn - 1};
            } else {
                await (a.pressed === false ? page.keyboard.up(a.key) : page.keyboard.down(a.key));
                report.keys.push({key: a.key, pressed: a.pressed !== false, ms: Date.now() - t0,
                                  frame: report.drawn - 1});
            }
        };
        const later = (a) => setTimeout(() => act(a).catch((e) => report.problems.push(String(e))),
                                        a.ms || 0);
        let frameWaiter = null;
        await page.exposeFunction("__pvFrameDrawn", (n, ms, width, height) => {
            report.frames.push({n, ms: Math.round(ms), width, height, file: null});
            report.drawn = n + 1;
            if (report.firstFrameMs === undefined) report.firstFrameMs = Math.round(ms);
            while (byFrame.length && byFrame[0].frame <= n) later(byFrame.shift());
            if (frameWaiter) frameWaiter(n);
        });
        await page.evaluateOnNewDocument(instrument, desc.keep || null, desc.failWorkers || 0);

        let timedOut = false;
        const done = new Promise((resolve) => {
            timer = setTimeout(() => {
                timedOut = true;
                resolve();
            }, desc.timeoutMs);
        });
        await page.goto(origin + "/" + (desc.page || "index.html"), {waitUntil: "load"});
        for (const a of byTime) later(a);
        for (const f of desc.fill || []) {
            // A page may make its form once its scripts have loaded.
            await page.waitForSelector(f.selector, {timeout: desc.timeoutMs}).catch(() => {});
            const found = await page.evaluate((selector, value) => {
                const input = document.querySelector(selector);
                if (!input) return false;
                input.value = value;
                input.dispatchEvent(new Event("change", {bubbles: true}));
                return true;
            }, f.selector, f.value);
            if (!found) throw new Error("no " + f.selector + " on the page");
        }
        for (const u of desc.upload || []) {
            const input = await page.$(u.selector);
            if (!input) throw new Error("no " + u.selector + " on the page");
            const at = Date.now();
            await input.uploadFile(...u.files);
            report.uploadMs = at - t0;
        }
        const state = (selector) => page.evaluate((s) => document.querySelector(s)?.dataset.state,
                                                  selector || ".player");
        // Polls until the test holds, the run is over or the page is gone.
        let over = false;
        const poll = async (test) => {
            while (!over) {
                try {
                    if (await test()) return;
                } catch (e) {
                    return;
                }
                await new Promise((r) => setTimeout(r, 20));
            }
        };
        let waited;
        if (desc.until === "frames") {
            waited = new Promise((resolve) => {
                frameWaiter = (n) => { if (n >= desc.keep.to) resolve(); };
            });
        } else if (desc.until === "built") {
            waited = poll(async () => ["built", "refused"].includes(await state(".builder-state")));
        } else if (desc.until === "running") {
            waited = poll(async () => (await state()) === "running");
        } else {
            waited = poll(async () => ["ended", "failed"].includes(await state()));
        }
        // A player that failed ends any run: what it waited for cannot come.
        let failed = false;
        const failing = desc.until === "ended" ? new Promise(() => {}) : poll(async () => {
            failed = (await state()) === "failed";
            return failed;
        });
        await Promise.race([waited, done, failing]);
        over = true;
        if (timedOut) {
            report.error = "timed out after " + desc.timeoutMs + " ms";
        } else if (failed) {
            report.error = "the player failed";
        } else {
            report.untilMs = Date.now() - t0;
            await new Promise((r) => setTimeout(r, desc.settleMs || 0));
        }

        const seen = await page.evaluate(() => {
            const canvas = document.querySelector("canvas.screen");
            const player = document.querySelector(".player");
            const status = document.querySelector(".status");
            const s = window.__pvTest.sound;
            return {
                state: player ? player.dataset.state : null,
                status: status ? status.textContent : null,
                text: document.body.innerText,
                kept: window.__pvTest.frames.kept.length,
                width: canvas ? canvas.width : 0,
                height: canvas ? canvas.height : 0,
                cssWidth: canvas ? canvas.getBoundingClientRect().width : 0,
                cssHeight: canvas ? canvas.getBoundingClientRect().height : 0,
                imageRendering: canvas ? getComputedStyle(canvas).imageRendering : "",
                devicePixelRatio: window.devicePixelRatio,
                sound: {contexts: s.contexts.map((c) => ({ms: Math.round(c.ms), userActive: c.userActive,
                                                          state: c.context.state})),
                        sources: s.sources, samples: s.samples, peak: s.peak, energy: s.energy,
                        silentSources: s.silentSources},
            };
        });
        Object.assign(report, {state: seen.state, status: seen.status, text: seen.text,
                               sound: seen.sound, canvas: {width: seen.width, height: seen.height,
                               cssWidth: seen.cssWidth, cssHeight: seen.cssHeight,
                               imageRendering: seen.imageRendering,
                               devicePixelRatio: seen.devicePixelRatio}});
        for (let k = 0; k < seen.kept; ++k) {
            const f = await page.evaluate((k) => {
                const f = window.__pvTest.frames.kept[k];
                return {n: f.n, width: f.width, height: f.height, data: window.__pvTest.base64(f.data)};
            }, k);
            const file = path.join(desc.frameDir, `frame${String(f.n).padStart(5, "0")}.ppm`);
            fs.writeFileSync(file, ppm(f.width, f.height, Buffer.from(f.data, "base64")));
            const entry = report.frames.find((e) => e.n === f.n);
            if (entry) entry.file = file;
        }
        if (seen.width > 0) {
            const last = await page.evaluate(() => {
                const c = document.querySelector("canvas.screen");
                return window.__pvTest.base64(c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
            });
            report.last = path.join(desc.frameDir, "last.ppm");
            fs.writeFileSync(report.last, ppm(seen.width, seen.height, Buffer.from(last, "base64")));
        }
        report.builderState = await state(".builder-state");
        Object.assign(report, await page.evaluate(() => ({
            notes: Array.from(document.querySelectorAll(".notes li"), (li) => li.textContent),
            layout: document.querySelector(".layout")?.textContent ?? null,
            // What the page shows of a file must be text: elements in them are markup.
            elementsInText: document.querySelectorAll(".notes li *, .layout *").length,
            images: document.images.length,
        })));
        const offered = await page.evaluate(() => {
            const a = document.querySelector("a.download");
            return a && !a.hidden && (a.href || "").startsWith("blob:");
        });
        if (desc.until === "built" && offered && !timedOut) {
            // A click on the link, as a user downloads the EXE.
            await page.click("a.download");
            for (let waited = 0; !Object.keys(downloaded).length && waited < 5000; waited += 20) {
                await new Promise((r) => setTimeout(r, 20));
            }
            const d = Object.entries(downloaded)[0];
            if (!d) throw new Error("the link a.download started no download");
            await d[1].finished;
            if (d[1].state !== "completed") throw new Error("the download was " + d[1].state);
            const file = path.join(downloads, d[0]);
            report.download = {file, name: d[1].name, bytes: fs.statSync(file).size};
        }
        report.ok = !timedOut && !failed;
    } catch (e) {
        report.error = String(e && e.message || e);
    } finally {
        clearTimeout(timer);
        report.served = served;
        await browser.close().catch(() => {});
        server.close();
        fs.rmSync(profile, {recursive: true, force: true});
    }
    return report;
}

async function main() {
    const args = process.argv.slice(2);
    if (args.length !== 1) {
        process.stderr.write("usage: driver.js RUN.json\n");
        process.exit(2);
    }
    let desc;
    try {
        desc = JSON.parse(fs.readFileSync(args[0], "utf8"));
        fs.mkdirSync(desc.frameDir, {recursive: true});
        const report = await run(desc);
        fs.writeFileSync(desc.report, JSON.stringify(report));
    } catch (e) {
        process.stderr.write("driver.js: " + args[0] + ": " + (e && e.message || e) + "\n");
        process.exit(1);
    }
    process.exit(0);
}

main();
