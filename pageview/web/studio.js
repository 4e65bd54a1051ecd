// SPDX-License-Identifier: GPL-2.0-or-later
// studio.js -- the studio page: runs pvbuild (WebAssembly, pvbuild.js) on the
// files chosen in its form, with a field of the form for each setting of the
// SettingsBlock's field table, shows the builder's messages, plays the built
// EXE (player.js) and offers it for download.
//
// The builder runs as its command line does: the chosen files go into its
// in-memory file system under their own names, the form becomes --set
// options, and whatever it prints is shown as text; the console fonts that
// art asks for by name are built into it. The WebAssembly builder has no
// zlib: a gzip font is unpacked here with the browser's gzip before the
// build, for the builder to ask for by its packed bytes (Module.unpacked,
// see gunzip_browser.cpp). The
// .builder-state line's data-state says "loading", "ready", "building",
// "built" or "refused".
"use strict";

(async function () {
    const form = document.querySelector("form.inputs");
    const builderState = form.querySelector(".builder-state");
    const notes = form.querySelector(".notes");
    const layout = form.querySelector(".layout");
    const download = form.querySelector("a.download");
    const playerRoot = document.querySelector(".player");
    const INPUT_DIR = "/input";
    const OUTPUT = "PAGEVIEW.EXE";
    // The builder's options for the form's files, the art last.
    const FILE_OPTIONS = [["font", "--font"], ["palette", "--palette"], ["music", "--music"],
                          ["page", null]];

    const setBuilderState = (state, text) => {
        builderState.dataset.state = state;
        builderState.textContent = text;
    };

    const isGzip = (bytes) => bytes.length >= 2 && bytes[0] === 0x1F && bytes[1] === 0x8B;

    // The outcomes gunzip_browser.cpp takes.
    const UNPACKED_DONE = 0, UNPACKED_ENDS_EARLY = 1, UNPACKED_BROKEN = 2;
    // The first gzip member's data, at most `limit` bytes of it, and whether
    // it was whole, ended early or was broken. Data after the first member is
    // left alone, as zlib leaves it; Chromium says so as "Junk found after
    // end of compressed data", once all of the member is out.
    const unpack = async (packed, limit) => {
        const stream = new DecompressionStream("gzip");
        const writer = stream.writable.getWriter();
        const reader = stream.readable.getReader();
        const chunks = [];
        let size = 0;
        const reading = (async () => {
            try {
                for (;;) {
                    const {done, value} = await reader.read();
                    if (done) return;
                    chunks.push(value);
                    size += value.length;
                    if (size >= limit) {
                        await reader.cancel();
                        return;
                    }
                }
            } catch (error) {
                // The writer's side says why.
            }
        })();
        // Broken data stops the writing; data that ends early, the closing.
        let outcome = UNPACKED_DONE, closing = false;
        try {
            await writer.write(packed);
            closing = true;
            await writer.close();
        } catch (error) {
            if (size < limit && !/Junk found after end/.test(error && error.message)) {
                outcome = closing ? UNPACKED_ENDS_EARLY : UNPACKED_BROKEN;
            }
        }
        await reading;
        const bytes = new Uint8Array(Math.min(size, limit));
        let at = 0;
        for (const c of chunks) {
            const part = c.subarray(0, bytes.length - at);
            bytes.set(part, at);
            at += part.length;
        }
        return {outcome, bytes};
    };

    // What was unpacked, by the packed bytes.
    const unpacked = new Map();
    const keyOf = (bytes) => {
        let h = 2166136261;
        for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 16777619);
        return bytes.length + ":" + (h >>> 0);
    };
    const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
    const findUnpacked = (packed) => {
        const found = (unpacked.get(keyOf(packed)) || []).find((e) => sameBytes(e.packed, packed));
        return found ? found.result : null;
    };
    const prepareUnpacked = async (packed) => {
        if (findUnpacked(packed)) return;
        const result = await unpack(packed, unpackLimit);
        const key = keyOf(packed);
        unpacked.set(key, (unpacked.get(key) || []).concat([{packed: packed.slice(), result}]));
    };

    // Removes a folder of the builder's file system with everything in it.
    const removeTree = (FS, path) => {
        for (const name of FS.readdir(path)) {
            if (name === "." || name === "..") continue;
            const child = path + "/" + name;
            if (FS.isDir(FS.stat(child).mode)) {
                removeTree(FS, child);
            } else {
                FS.unlink(child);
            }
        }
        FS.rmdir(path);
    };

    let printed = [], messages = [];
    let builder;
    try {
        builder = await createPvbuild({print: (line) => printed.push(line),
                                       printErr: (line) => messages.push(line)});
    } catch (error) {
        setBuilderState("failed", location.protocol === "file:"
            ? "Browsers run the studio only from a web server: scripts/studio serves it."
            : "The builder could not be loaded: " + (error && error.message || error));
        return;
    }

    builder.unpacked = findUnpacked;
    const unpackLimit = builder._pvStudioUnpackLimit();

    // A field for each setting: its name, what it holds now, and its bit or
    // entry names; what is typed goes to the builder as FIELD=VALUE.
    const fieldsBox = form.querySelector(".settings .fields");
    const fieldInputs = [];
    for (const field of JSON.parse(builder.UTF8ToString(builder._pvStudioSettingsFields()))) {
        const label = document.createElement("label");
        const name = document.createElement("span");
        name.className = "field-name";
        name.textContent = field.name;
        const input = document.createElement("input");
        input.type = "text";
        input.name = "set-" + field.name;
        input.dataset.field = field.name;
        input.placeholder = field.values.join(",");
        const hints = [];
        if (field.entries.length) hints.push(field.entries.join(", "));
        if (field.bits.length) hints.push(field.bits.join(" "));
        if (field.values.length > 1 && !field.entries.length) hints.push(field.values.length + " numbers");
        label.append(name, " ", input);
        if (hints.length) {
            const hint = document.createElement("small");
            hint.textContent = " " + hints.join("; ");
            label.append(hint);
        }
        fieldsBox.append(label);
        fieldInputs.push(input);
    }

    // Each chosen file under its own name; a name taken already goes into a
    // folder named after its use. A name that looks like an option is given
    // as ./NAME, as one would type it.
    const argumentFor = (path) => (path.startsWith("-") ? "./" + path : path);

    let run = null;
    const play = async (exe) => {
        if (run) await run.stop();
        run = PageviewPlayer.play(playerRoot, exe);
    };

    const build = async () => {
        const page = form.elements.page.files[0];
        if (!page) return;
        setBuilderState("building", "Building\u2026");
        const args = ["-v"];
        for (const input of fieldInputs) {
            const value = input.value.trim();
            if (value !== "") args.push("--set", input.dataset.field + "=" + value);
        }
        const files = [];
        const taken = new Set([OUTPUT]);
        for (const [role, option] of FILE_OPTIONS) {
            const file = form.elements[role].files[0];
            if (!file) continue;
            const bytes = new Uint8Array(await file.arrayBuffer());
            if (role === "font" && isGzip(bytes)) await prepareUnpacked(bytes);
            const path = taken.has(file.name) ? role + "/" + file.name : file.name;
            taken.add(path);
            files.push({path, bytes});
            if (option) args.push(option);
            args.push(argumentFor(path));
        }
        args.push("-o", OUTPUT);

        const FS = builder.FS;
        FS.chdir("/");
        if (FS.analyzePath(INPUT_DIR).exists) removeTree(FS, INPUT_DIR);
        FS.mkdir(INPUT_DIR);
        FS.chdir(INPUT_DIR);
        for (const f of files) {
            if (f.path.includes("/")) FS.mkdirTree(f.path.slice(0, f.path.lastIndexOf("/")));
            FS.writeFile(f.path, f.bytes);
        }
        printed = [];
        messages = [];
        let status;
        try {
            status = builder.callMain(args);
        } catch (error) {
            // callMain throws the exit status when the program calls exit().
            status = typeof error === "number" ? error : (error && error.status !== undefined ? error.status : 1);
            if (typeof error !== "number" && error && error.status === undefined) {
                messages.push("pvbuild: " + (error.message || error));
            }
        }
        const exe = status === 0 ? FS.readFile(OUTPUT) : null;
        showResult(status, printed, messages);
        if (exe) {
            if (download.href) URL.revokeObjectURL(download.href);
            download.href = URL.createObjectURL(new Blob([exe], {type: "application/x-msdos-program"}));
            download.download = OUTPUT;
            download.hidden = false;
            await play(exe);
        }
    };

    const showResult = (status, out, err) => {
        notes.replaceChildren(...err.map((line) => {
            const item = document.createElement("li");
            item.textContent = line;
            if (/^pvbuild: warning: /.test(line)) item.className = "warning";
            return item;
        }));
        layout.textContent = out.join("\n");
        if (status === 0) {
            setBuilderState("built", "Built " + OUTPUT + ".");
        } else {
            setBuilderState("refused", "The builder refused the build (exit status " + status + ").");
            download.hidden = true;
            download.removeAttribute("href");
            if (run) run.stop();
        }
    };

    // One build at a time; a change during a build asks for one more after it.
    let building = null, again = false;
    const rebuild = async () => {
        if (building) {
            again = true;
            return;
        }
        do {
            again = false;
            building = build();
            try {
                await building;
            } catch (error) {
                setBuilderState("refused", "The build failed: " + (error && error.message || error));
            }
        } while (again);
        building = null;
    };
    form.addEventListener("change", rebuild);
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        rebuild();
    });
    setBuilderState("ready", "Choose a page of art to build.");
    if (form.elements.page.files.length) rebuild();
})();
