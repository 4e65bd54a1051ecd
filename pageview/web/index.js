// SPDX-License-Identifier: GPL-2.0-or-later
// index.js -- the web folder's page: loads PAGEVIEW.EXE from beside it and
// plays it (player.js).
"use strict";

(async function () {
    const root = document.querySelector(".player");
    let exe;
    try {
        const response = await fetch("PAGEVIEW.EXE");
        if (!response.ok) throw new Error(response.status + " " + response.statusText);
        exe = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
        root.dataset.state = "failed";
        root.querySelector(".status").textContent = location.protocol === "file:"
            ? "Browsers run this page only from a web server: serve its folder (python3 -m " +
              "http.server in it, say) and open it from there."
            : "PAGEVIEW.EXE could not be loaded: " + error.message;
        return;
    }
    PageviewPlayer.play(root, exe);
})();
