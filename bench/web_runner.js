// The page's engine under Node.js for the web bench (bench/web.py): runs the commands it is sent,
// one JSON object a line on standard input, through the page's own calls (web/engine.js), and
// answers each with one line: the exit status and the CPU time (user and system) and wall time
// the page's work took, from laying out the run folder to reading the results back.
//   node bench/web_runner.js build-web/kelpix-engine.js
//   {"files": {"7k2mq000.bin": "/tmp/x/7k2mq000.bin", ...}, "words": [...], "read": ["7k2mq000.bin", "bios.rom"]}
"use strict";
const fs = require("fs");
const path = require("path");
const readline = require("readline");
const { KelpixEngine } = require(path.join(__dirname, "..", "web", "engine.js"));

async function main() {
  const factory = require(path.resolve(process.argv[2]));
  const engine = new KelpixEngine();
  await engine.start(factory);
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const request = JSON.parse(line);
    const files = {};
    for (const [name, file] of Object.entries(request.files)) files[name] = fs.readFileSync(file);
    const cpu = process.cpuUsage();
    const wall = process.hrtime.bigint();
    engine.layOut(files);
    const result = engine.run(request.words);
    const read = (request.read || []).map((name) => engine.read(name));
    const used = process.cpuUsage(cpu);
    const wallUs = Number(process.hrtime.bigint() - wall) / 1000;
    const sizes = read.map((bytes) => (bytes ? bytes.length : null));
    process.stdout.write(JSON.stringify({ status: result.status, cpu_us: used.user + used.system, wall_us: wallUs, sizes }) + "\n");
  }
}

main();
