// The page: opens an image, shows what `kelpix --check` finds in it, edits it with the same
// commands the command line runs, and hands the results back as downloads.
//
// Every change to the image is one command of the command line, run by the engine (the run
// driver compiled to WebAssembly, web/entry.cpp) on a folder of its in-memory file system laid
// out as the user's folder would stand before that command: the image under its own name, the
// step's input under its own, and the `bios.rom` the earlier steps left. What the page holds is
// the state between commands: the image's bytes and `bios.rom`'s, for every step since the image
// was opened, so that undo is going back to an earlier state and nothing else. After a command
// the page reads back the image and `bios.rom`, runs `--check --json` and `--extract` on the new
// image and draws what they say: the table, the bars of the module area, the logo and the list
// of decoded modules. The console pane shows each command as it would be typed and what it
// printed, both streams in the order they were written, as a terminal shows them.
//
// A second image, for a comparison, is laid out beside the image (or, when it has the image's
// name, in a folder of its own, as two files of one name stand on a disk) and compared by
// `kelpix --diff`: its text goes to the console, its `--json` twin fills the comparison's tables
// and marks the bars. A comparison belongs to the image as it stood when it was made; after a
// step it is shown as made before, until it is made again.
"use strict";

(function () {
  const LOGO_SEGMENT = 0x4000;
  const $ = (id) => document.getElementById(id);

  let engine = new KelpixEngine();

  // ---------------------------------------------------------------------------------------
  // The page's state: the image as opened and every step since, each with the image and
  // bios.rom it left.

  const state = {
    name: null,        // the image's file name, as opened: the command line's IMAGE
    steps: [],         // {words, image, biosRom}: [0] is the image as opened
    check: null,       // what --check --json says of the current image, or null
    checkText: "",     // what --check prints
    extracted: {},     // file name => bytes, as --extract wrote them
    index: null,       // modules.json of that extraction
    stepFile: null,    // {name, bytes} chosen for the next step
    tried: null,       // {words, inputs, step}: the last step tried first that would succeed, on
                       // the step `step` of `steps`, and its words without --dry-run
    other: null,       // {name, bytes, folder} the image to compare with; folder holds it when
                       // it has the image's name
    otherFirst: true,  // the other image is IMAGE1 of --diff, the image here IMAGE2
    comparison: null,  // {image, otherFirst, result, report}: the last --diff, of the image
                       // bytes `image`; report is its --json, or null when it printed none
  };

  const current = () => state.steps[state.steps.length - 1];

  // The image word of a command: a name that begins with "-" follows "--", as on the command line.
  const imageWords = () => (state.name.startsWith("-") ? ["--", state.name] : [state.name]);

  // The files of the run folder before a command on the current image.
  function folderFiles(extra) {
    const files = { [state.name]: current().image };
    if (current().biosRom) files["bios.rom"] = current().biosRom;
    return Object.assign(files, extra || {});
  }

  // ---------------------------------------------------------------------------------------
  // Opening an image.

  async function openImage(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    state.name = file.name;
    state.steps = [{ words: null, image: bytes, biosRom: null }];
    state.tried = null;
    state.other = null;
    state.comparison = null;
    $("save-name").value = file.name;
    say({ note: `opened ${file.name} (${bytes.length} bytes)` });
    inspect();
  }

  // Runs --check and --extract on the current image and draws what they found.
  function inspect() {
    const started = performance.now();
    engine.layOut(folderFiles());
    const json = engine.run(["--check", state.name, "--json"]);
    let check = null;
    try {
      check = json.output ? JSON.parse(json.output) : null;
    } catch (e) {
      check = null;
    }
    state.check = check;
    state.checkText = engine.run(["--check", state.name]).transcript;
    if (!check) say({ note: "the image cannot be read:", text: json.errors || json.transcript });
    engine.run(["--extract", state.name]);
    const folder = state.name + ".modules";
    state.extracted = {};
    for (const name of engine.names(folder)) state.extracted[name] = engine.read(folder + "/" + name);
    state.index = null;
    if (state.extracted["modules.json"]) {
      try {
        state.index = JSON.parse(engine.decoder.decode(state.extracted["modules.json"]));
      } catch (e) {
        state.index = null;
      }
    }
    drawAll();
    // For the browser test: how long the last look at the image took, and how many there were.
    document.body.dataset.inspected = String(performance.now() - started);
    document.body.dataset.inspections = String(Number(document.body.dataset.inspections || 0) + 1);
  }

  // ---------------------------------------------------------------------------------------
  // Steps.

  // A file name as a word of the command line: one the command line would read as a keyword or
  // as "release" is named through the current folder, as a user would have to name it.
  function fileWord(name) {
    const lower = name.toLowerCase();
    const keyword = lower === "release" || engine.catalogue.some((e) => e.keyword === lower) || lower === "/d";
    return keyword ? "./" + name : name;
  }

  function chosenEntry() {
    return engine.catalogue.find((e) => e.keyword === $("keyword").value);
  }

  // The words of a step after the image: the keyword, the address of /other, and a file or release.
  function stepWords(release) {
    const entry = chosenEntry();
    const words = [entry.keyword];
    if (entry.keyword === "/other") words.push($("address").value);
    if (release) {
      words.push("release");
    } else if (state.stepFile) {
      words.push(fileWord(state.stepFile.name));
    }
    return words;
  }

  // The options before the image that the page offers, in the order --help lists them.
  function leadingWords() {
    return [
      ...($("fix-rom-checksum").checked ? ["--fix-rom-checksum"] : []),
      ...($("best").checked ? ["--best"] : []),
      ...($("dry-run").checked ? ["--dry-run"] : []),
    ];
  }

  // Runs a command that may change the image, with `inputs` in the folder beside it, and keeps
  // what it left as the next step when the image or bios.rom changed. A dry run (`dry`, its
  // words holding --dry-run) keeps nothing: it shows what the step would do, and one that would
  // succeed can then be done as it was tried.
  function runStep(words, inputs, dry) {
    const clash = Object.keys(inputs).find((n) => n === state.name || n === "bios.rom");
    if (clash) {
      say({ note: `a file named ${clash} cannot stand beside the image ${state.name} and this run's bios.rom in one folder: rename it first; nothing was run` });
      return;
    }
    let result;
    try {
      const started = performance.now();
      engine.layOut(folderFiles(inputs));
      result = engine.run(words);
      document.body.dataset.lastRun = String(performance.now() - started);
    } catch (error) {
      restart(error);
      return;
    }
    say({ result });
    const image = engine.read(state.name);
    const biosRom = engine.read("bios.rom");
    const before = current();
    if (!image) {
      say({ note: "the run left no image; the page keeps the one it had" });
      return;
    }
    const unchanged = sameBytes(image, before.image) && sameBytes(biosRom, before.biosRom);
    if (dry) {
      if (!unchanged) say({ note: "the dry run changed a file, which it never should; the page keeps the image as it was" });
      const option = words.indexOf("--dry-run");
      state.tried = result.status === 0 && unchanged
        ? { words: [...words.slice(0, option), ...words.slice(option + 1)], inputs, step: before } : null;
      drawTried();
      return;
    }
    state.tried = null;
    drawTried();
    if (unchanged) return;
    state.steps.push({ words, image, biosRom });
    inspect();
  }

  // The engine failed as a whole (a fault of its own, never a bad file): a new one takes its
  // place, and the page's state, which never lived in it, is as it was before the step.
  async function restart(error) {
    say({ note: `the engine failed (${error}); the step is not done, and a new engine is started` });
    engine = new KelpixEngine();
    await engine.start(createKelpixEngine);
    if (state.name) inspect();
  }

  function addStep() {
    const entry = chosenEntry();
    if (!state.stepFile && entry.keyword === "/vga") {
      say({ note: "choose the file to add first (/vga with nothing after it adds nothing)" });
    }
    const inputs = state.stepFile ? { [state.stepFile.name]: state.stepFile.bytes } : {};
    runStep([...leadingWords(), ...imageWords(), ...stepWords(false)], inputs, $("dry-run").checked);
  }

  function releaseStep() {
    runStep([...leadingWords(), ...imageWords(), ...stepWords(true)], {}, $("dry-run").checked);
  }

  function repackStep() {
    runStep([...leadingWords(), "--repack", ...imageWords()], {}, $("dry-run").checked);
  }

  // The step tried last, done as it was tried, while the image is the one it was tried on.
  function doTried() {
    const tried = state.tried;
    if (tried && tried.step === current()) runStep(tried.words, tried.inputs, false);
  }

  function drawTried() {
    const ready = state.tried !== null && state.tried.step === current();
    $("do-tried").hidden = !ready;
    $("do-tried").textContent = ready ? `Do it: kelpix ${shellWords(state.tried.words)}` : "";
  }

  function undo(all) {
    if (state.steps.length < 2) return;
    const undone = all ? state.steps.splice(1) : [state.steps.pop()];
    say({ note: all ? `back to ${state.name} as opened (${undone.length} steps undone)` : `undone: kelpix ${shellWords(undone[0].words)}` });
    inspect();
  }

  // ---------------------------------------------------------------------------------------
  // Comparing with a second image.

  // The other image's name in the run folder: its own beside the image, or in its folder when
  // the two have one name.
  const otherPath = (other) => (other.name === state.name ? `${other.folder}/${other.name}` : other.name);

  // The words of the comparison: IMAGE1 and IMAGE2 in the order chosen, after "--" when a name
  // begins with "-" (the command line would read it as an option).
  function comparisonWords(json) {
    const here = state.name;
    const there = otherPath(state.other);
    const images = state.otherFirst ? [there, here] : [here, there];
    const end = images.some((n) => n.startsWith("-"));
    if (json) return end ? ["--diff", "--json", "--", ...images] : ["--diff", ...images, "--json"];
    return end ? ["--diff", "--", ...images] : ["--diff", ...images];
  }

  async function compareWithFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    compareWith({ name: file.name, bytes, folder: "other" });
  }

  function compareWith(other) {
    state.other = other;
    state.otherFirst = true;
    compare();
  }

  // Runs `kelpix --diff` of the other image and the image as it stands (its text for the
  // console, its --json for the tables) and draws what it found.
  function compare() {
    if (!state.other || !state.name) return;
    let result;
    let json;
    try {
      engine.layOut({ [state.name]: current().image, [otherPath(state.other)]: state.other.bytes });
      result = engine.run(comparisonWords(false));
      json = engine.run(comparisonWords(true));
    } catch (error) {
      restart(error);
      return;
    }
    say({ result });
    let report = null;
    try {
      report = json.output ? JSON.parse(json.output) : null;
    } catch (e) {
      report = null;
    }
    state.comparison = { image: current().image, otherFirst: state.otherFirst, result, report };
    drawAll();
    document.body.dataset.comparisons = String(Number(document.body.dataset.comparisons || 0) + 1);
  }

  // Whether the comparison is of the image as it stands.
  const comparisonIsCurrent = () => state.comparison !== null && sameBytes(state.comparison.image, current().image);

  // ---------------------------------------------------------------------------------------
  // Drawing.

  function drawAll() {
    $("image-summary").hidden = false;
    const check = state.check;
    const show = check !== null;
    for (const id of ["area", "modules", "edit", "downloads"]) $(id).hidden = !show && id !== "edit";
    $("edit").hidden = !state.name;
    $("downloads").hidden = !state.name;
    $("compare-target").hidden = !state.name;
    $("image-summary").textContent = summaryText();
    if (show) {
      drawBars(check);
      drawTable(check);
    }
    drawComparison();
    $("check-text").textContent = state.checkText;
    drawLogo();
    drawDownloads();
    drawTried();
    $("undo").disabled = state.steps.length < 2;
    $("undo-all").disabled = state.steps.length < 2;
    document.body.dataset.steps = String(state.steps.length - 1);
  }

  function summaryText() {
    const c = state.check;
    const size = current().image.length;
    if (!c) return `${state.name}: ${size} bytes, not an image KELPIX can read`;
    const kb = c.file_size === 262144 ? "256 KB" : c.file_size === 131072 ? "128 KB" : `${c.file_size} bytes`;
    const marker = c.decompression_marker ? "decompression block found" : "no decompression-block marker";
    const verdict = c.sound ? "sound" : "not sound";
    const editable = c.editable ? "" : ", not editable";
    const steps = state.steps.length - 1;
    return `${state.name}: ${kb} image, ${marker}; ${c.modules.length} modules, ${verdict}${editable}` +
      (steps ? `; ${steps} step${steps === 1 ? "" : "s"} since it was opened` : "");
  }

  const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, "0");

  function kindOf(m) {
    if (m.half === null) return "System BIOS";
    return engine.label(m.load_segment, m.load_offset);
  }

  function halfTitle(c, i) {
    if (c.halves.length === 1) return "Module area";
    return i === 0 ? "First 64 KB" : "Second 64 KB";
  }

  // One bar per half: the modules as blocks from their header to the next one's (the last to
  // where the chain ends), a damaged header's stretch to the area's end, and the free rest.
  function drawBars(c) {
    const bars = $("bars");
    bars.textContent = "";
    c.halves.forEach((h, i) => {
      const span = h.area_end - h.area_start;
      const inHalf = c.modules.filter((m) => m.half === i).sort((a, b) => a.file_offset - b.file_offset);
      const half = element("div", "half");
      half.dataset.half = String(i);
      half.append(element("div", "half-title",
        `${halfTitle(c, i)}: ${hex(h.area_start, 5)}h up to ${hex(h.area_end, 5)}h, ${span} bytes`));
      const bar = element("div", "bar");
      const block = (cls, from, to, label, detail, title) => {
        if (to <= from) return null;
        const b = element("div", "block " + cls);
        b.style.flex = `0 0 ${(100 * (to - from)) / span}%`;
        b.title = title || `${label}: ${to - from} bytes at ${hex(from, 5)}h`;
        b.append(document.createTextNode(label));
        if (detail) b.append(element("small", null, detail));
        bar.append(b);
        return b;
      };
      inHalf.forEach((m, k) => {
        const end = k + 1 < inHalf.length ? inHalf[k + 1].file_offset : Math.max(h.chain_end, m.file_offset);
        const damaged = m.status !== "ok";
        const b = block(damaged ? "damaged" : "module", m.file_offset, Math.min(end, h.area_end), m.name,
          `${end - m.file_offset} B`, `${m.name} (${kindOf(m)}): ${end - m.file_offset} bytes at ${hex(m.file_offset, 5)}h` +
          (damaged ? `, damaged: ${m.reason}` : ""));
        if (b) {
          b.dataset.module = String(m.number);
          b.dataset.bytes = String(end - m.file_offset);
        }
      });
      if (h.damage) {
        const b = block("damaged", h.chain_end, h.area_end, "damaged header", h.damage,
          `damaged chain at ${hex(h.chain_end, 5)}h: ${h.damage}`);
        if (b) b.dataset.damage = "header";
      } else {
        const unerased = Math.min(h.unerased_after_end || 0, h.area_end - h.chain_end);
        if (unerased > 0) {
          const b = block("unerased", h.chain_end, h.chain_end + unerased, "not erased", `${unerased} B`,
            `${unerased} bytes behind the chain end are not erased` +
            (h.header_after_end !== null && h.header_after_end !== undefined ? `, a module header at ${hex(h.header_after_end, 5)}h among them` : ""));
          if (b) b.dataset.unerased = String(unerased);
        }
        const b = block("free", h.chain_end + unerased, h.area_end, "free", `${h.area_end - h.chain_end} B`);
        if (b) b.dataset.free = String(h.area_end - h.chain_end);
      }
      half.append(bar);
      const room = element("div", "half-room" + (h.damage ? " damaged" : ""),
        h.damage
          ? `The chain is damaged at ${hex(h.chain_end, 5)}h (${h.damage}): no edit acts on this half.`
          : `The chain ends at ${hex(h.chain_end, 5)}h (${h.stop}); room for a module of up to ${h.room} bytes.`);
      room.dataset.room = String(h.room);
      half.append(room);
      bars.append(half);
    });
  }

  function drawTable(c) {
    const body = $("module-table").querySelector("tbody");
    body.textContent = "";
    let lastHalf;
    for (const m of c.modules) {
      const tr = element("tr", m.status === "ok" ? null : "damaged");
      if (m.half !== null && m.half !== lastHalf) tr.classList.add("half-start");
      lastHalf = m.half;
      tr.dataset.module = String(m.number);
      const files = moduleFiles(m.number);
      const cells = [
        [String(m.number), "number"],
        [hex(m.file_offset, 5) + "h"],
        [m.load_address],
        [kindOf(m)],
        [m.method],
        [String(m.original_size), "number"],
        [String(m.compressed_size), "number"],
        [m.name],
        [m.status === "ok" ? "ok" : `damaged: ${m.reason}`, m.status === "ok" ? null : "status-damaged"],
      ];
      for (const [text, cls] of cells) tr.append(element("td", cls, text));
      tr.append(romCell(m.option_rom));
      const decoded = element("td");
      for (const f of files) decoded.append(downloadLink(f, state.extracted[f]), " ");
      tr.append(decoded);
      body.append(tr);
    }
  }

  // The option-ROM facts of a module that is an option ROM, as --check reports them: its
  // declared size and checksum, its PCI data (vendor:device, class, code type), a PnP header,
  // the number of images, and every problem in the words --check uses.
  function romCell(rom) {
    const td = element("td", "rom");
    if (!rom) return td;
    const facts = [`${rom.declared_size} bytes`, rom.checksum_ok ? "checksum ok" : `checksum ${hex(rom.checksum, 2)}h`];
    if (rom.pci) {
      facts.push(`PCI ${hex(rom.pci.vendor, 4)}:${hex(rom.pci.device, 4)} class ${rom.pci.class_text}, ${rom.pci.code_type_name}`);
    } else {
      facts.push("no PCI data");
    }
    if (rom.pnp) facts.push("PnP header");
    if (rom.images !== undefined) facts.push(`${rom.images} image${rom.images === 1 ? "" : "s"}`);
    td.append(document.createTextNode(facts.join(", ")));
    for (const problem of rom.problems || []) td.append(element("div", "warn", problem));
    if (!rom.checksum_ok) td.classList.add("wrong");
    return td;
  }

  // The comparison: what --diff printed last, as a summary line, the lines of what is not a
  // module or a region (geometry, order, damage), a table of the module pairs and one of the
  // regions; and, while it is of the image as it stands, marks on the bars.
  function drawComparison() {
    const c = state.comparison;
    $("comparison").hidden = !c;
    for (const e of document.querySelectorAll(".compare-legend")) e.hidden = true;
    if (!c) return;
    const current = comparisonIsCurrent();
    const r = c.report;
    const lines = c.result.output.split("\n").filter((l) => l !== "");
    $("comparison-summary").textContent = r && lines.length ? lines[lines.length - 1] : c.result.transcript.trim();
    $("comparison-summary").dataset.status = String(c.result.status);
    $("comparison-stale").hidden = current;
    $("comparison-stale").textContent = current ? "" :
      `This comparison is of ${state.name} as it stood before the steps since: compare again to see the image as it stands.`;
    const notes = $("comparison-lines");
    notes.textContent = "";
    const pairs = $("pair-table").querySelector("tbody");
    const regions = $("region-table").querySelector("tbody");
    pairs.textContent = "";
    regions.textContent = "";
    $("pair-table").hidden = !r;
    $("region-table").hidden = !r;
    if (!r) return;
    const twoHalves = r.modules.some((p) => p.half === 1) || r.regions.some((g) => g.half === 1);
    const where = (half) => (half === null ? "system BIOS" : !twoHalves ? "module area" : half === 0 ? "first 64 KB" : "second 64 KB");
    for (const g of r.geometry) notes.append(element("li", "cmp-changed", `Geometry: ${geometryWords(g, r)}`));
    for (const o of r.order) {
      const list = (segments) => segments.map((s) => hex(s, 4)).join(", ");
      notes.append(element("li", "cmp-changed",
        `Modules of the ${where(o.half)} in another order: ${list(o.image1)} in ${r.image1}; ${list(o.image2)} in ${r.image2}`));
    }
    for (const d of r.damage) notes.append(element("li", "damaged", `${d.image}: ${d.what}`));
    $("region-first").textContent = `In ${r.image1}`;
    $("region-second").textContent = `In ${r.image2}`;
    for (const p of r.modules) pairs.append(pairRow(p, r, where, twoHalves));
    for (const g of r.regions) regions.append(regionRow(g, r, where));
    if (current && state.check) markBars(c, r);
  }

  const PAIR_STATUS = { same: "same", changed: "changed", only_in_image1: "only in ", only_in_image2: "only in " };

  function pairRow(p, r, where, twoHalves) {
    const a = p.image1;
    const b = p.image2;
    const only = !a || !b;
    const tr = element("tr", only ? "cmp-only" : p.status === "changed" ? "cmp-changed" : null);
    tr.dataset.status = p.status;
    tr.dataset.segment = String(p.load_segment);
    // A value of both modules: one when they agree (or one module alone), "a → b" when not.
    const both = (value, cls) => {
      const td = element("td", cls);
      if (only) {
        td.textContent = value(a || b);
      } else if (value(a) === value(b)) {
        td.textContent = value(a);
      } else {
        td.append(document.createTextNode(value(a) + " → "), element("b", "changed-value", value(b)));
      }
      return td;
    };
    const status = PAIR_STATUS[p.status] + (p.status === "only_in_image1" ? r.image1 : p.status === "only_in_image2" ? r.image2 : "");
    const one = a || b;
    const kind = p.half === null ? "System BIOS" : engine.label(one.load_segment, one.load_offset);
    tr.append(element("td", null, status), both((m) => m.load_address),
      element("td", null, twoHalves && p.half !== null ? `${kind}, ${where(p.half)}` : kind),
      both((m) => m.name), both((m) => m.method), both((m) => String(m.original_size), "number"),
      both((m) => String(m.compressed_size), "number"), both((m) => hex(m.crc, 4) + "h"),
      element("td", [p.image1, p.image2].some((m) => m && m.status !== "ok") ? "what status-damaged" : "what", pairWhat(p)));
    return tr;
  }

  // What differs in a pair beyond the header's fields (which its cells show), in the words of
  // --diff's line for it: the data, the bytes of the members, a module's damage.
  function pairWhat(p) {
    const damaged = [p.image1, p.image2].filter((m) => m && m.status !== "ok").map((m) => `damaged: ${m.reason}`);
    const words = [];
    if (p.status === "same") words.push("the same bytes");
    if (p.status === "changed") {
      // As --diff words it: "other header bytes" when neither a field nor the data tells.
      if (p.same_data !== null) words.push(p.same_data ? "the same data" : "the data differs");
      else if (p.changes.length === 0) words.push("other header bytes");
      words.push(differingWords(p.differing_bytes, p.first_difference, p.last_difference));
    }
    return [...words, ...damaged].join("; ");
  }

  function differingWords(count, first, last) {
    return `${count} ${count === 1 ? "byte differs" : "bytes differ"}, from file offset ${hex(first, 5)}h to ${hex(last, 5)}h`;
  }

  function regionRow(g, r, where) {
    const tr = element("tr", !g.image1 || !g.image2 ? "cmp-only" : g.differing_bytes > 0 ? "cmp-changed" : null);
    tr.dataset.region = g.region;
    const name = g.region[0].toUpperCase() + g.region.slice(1) + (g.half === null ? "" : ` of the ${where(g.half)}`);
    const place = (at) => element("td", null, at ? `${hex(at.start, 5)}h up to ${hex(at.end, 5)}h` : "none");
    const differ = !g.image1 || !g.image2 ? `only in ${g.image1 ? r.image1 : r.image2}`
      : g.differing_bytes === 0 ? "the same bytes" : differingWords(g.differing_bytes, g.first_difference, g.last_difference);
    const unerased = g.region === "free space"
      ? [g.image1, g.image2].map((at) => (at ? String(at.unerased) : "none")).join(" / ") : "";
    tr.append(element("td", null, name), place(g.image1), place(g.image2), element("td", null, differ), element("td", "number", unerased));
    return tr;
  }

  function geometryWords(g, r) {
    const words = { file_size: "file size", image_base: "image base", decompression_marker: "decompression-block marker",
      area_start: "module area start", area_end: "module area end", decompression_offset: "decompression block offset",
      boot_record_offset: "boot-block record offset in the scan range" };
    const value = (v) => g.field === "file_size" ? String(v) : g.field === "decompression_marker" ? (v ? "found" : "not found")
      : g.field === "boot_record_offset" && v < 0 ? "none" : hex(v, 5) + "h";
    return `${words[g.field] || g.field} ${value(g.image1)} in ${r.image1}, ${value(g.image2)} in ${r.image2}`;
  }

  // Marks on the bars of the image here: each module that differs from the other image's, each
  // one the other lacks, free space whose bytes differ; under a bar, the modules only the
  // other image has in that half.
  function markBars(c, r) {
    const here = c.otherFirst ? "image2" : "image1";
    const there = c.otherFirst ? "image1" : "image2";
    const otherName = r[there];
    for (const p of r.modules) {
      const m = p[here];
      if (m) {
        const block = document.querySelector(`#bars .block[data-module="${m.number}"]`);
        if (!block) continue;
        block.dataset.compare = p.status;
        if (p.status === "changed") block.classList.add("cmp-changed");
        if (!p[there]) block.classList.add("cmp-only-here");
        block.title += p.status === "same" ? `; the same in ${otherName}` : !p[there] ? `; not in ${otherName}` : `; differs from ${otherName}: ${pairWhat(p)}`;
      } else if (p.half !== null) {
        const half = document.querySelector(`#bars .half[data-half="${p.half}"]`);
        if (!half) continue;
        const o = p[there];
        const line = element("div", "half-missing", `Only in ${otherName}: ${o.name} at ${o.load_address} (${o.original_size} bytes, ${o.compressed_size} compressed)`);
        line.dataset.segment = String(p.load_segment);
        half.append(line);
      }
    }
    for (const g of r.regions) {
      if (g.region !== "free space" || !g.image1 || !g.image2 || g.differing_bytes === 0) continue;
      const free = document.querySelector(`#bars .half[data-half="${g.half}"] .block.free`);
      if (!free) continue;
      free.classList.add("cmp-changed");
      free.dataset.compare = "changed";
      free.title += `; ${differingWords(g.differing_bytes, g.first_difference, g.last_difference)} from ${otherName}`;
    }
    // The legend names the marks that are on the bars.
    for (const [cls, mark] of [["changed", ".cmp-changed"], ["only-here", ".cmp-only-here"]]) {
      const legend = document.querySelector(`.compare-legend.${cls}`);
      legend.hidden = document.querySelector(`#bars ${mark}`) === null;
      legend.querySelector(".other-name").textContent = otherName;
    }
  }

  function moduleFiles(number) {
    if (!state.index) return [];
    const entry = state.index.modules.find((m) => m.number === number);
    if (!entry) return [];
    return [entry.file, entry.picture].filter((f) => f && state.extracted[f]);
  }

  // The logo module's picture, as --extract writes it, drawn at its size and scaled up by whole
  // pixels.
  function drawLogo() {
    const c = state.check;
    const logo = c && c.modules.find((m) => m.half !== null && m.load_segment === LOGO_SEGMENT && m.status === "ok");
    const files = logo ? moduleFiles(logo.number) : [];
    const picture = files.find((f) => f.endsWith(".bmp"));
    $("logo").hidden = !picture;
    if (!picture) return;
    const bitmap = readBitmap(state.extracted[picture]);
    if (!bitmap) return;
    paint($("logo-canvas"), bitmap);
    $("logo-caption").textContent = `${logo.name}, module ${logo.number}: ${bitmap.width} x ${bitmap.height} pixels, 16 colours in the VGA palette`;
  }

  function paint(canvas, bitmap) {
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d");
    const image = context.createImageData(bitmap.width, bitmap.height);
    image.data.set(bitmap.rgba);
    context.putImageData(image, 0, 0);
    const scale = Math.max(1, Math.min(4, Math.floor(720 / bitmap.width)));
    canvas.style.width = `${bitmap.width * scale}px`;
    canvas.style.height = `${bitmap.height * scale}px`;
    canvas.dataset.scale = String(scale);
  }

  // A 16-colour bitmap (uncompressed, 4 bits a pixel, bottom row first, as --extract writes the
  // logo) as RGBA pixels from the top row down, coloured by its own palette.
  function readBitmap(bytes) {
    if (!bytes || bytes.length < 54 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const dataAt = view.getUint32(10, true);
    const headerSize = view.getUint32(14, true);
    const width = view.getInt32(18, true);
    const height = view.getInt32(22, true);
    if (view.getUint16(28, true) !== 4 || view.getUint32(30, true) !== 0 || width <= 0 || height <= 0) return null;
    const paletteAt = 14 + headerSize;
    const row = Math.ceil(width / 8) * 4;
    if (dataAt + row * height > bytes.length || paletteAt + 64 > bytes.length) return null;
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; ++y) {
      const from = dataAt + (height - 1 - y) * row;
      for (let x = 0; x < width; ++x) {
        const pair = bytes[from + (x >> 1)];
        const index = x & 1 ? pair & 0x0f : pair >> 4;
        const p = paletteAt + 4 * index;
        const at = 4 * (y * width + x);
        rgba[at] = bytes[p + 2];
        rgba[at + 1] = bytes[p + 1];
        rgba[at + 2] = bytes[p];
        rgba[at + 3] = 255;
      }
    }
    return { width, height, rgba };
  }

  function drawDownloads() {
    const list = $("module-files");
    list.textContent = "";
    for (const name of Object.keys(state.extracted).sort()) {
      const item = element("li");
      item.append(downloadLink(name, state.extracted[name]), ` (${state.extracted[name].length} bytes)`);
      list.append(item);
    }
    $("download-bios-rom").disabled = !current().biosRom;
  }

  function downloadLink(name, bytes) {
    const a = element("a", null, name);
    a.href = "#";
    a.addEventListener("click", (event) => {
      event.preventDefault();
      download(name, bytes);
    });
    return a;
  }

  function download(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // ---------------------------------------------------------------------------------------
  // The console pane.

  // A word as a POSIX shell would need it typed (quoted as Python's shlex.quote quotes it).
  function shellWord(w) {
    return /^[A-Za-z0-9_./:=@%+,-]+$/.test(w) ? w : `'${w.replace(/'/g, `'"'"'`)}'`;
  }
  const shellWords = (words) => words.map(shellWord).join(" ");

  function say({ result, note, text }) {
    const pane = $("console");
    const entry = element("div", "entry");
    if (result) {
      entry.append(element("div", "command", "$ kelpix " + shellWords(result.words)));
      entry.append(document.createTextNode(result.transcript));
      entry.append(element("div", "status" + (result.status ? " failed" : ""), `[exit status ${result.status}]`));
      entry.dataset.status = String(result.status);
    }
    if (note) entry.append(element("div", "note", "page: " + note));
    if (text) entry.append(document.createTextNode(text));
    pane.append(entry);
    pane.scrollTop = pane.scrollHeight;
    document.body.dataset.entries = String(pane.childElementCount);
  }

  // ---------------------------------------------------------------------------------------
  // Controls.

  function element(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function sameBytes(a, b) {
    if (a === b) return true;
    if (!a || !b || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  function fillKeywords() {
    const select = $("keyword");
    for (const e of engine.catalogue) {
      const where = e.load_address ? ` at ${e.load_address}` : " at an address you give";
      const option = element("option", null, `${e.keyword}  ${e.name}${where}`);
      option.value = e.keyword;
      select.append(option);
    }
  }

  function keywordChanged() {
    const other = chosenEntry().keyword === "/other";
    $("address-field").hidden = !other;
    checkAddress();
    drawPreview();
  }

  function checkAddress() {
    const field = $("address");
    const other = chosenEntry().keyword === "/other";
    const wrong = other && engine.otherSegment(field.value) === null;
    field.classList.toggle("wrong", wrong);
    $("address-note").hidden = !wrong;
    $("address-note").textContent = wrong ? `Input parameter ${field.value} error. (a hexadecimal segment, a colon and an offset: C800:0)` : "";
  }

  // The preview of a bitmap chosen for /logo: what the logo module would show.
  function drawPreview() {
    const file = state.stepFile;
    const isBitmap = file && file.bytes.length >= 2 && file.bytes[0] === 0x42 && file.bytes[1] === 0x4d;
    const show = chosenEntry().keyword === "/logo" && isBitmap;
    $("preview").hidden = !show;
    if (!show) return;
    const { picture, reason } = engine.logoPreview(file.name, file.bytes);
    const bitmap = picture && readBitmap(picture);
    const caption = $("preview").querySelector("p");
    if (bitmap) {
      caption.textContent = `${file.name} as the logo, in the VGA palette the BIOS shows it in: ${bitmap.width} x ${bitmap.height} pixels`;
      paint($("preview-canvas"), bitmap);
    } else {
      caption.textContent = reason.trim() || `${file.name} makes no logo`;
      $("preview-canvas").width = 1;
      $("preview-canvas").height = 1;
    }
  }

  async function chooseStepFile(file) {
    state.stepFile = file ? { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) } : null;
    $("step-file-name").textContent = file ? `${file.name} (${state.stepFile.bytes.length} bytes)` : "no file chosen";
    drawPreview();
    document.body.dataset.stepFile = file ? file.name : "";
  }

  function wire() {
    $("image-file").addEventListener("change", (e) => {
      if (e.target.files.length) openImage(e.target.files[0]);
      e.target.value = "";
    });
    $("step-file").addEventListener("change", (e) => {
      if (e.target.files.length) chooseStepFile(e.target.files[0]);
      e.target.value = "";
    });
    $("compare-file").addEventListener("change", (e) => {
      if (e.target.files.length) compareWithFile(e.target.files[0]);
      e.target.value = "";
    });
    $("compare-opened").addEventListener("click", () => compareWith({ name: state.name, bytes: state.steps[0].image, folder: "opened" }));
    $("compare-swap").addEventListener("click", () => {
      state.otherFirst = !state.otherFirst;
      compare();
    });
    $("compare-again").addEventListener("click", compare);
    $("compare-close").addEventListener("click", () => {
      state.other = null;
      state.comparison = null;
      drawAll();
    });
    $("do-tried").addEventListener("click", doTried);
    $("dry-run").addEventListener("change", () => $("step-form").classList.toggle("trying", $("dry-run").checked));
    $("keyword").addEventListener("change", keywordChanged);
    $("address").addEventListener("input", checkAddress);
    $("step-form").addEventListener("submit", (e) => {
      e.preventDefault();
      addStep();
    });
    $("release").addEventListener("click", releaseStep);
    $("repack").addEventListener("click", repackStep);
    $("undo").addEventListener("click", () => undo(false));
    $("undo-all").addEventListener("click", () => undo(true));
    $("download-image").addEventListener("click", () => download($("save-name").value || state.name, current().image));
    $("download-bios-rom").addEventListener("click", () => download("bios.rom", current().biosRom));
    // An image dropped anywhere on the page is opened; one dropped on the comparison's place,
    // while an image is open, is compared with it.
    const onCompareTarget = (e) => state.name !== null && e.target instanceof Element && e.target.closest("#compare-target") !== null;
    document.addEventListener("dragover", (e) => {
      e.preventDefault();
      document.body.classList.add("dragging");
      $("compare-target").classList.toggle("over", onCompareTarget(e));
    });
    document.addEventListener("dragleave", (e) => {
      if (e.target === document.documentElement || e.relatedTarget === null) document.body.classList.remove("dragging");
    });
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      document.body.classList.remove("dragging");
      $("compare-target").classList.remove("over");
      if (!e.dataTransfer.files.length) return;
      if (onCompareTarget(e)) {
        compareWithFile(e.dataTransfer.files[0]);
      } else {
        openImage(e.dataTransfer.files[0]);
      }
    });
  }

  async function main() {
    wire();
    try {
      await engine.start(createKelpixEngine);
    } catch (e) {
      $("engine-state").textContent = `The engine did not start: ${e}`;
      return;
    }
    fillKeywords();
    keywordChanged();
    $("engine-state").hidden = true;
    document.body.dataset.ready = "true";
  }

  // For the browser test and for curious users: the page's state, read only by them.
  window.kelpixPage = {
    state,
    get engine() {
      return engine;
    },
  };
  main();
})();
