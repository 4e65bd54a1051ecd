// studio.js -- the studio page: runs pvbuild (WebAssembly, pvbuild.js) on the
// files chosen in its form, with a field of the form for each setting of the
// SettingsBlock's field table, shows the builder's messages, plays the built
// EXE (player.js) and offers it for download.
//
// The builder runs as its command line does: the chosen files go into its
// in-memory file system under their own names, the form becomes --set
// options, and whatever it prints is shown as text. Fonts are unpacked here
// when gzip-compressed (the WebAssembly builder has no zlib), the console
// fonts that art asks for by name too, from fonts/ beside the page. The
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

    const gunzip = async (bytes) => {
        const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    };
    const isGzip = (bytes) => bytes.length >= 2 && bytes[0] === 0x1F && bytes[1] === 0x8B;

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
        setBuilderState("failed", "The builder could not be loaded: " + (error && error.message || error));
        return;
    }

    // The console fonts, where the builder looks for them, unpacked.
    const consoleFonts = JSON.parse(builder.UTF8ToString(builder._pvStudioConsoleFonts()));
    builder.FS.mkdirTree(consoleFonts.folder);
    await Promise.all(consoleFonts.files.map(async (name) => {
        const response = await fetch("fonts/" + name);
        if (!response.ok) return;  // as a font missing from the folder: the builder says so
        const bytes = new Uint8Array(await response.arrayBuffer());
        builder.FS.writeFile(consoleFonts.folder + "/" + name, isGzip(bytes) ? await gunzip(bytes) : bytes);
    }));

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
            let bytes = new Uint8Array(await file.arrayBuffer());
            if (role === "font" && isGzip(bytes)) {
                try {
                    bytes = await gunzip(bytes);
                } catch (error) {
                    showResult(1, [], ["pvbuild: " + file.name + ": broken gzip data"]);
                    return;
                }
            }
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
