// The engine as the page uses it: one WebAssembly instance of the run driver (web/entry.cpp)
// with its own in-memory file system, and the few calls the page makes of it. The page and the
// web bench (bench/web_runner.js, under Node.js) share this file, so that the bench measures
// the very calls the page makes.
//
// A command runs in one folder, RUN_FOLDER, which `layOut` empties and fills before every
// command with the files it needs; nothing of one command is left for the next unless the page
// puts it there again. The engine holds no state of the page's, so a new one can take the place
// of one that failed as a whole.
"use strict";

class KelpixEngine {
  constructor() {
    this.module = null;
    this.catalogue = [];  // the keywords of the components (kelpix_page_catalogue)
    this.decoder = new TextDecoder("utf-8");
    this.encoder = new TextEncoder();
  }

  // Makes the instance with `factory`, emscripten's createKelpixEngine.
  async start(factory) {
    this.module = await factory({ print() {}, printErr() {} });
    this.module.FS.mkdir(KelpixEngine.RUN_FOLDER);
    this.catalogue = JSON.parse(this.module.UTF8ToString(this.module._kelpix_page_catalogue()));
  }

  // Texts of the last call: 0 standard output, 1 standard error, 2 both as they were sent.
  text(which) {
    const m = this.module;
    const at = m._kelpix_page_text(which);
    return this.decoder.decode(m.HEAPU8.subarray(at, at + m._kelpix_page_text_size(which)));
  }

  // Zero-terminated copies of `strings` in the engine's memory, one block; the caller frees it.
  strings(strings) {
    const m = this.module;
    const parts = strings.map((s) => this.encoder.encode(s));
    const size = parts.reduce((n, p) => n + p.length + 1, 0);
    const block = m._malloc(size);
    const at = [];
    let offset = block;
    for (const p of parts) {
      at.push(offset);
      m.HEAPU8.set(p, offset);
      m.HEAPU8[offset + p.length] = 0;
      offset += p.length + 1;
    }
    return { block, at, size };
  }

  // Empties the run folder and puts `files` ({name: bytes}) into it; a name with a "/"
  // ("opened/A.BIN") is made with the folders on its way.
  layOut(files) {
    const FS = this.module.FS;
    FS.chdir("/");
    KelpixEngine.removeTree(FS, KelpixEngine.RUN_FOLDER);
    FS.mkdir(KelpixEngine.RUN_FOLDER);
    FS.chdir(KelpixEngine.RUN_FOLDER);
    const made = new Set();
    for (const [name, bytes] of Object.entries(files)) {
      const parts = name.split("/");
      for (let i = 1; i < parts.length; ++i) {
        const folder = parts.slice(0, i).join("/");
        if (!made.has(folder)) FS.mkdir(folder);
        made.add(folder);
      }
      FS.writeFile(name, bytes);
    }
  }

  // Runs one command in the run folder as it stands; `words` without the program's name.
  run(words) {
    const m = this.module;
    const { block, size } = this.strings(["kelpix", ...words]);
    let status;
    try {
      status = m._kelpix_page_run(block, size);
    } finally {
      m._free(block);
    }
    return { words, status, output: this.text(0), errors: this.text(1), transcript: this.text(2) };
  }

  // The bytes of a file in the run folder, or null when there is none.
  read(name) {
    try {
      return this.module.FS.readFile(name);
    } catch (e) {
      return null;
    }
  }

  // The names in a folder of the run folder, or none when it is not there.
  names(folder) {
    try {
      return this.module.FS.readdir(folder).filter((n) => n !== "." && n !== "..");
    } catch (e) {
      return [];
    }
  }

  // The listing's label of a load address: "VGA ROM", "Other(9000:0000)".
  label(segment, offset) {
    return this.module.UTF8ToString(this.module._kelpix_page_label(segment, offset));
  }

  // The load segment of an /other address as the command line reads it, or null where the
  // command line says "Input parameter ADDRESS error.".
  otherSegment(address) {
    const { block } = this.strings([address]);
    const segment = this.module._kelpix_page_other_segment(block);
    this.module._free(block);
    return segment < 0 ? null : segment;
  }

  // The bitmap a bitmap file would make as the logo ({picture}), or why it makes none ({reason}).
  logoPreview(name, bytes) {
    const m = this.module;
    this.layOut({ [name]: bytes });
    const { block, at } = this.strings([name, ".preview.logo"]);
    const size = m._kelpix_page_logo_preview(at[0], at[1]);
    m._free(block);
    if (size === 0) return { picture: null, reason: this.text(1) };
    const picture = m._kelpix_page_picture();
    return { picture: m.HEAPU8.slice(picture, picture + size), reason: "" };
  }

  static removeTree(FS, path) {
    let stat;
    try {
      stat = FS.lstat(path);
    } catch (e) {
      return;
    }
    if (FS.isDir(stat.mode)) {
      for (const name of FS.readdir(path)) {
        if (name !== "." && name !== "..") KelpixEngine.removeTree(FS, path + "/" + name);
      }
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }
}

KelpixEngine.RUN_FOLDER = "/run";

if (typeof module !== "undefined") module.exports = { KelpixEngine };
