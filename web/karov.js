// The board's web terminal: an 80 by 25 terminal that calls a node over a
// WebSocket. What the node sends is UTF-8 text with ANSI colour and cursor
// codes; what the caller types goes back as the bytes the terminal gives
// (CR for Enter, escape sequences for the cursor keys). The terminal's font
// shrinks until the whole screen fits the window, so a phone shows all 80
// columns and 25 rows, smaller.
"use strict";

(function () {
  const kColumns = 80;
  const kRows = 25;
  const kFont = '"DejaVu Mono", monospace';
  const kFontSize = 16;
  // Smaller than this the letters are no longer letters; the page scrolls.
  const kSmallestFontSize = 4;
  const kFontStep = 0.5;

  const status = document.getElementById("status");
  const again = document.getElementById("again");
  const encoder = new TextEncoder();
  let socket = null;

  // The colours of a colour PC screen.
  const theme = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
    brightYellow: "#ffff55", brightBlue: "#5555ff", brightMagenta: "#ff55ff",
    brightCyan: "#55ffff", brightWhite: "#ffffff",
  };

  function setStatus(text) {
    status.textContent = text;
  }

  // Where the node is: the same host and port as the page.
  function nodeUrl() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    return scheme + "//" + location.host + "/node";
  }

  function call(term) {
    again.hidden = true;
    setStatus("Calling the board\u2026");
    socket = new WebSocket(nodeUrl(), "karov");
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      setStatus("Connected.");
      term.focus();
    };
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
      else term.write(event.data);
    };
    socket.onclose = () => {
      socket = null;
      setStatus("The board hung up.");
      again.hidden = false;
    };
  }

  // The room the terminal's cells have: the window less the page's margins,
  // the terminal's frame and the status lines below it.
  function roomForCells(term) {
    const cells = term.element.querySelector(".xterm-screen").getBoundingClientRect();
    const frame = document.getElementById("terminal").getBoundingClientRect();
    const page = getComputedStyle(document.querySelector("main"));
    const below = document.getElementById("status").getBoundingClientRect().height +
      parseFloat(getComputedStyle(status).marginTop);
    return {
      width: document.documentElement.clientWidth - parseFloat(page.paddingLeft) -
        parseFloat(page.paddingRight) - (frame.width - cells.width),
      height: window.innerHeight - parseFloat(page.paddingTop) -
        parseFloat(page.paddingBottom) - (frame.height - cells.height) - below,
    };
  }

  function cellsSize(term) {
    return term.element.querySelector(".xterm-screen").getBoundingClientRect();
  }

  // Sets the largest font size, up to the full one, at which the screen fits.
  function fitToWindow(term) {
    const room = roomForCells(term);
    const now = cellsSize(term);
    const size = term.options.fontSize;
    let wanted = Math.min(kFontSize, size * room.width / now.width, size * room.height / now.height);
    wanted = Math.max(kSmallestFontSize, Math.floor(wanted / kFontStep) * kFontStep);
    if (wanted !== size) term.options.fontSize = wanted;
    // Cells are whole device pixels: a step down where rounding overshot.
    while (term.options.fontSize > kSmallestFontSize &&
           (cellsSize(term).width > room.width || cellsSize(term).height > room.height)) {
      term.options.fontSize -= kFontStep;
    }
  }

  async function start() {
    // The terminal measures its cells once: the font must be there first.
    try {
      await document.fonts.load(kFontSize + 'px "DejaVu Mono"');
      await document.fonts.load("bold " + kFontSize + 'px "DejaVu Mono"');
    } catch (e) {
      // A missing font leaves the browser's monospace: still playable.
    }
    const term = new Terminal({
      cols: kColumns,
      rows: kRows,
      fontFamily: kFont,
      fontSize: kFontSize,
      theme: theme,
      scrollback: 0,
      cursorBlink: true,
      drawBoldTextInBrightColors: true,
    });
    term.open(document.getElementById("terminal"));
    fitToWindow(term);
    let refit = 0;
    window.addEventListener("resize", () => {
      cancelAnimationFrame(refit);
      refit = requestAnimationFrame(() => fitToWindow(term));
    });
    term.onData((data) => {
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
    });
    document.getElementById("redial").addEventListener("click", () => {
      term.reset();
      call(term);
    });
    window.karov = { term: term };
    call(term);
  }

  start();
})();
