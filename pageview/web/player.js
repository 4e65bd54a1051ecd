// SPDX-License-Identifier: GPL-2.0-or-later
// player.js -- runs a built viewer on DOSBox-X (npm's emulators, WebAssembly)
// in a page: its frames on a canvas pixel for pixel, scaled by CSS at whole
// numbers only; the arrow keys and Escape; the AdLib card through WebAudio.
//
//   const run = PageviewPlayer.play(rootElement, exeBytes);   // rootElement: a .player
//   await run.ended;  run.stop();
//
// The root holds a .stage with a canvas.screen, a .status line and a .sound
// note; its data-state says "loading", "running", "ended" or "failed". The
// emulator's own start-up and the DOS prompt are never drawn: frames are shown
// from the batch line before the viewer to the one after it, so the page ends
// on the viewer's own sign-off. Everything it loads comes from emulators/
// beside the page.
"use strict";

(function () {
    // DOSBox-X's key codes (GLFW's) for the keys the viewer reads; a keypad
    // arrow arrives with the same `key` as the cursor block's.
    const KEY_CODES = {ArrowUp: 265, ArrowDown: 264, ArrowLeft: 263, ArrowRight: 262, Escape: 256};
    // Printed to NUL around the viewer: the console text still carries them,
    // the screen does not.
    const BEGIN_MARKER = "=== pageview begins ===";
    const END_MARKER = "=== pageview ends ===";
    // The width of DOS's text screen in 9-dot cells.
    const DOS_SCREEN_WIDTH = 720;
    // After the end marker the sign-off may still be on its way as a frame.
    const SETTLE_MS = 400;
    // Starts of the emulator tried, and how long one may take to reach the
    // batch (it takes about 1.5 s).
    const START_ATTEMPTS = 5;
    const STARTUP_LIMIT_MS = 30000;
    // Sound is scheduled this far ahead; a queue grown past the limit (the tab
    // was in the background) starts again from now.
    const SOUND_LEAD_S = 0.05;
    const SOUND_MAX_QUEUE_S = 0.5;

    // An 80286 with a VGA, and a batch that shows nothing of itself. PAUSE
    // holds the screen on the sign-off until the page ends the emulator.
    const CONFIG = [
        "[dosbox]", "machine=vgaonly", "memsize=16", "startbanner=false",
        "[cpu]", "cputype=286", "cycles=auto",
        "[render]", "frameskip=0",
        "[autoexec]",
        "@ECHO OFF", "MOUNT C . > NUL", "C:", "CLS",
        "ECHO " + BEGIN_MARKER + " > NUL",
        "PAGEVIEW",
        "ECHO " + END_MARKER + " > NUL",
        "PAUSE > NUL",
        ""].join("\n");

    // The largest whole number of device pixels per picture pixel that fits.
    function fitScreen(canvas, stage) {
        const ratio = window.devicePixelRatio || 1;
        const scale = Math.max(1, Math.floor(Math.min(stage.clientWidth * ratio / canvas.width,
                                                      stage.clientHeight * ratio / canvas.height)));
        canvas.style.width = (canvas.width * scale / ratio) + "px";
        canvas.style.height = (canvas.height * scale / ratio) + "px";
    }

    function play(root, exe) {
        const stage = root.querySelector(".stage");
        const canvas = root.querySelector(".screen");
        const status = root.querySelector(".status");
        const soundNote = root.querySelector(".sound");
        const context = canvas.getContext("2d");
        let ci = null;
        let state = "";
        let picture = null;     // ImageData of the current frame size
        let consoleText = "";   // the tail of the emulator's console text
        let audio = null, soundAt = 0;
        let finish;
        const ended = new Promise((resolve) => { finish = resolve; });

        const setState = (s, text) => {
            state = s;
            root.dataset.state = s;
            status.textContent = text;
        };
        const clear = () => {
            context.fillStyle = "#000";
            context.fillRect(0, 0, canvas.width, canvas.height);
        };

        const drawFrame = (rgb) => {
            const width = ci.width(), height = ci.height();
            // The viewer's picture begins with its 8-dot cells: until then the
            // frames are DOS's own 720-dot screen, cursor and all.
            if (state === "starting" && width !== DOS_SCREEN_WIDTH) setState("running", "");
            if (state !== "running" && state !== "settling") return;
            if (canvas.width !== width || canvas.height !== height || !picture) {
                canvas.width = width;
                canvas.height = height;
                picture = context.createImageData(width, height);
                fitScreen(canvas, stage);
            }
            const out = picture.data;
            for (let i = 0, o = 0; o < out.length; i += 3, o += 4) {
                out[o] = rgb[i];
                out[o + 1] = rgb[i + 1];
                out[o + 2] = rgb[i + 2];
                out[o + 3] = 255;
            }
            context.putImageData(picture, 0, 0);
        };

        const end = async () => {
            setState("ended", "The viewer has ended.");
            await stop();
        };

        const readConsole = (text) => {
            consoleText = (consoleText + text).slice(-4096);
            if (state === "loading" && consoleText.includes(BEGIN_MARKER + "\r\n")) {
                consoleText = "";
                state = "starting";
            } else if ((state === "starting" || state === "running") &&
                       consoleText.includes(END_MARKER + "\r\n")) {
                state = "settling";
                setTimeout(end, SETTLE_MS);
            }
        };

        // Browsers let sound start only from a click or a key.
        const startSound = () => {
            if (audio || !ci || state === "ended" || state === "failed") return;
            audio = new AudioContext({sampleRate: ci.soundFrequency()});
            audio.resume();
            soundNote.textContent = "Sound is on.";
        };
        const playSound = (samples) => {
            if (!audio || audio.state !== "running") return;
            const buffer = audio.createBuffer(1, samples.length, audio.sampleRate);
            buffer.copyToChannel(samples, 0);
            const source = audio.createBufferSource();
            source.buffer = buffer;
            source.connect(audio.destination);
            const now = audio.currentTime;
            if (soundAt < now || soundAt > now + SOUND_MAX_QUEUE_S) soundAt = now + SOUND_LEAD_S;
            source.start(soundAt);
            soundAt += buffer.duration;
        };

        const onKey = (event) => {
            const code = KEY_CODES[event.key];
            // Keys typed into a form on the page stay there.
            if (code === undefined || event.target.closest?.("input, textarea, select")) return;
            event.preventDefault();
            startSound();
            if (state === "running" && !event.repeat) ci.sendKeyEvent(code, event.type === "keydown");
        };
        const onPointer = () => startSound();
        const onResize = () => fitScreen(canvas, stage);
        window.addEventListener("keydown", onKey);
        window.addEventListener("keyup", onKey);
        window.addEventListener("pointerdown", onPointer);
        window.addEventListener("resize", onResize);

        let stopped = false;
        const stop = async () => {
            if (stopped) return;
            stopped = true;
            window.removeEventListener("keydown", onKey);
            window.removeEventListener("keyup", onKey);
            window.removeEventListener("pointerdown", onPointer);
            window.removeEventListener("resize", onResize);
            if (state !== "ended" && state !== "failed") setState("ended", "The viewer was stopped.");
            if (audio) audio.close();
            if (ci) {
                try {
                    await ci.exit();
                } catch (e) {
                    // It is over either way.
                }
            }
            finish(state);
        };

        clear();
        fitScreen(canvas, stage);
        // DOSBox-X in WebAssembly now and then dies in its own start-up: an
        // attempt that reports an error, whose worker fails (an error the
        // page sees as its own), or that has not reached the batch in
        // STARTUP_LIMIT_MS, is ended and the emulator started afresh.
        let attempt = 0, watchdog = null, retryNow = null;
        const onPageError = (event) => {
            if (retryNow) retryNow(event.message || "an error");
        };
        window.addEventListener("error", onPageError);
        const start = () => {
            ++attempt;
            const mine = attempt;
            const current = () => mine === attempt && !stopped;
            const retry = (why) => {
                if (!current() || state !== "loading") return;
                clearTimeout(watchdog);
                if (ci) ci.exit().catch(() => {});
                ci = null;
                consoleText = "";
                if (attempt >= START_ATTEMPTS) {
                    setState("failed", "The emulator could not start: " + why);
                    stop();
                    return;
                }
                setState("loading", "Starting the emulator again (it stopped in its start-up)\u2026");
                start();
            };
            retryNow = retry;
            watchdog = setTimeout(() => retry("it did not start within " + STARTUP_LIMIT_MS / 1000 + " s"),
                                  STARTUP_LIMIT_MS);
            // A copy each time: the emulator takes the bytes' buffer over to its worker.
            const contents = exe.slice();
            emulators.dosboxXWorker([CONFIG, {path: "PAGEVIEW.EXE", contents}]).then((started) => {
                if (!current()) {
                    started.exit().catch(() => {});
                    return;
                }
                ci = started;
                const events = ci.events();
                events.onStdout((text) => {
                    readConsole(text);
                    if (state !== "loading") clearTimeout(watchdog);
                });
                events.onFrame((rgb) => { if (rgb) drawFrame(rgb); });
                events.onSoundPush(playSound);
                events.onMessage((type, ...args) => {
                    if (type !== "error" || !current()) return;
                    if (state === "loading") {
                        retry(args.join(" "));
                    } else if (state === "starting" || state === "running") {
                        setState("failed", "The emulator stopped: " + args.join(" "));
                        stop();
                    }
                });
            }, (error) => retry(error && error.message || String(error)));
        };
        setState("loading", "Starting the emulator\u2026");
        emulators.pathPrefix = "emulators/";
        start();
        ended.then(() => {
            clearTimeout(watchdog);
            window.removeEventListener("error", onPageError);
        });
        return {ended, stop};
    }

    window.PageviewPlayer = {play};
})();
