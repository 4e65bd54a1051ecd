#!/usr/bin/env node
// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one DOSBox-X session (npm `emulators`, WebAssembly, headless under
// Node) as a JSON description asks and writes a JSON report: console text,
// every changed frame seen, the frames asked for as PPM files, the keys sent
// and the files of drive C: afterwards.
//
//   node driver.js RUN.json      (the report goes to the `report` path it names)
//
// The description (every path absolute):
//   config     dosbox.conf text without [autoexec]
//   autoexec   batch lines; the driver brackets them with its own start and
//              end markers, mounts the run's folder as C: and changes to it
//   files      [{path: "DIR/NAME.EXT" on C:, host: file to copy in}]
//   watch      {width, height}: frames of this size are numbered from 0 (the
//              program's own picture); without it every frame is numbered
//   keys       [{frame: N, ms: T, code, pressed}]: sent T ms (default 0) after
//              watched frame N has arrived, or without a frame T ms after the
//              autoexec began (only changed frames arrive: a still picture
//              sends none, so a key after one waits by time). GLFW key codes:
//              Escape 256, Right 262, Left 263, Down 264, Up 265
//   keep       [{from, to}]: watched frames written out as PPM (both ends in)
//   frameDir   where kept frames, the last frame and read-back files go
//   sound      true: keep what the emulator plays (its sound card and AdLib)
//   settleMs   how long to go on after the end marker (the final picture)
//   timeoutMs  the whole run's limit once the autoexec began
//   retries    how many more times a run whose emulator dies is tried
//   failFirstAttempts  test hook: that many attempts die before the emulator
//              starts, as the emulator now and then does by itself
//   failWhileRunning  test hook: that many attempts (after those) die once
//              the autoexec began, with an exception as the emulator's
//   report     where the report goes
//
// The report: {ok, ended: "end"|"timeout"|"died", attempts, log[], stdout,
// frames[{ms, width, height, watched, file}], keys[{code, pressed, frame, ms}],
// last (the last frame's PPM), files[{path, file}], with `sound` the sound as
// {rate, file (32-bit float samples, mono), pushes[{ms, samples}]} and error
// when not ok}.
// The emulator itself dies now and then, mostly in its start-up (before the
// autoexec's start marker shows) and sometimes later, with an exception of
// the WebAssembly machine: such a run is tried again and the log says so. A
// batch that ends or runs out of time is the run's result.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");

const START_MARKER = "=== dosboxx autoexec begins ===";
const END_MARKER = "=== dosboxx autoexec ends ===";

// The package's folder; throws naming the package when it is not installed.
function emulatorsDir() {
    try {
        return path.dirname(require.resolve("emulators"));
    } catch (e) {
        throw new Error("the npm package emulators is missing (scripts/setup runs npm ci in " +
                        "tests/dosboxx)");
    }
}

function loadEmulators() {
    const dir = emulatorsDir();
    require("emulators");
    global.emulators.pathPrefix = path.join(dir, "/");
    return global.emulators;
}

// The whole dosbox.conf: the caller's sections, then an autoexec that mounts
// the run's folder, shows the start marker, runs the lines and the end marker.
function confText(desc) {
    const lines = ["@ECHO " + START_MARKER, "@MOUNT C . > NUL", "@C:"]
        .concat(desc.autoexec || [], ["@ECHO " + END_MARKER]);
    return desc.config.replace(/\s*$/, "\n") + "[autoexec]\n" + lines.join("\n") + "\n";
}

function ppm(width, height, rgb) {
    const head = Buffer.from(`P6\n${width} ${height}\n255\n`, "latin1");
    return Buffer.concat([head, Buffer.from(rgb.buffer, rgb.byteOffset, width * height * 3)]);
}

// Every file of the tree below `node`, the emulator's own .jsdos folder aside.
function filesOf(node, prefix, out) {
    for (const child of node.nodes || []) {
        const name = prefix ? prefix + "/" + child.name : child.name;
        if (child.nodes === null) {
            out.push(name);
        } else if (!(prefix === "" && child.name === ".jsdos")) {
            filesOf(child, name, out);
        }
    }
    return out;
}

// The report of the attempt running in this process, written however it ends.
let current = null;

function writeAttemptReport(desc) {
    fs.writeFileSync(desc.report + ".attempt", JSON.stringify(current));
}

// One attempt in this process; resolves to the report.
async function attempt(desc, n) {
    const emulators = loadEmulators();
    const report = {ok: false, ended: "died", stdout: "", frames: [], keys: [], files: [],
                    last: null, started: false};
    current = report;
    const init = [confText(desc)];
    for (const f of desc.files || []) {
        // A fresh array each: a small Buffer shares a pool the package would send whole.
        init.push({path: f.path, contents: new Uint8Array(fs.readFileSync(f.host))});
    }
    fs.mkdirSync(desc.frameDir, {recursive: true});
    const ci = await emulators.dosboxXNode(init);
    const t0 = Date.now();
    const keep = desc.keep || [];
    const byFrame = (desc.keys || []).filter((k) => k.frame !== undefined)
        .sort((a, b) => a.frame - b.frame);
    const byTime = (desc.keys || []).filter((k) => k.frame === undefined);
    let watched = 0;
    let lastRgb = null;
    const soundChunks = [];
    if (desc.sound) {
        report.sound = {rate: ci.soundFrequency(), file: path.join(desc.frameDir, "sound.f32"),
                        pushes: []};
        ci.events().onSoundPush((samples) => {
            soundChunks.push(new Float32Array(samples));
            report.sound.pushes.push({ms: Date.now() - t0, samples: samples.length});
        });
    }
    let stdoutTail = "";

    const send = (k) => {
        ci.sendKeyEvent(k.code, k.pressed);
        report.keys.push({code: k.code, pressed: k.pressed, frame: watched - 1, ms: Date.now() - t0});
    };
    const schedule = (k) => {
        if (k.ms) {
            setTimeout(() => send(k), k.ms);
        } else {
            send(k);
        }
    };

    return await new Promise((resolve) => {
        let timer = null;
        const finish = async (ended, error) => {
            if (report.finished) return;
            report.finished = true;
            clearTimeout(timer);
            report.ended = ended;
            if (error) report.error = error;
            try {
                if (report.sound) {
                    const all = Buffer.concat(soundChunks.map((c) => Buffer.from(c.buffer, c.byteOffset, c.byteLength)));
                    fs.writeFileSync(report.sound.file, all);
                }
                if (lastRgb) {
                    report.last = path.join(desc.frameDir, "last.ppm");
                    fs.writeFileSync(report.last, ppm(lastRgb.width, lastRgb.height, lastRgb.rgb));
                }
                const tree = await ci.fsTree();
                for (const name of filesOf(tree, "", [])) {
                    const file = path.join(desc.frameDir, "c", ...name.split("/"));
                    fs.mkdirSync(path.dirname(file), {recursive: true});
                    fs.writeFileSync(file, await ci.fsReadFile(name));
                    report.files.push({path: name, file});
                }
                report.ok = ended === "end";
            } catch (e) {
                report.ok = false;
                report.error = (report.error ? report.error + "; " : "") + "reading back: " + e;
            }
            try {
                await ci.exit();
            } catch (e) {
                // The run is over either way.
            }
            resolve(report);
        };

        ci.events().onStdout((text) => {
            report.stdout += text;
            stdoutTail = (stdoutTail + text).slice(-4096);
            const lines = stdoutTail.split(/\r?\n/);
            if (!report.started && lines.includes(START_MARKER)) {
                report.started = true;
                if (n <= (desc.failFirstAttempts || 0) + (desc.failWhileRunning || 0)) {
                    setTimeout(() => {
                        throw new Error("attempt " + n + " dies while running, as asked");
                    }, 0);
                }
                timer = setTimeout(() => finish("timeout"), desc.timeoutMs);
                for (const k of byTime) schedule(k);
            }
            if (report.started && lines.includes(END_MARKER)) {
                setTimeout(() => finish("end"), desc.settleMs || 0);
            }
        });
        ci.events().onFrame((rgb) => {
            if (!rgb) return;
            const width = ci.width(), height = ci.height();
            const frame = {ms: Date.now() - t0, width, height, watched: -1, file: null};
            lastRgb = {width, height, rgb: new Uint8Array(rgb.subarray(0, width * height * 3))};
            const isWatched = !desc.watch ||
                (desc.watch.width === width && desc.watch.height === height);
            if (isWatched) {
                frame.watched = watched;
                if (keep.some((r) => watched >= r.from && watched <= r.to)) {
                    frame.file = path.join(desc.frameDir, `frame${String(watched).padStart(5, "0")}.ppm`);
                    fs.writeFileSync(frame.file, ppm(width, height, lastRgb.rgb));
                }
                ++watched;
                while (byFrame.length && byFrame[0].frame < watched) schedule(byFrame.shift());
            }
            report.frames.push(frame);
        });
        ci.events().onMessage((type, ...args) => {
            if (type === "error") report.stdout += "\n[emulator error] " + args.join(" ") + "\n";
        });
        // A start that never reaches the autoexec counts as a death in start-up.
        setTimeout(() => {
            if (!report.started) finish("died", "the autoexec did not begin within 60 s");
        }, 60000);
    });
}

// The parent: runs attempts in child processes so that an emulator that dies
// takes only its own process with it, and retries its deaths.
function runWithRetries(descPath) {
    const desc = JSON.parse(fs.readFileSync(descPath, "utf8"));
    emulatorsDir();
    const log = [];
    let lastReport = null;
    const tries = 1 + (desc.retries === undefined ? 3 : desc.retries);
    for (let n = 1; n <= tries; ++n) {
        const reportPath = desc.report + ".attempt";
        fs.rmSync(reportPath, {force: true});
        fs.rmSync(desc.frameDir, {recursive: true, force: true});
        const child = childProcess.spawnSync(process.execPath,
                                             [__filename, "--attempt", descPath, String(n)], {
            encoding: "utf8",
            timeout: desc.timeoutMs + 90000,
            maxBuffer: 64 * 1024 * 1024,
        });
        let report = null;
        if (fs.existsSync(reportPath)) report = JSON.parse(fs.readFileSync(reportPath, "utf8"));
        if (report) lastReport = report;
        const why = report ? report.error || report.ended :
            (child.error ? String(child.error) : "exit status " + child.status + ", signal " + child.signal) +
            ": " + (child.stderr || "").trim().split("\n").slice(-3).join(" | ");
        if (report && report.started && report.ended !== "died") {
            report.attempts = n;
            report.log = log.concat(report.ok ? [] : ["attempt " + n + " failed: " + why]);
            delete report.started;
            delete report.finished;
            return report;
        }
        const when = report && report.started ? "the emulator died during the run" :
            "died during the emulator's start-up";
        log.push("attempt " + n + " " + when + " (" + why.split("\n")[0] + ")" +
                 (n < tries ? "; retrying" : ""));
    }
    // What the last attempt saw, for the failure's message.
    const seen = lastReport || {stdout: "", frames: [], keys: [], files: [], last: null};
    delete seen.started;
    delete seen.finished;
    return Object.assign(seen, {ok: false, ended: "died", attempts: tries, log,
                                error: "the emulator died " + tries + " times"});
}

async function main() {
    const args = process.argv.slice(2);
    if (args[0] === "--attempt") {
        const desc = JSON.parse(fs.readFileSync(args[1], "utf8"));
        if (Number(args[2]) <= (desc.failFirstAttempts || 0)) {
            process.stderr.write("attempt " + args[2] + " dies before the emulator starts, as asked\n");
            process.exit(70);
        }
        // The emulator may die from a callback of its own: keep what was seen.
        const died = (e) => {
            current = current || {started: false};
            Object.assign(current, {ok: false, ended: "died", error: String(e && e.stack || e)});
            writeAttemptReport(desc);
            process.exit(0);
        };
        process.on("uncaughtException", died);
        process.on("unhandledRejection", died);
        try {
            await attempt(desc, Number(args[2]));
        } catch (e) {
            died(e);
        }
        writeAttemptReport(desc);
        process.exit(0);
    }
    if (args.length !== 1) {
        process.stderr.write("usage: driver.js RUN.json\n");
        process.exit(2);
    }
    const descPath = args[0];
    let report;
    try {
        report = runWithRetries(descPath);
    } catch (e) {
        process.stderr.write("driver.js: " + descPath + ": " + e.message + "\n");
        process.exit(1);
    }
    fs.writeFileSync(JSON.parse(fs.readFileSync(descPath, "utf8")).report, JSON.stringify(report));
}

main();
