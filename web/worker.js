// The page's Web Worker: runs korvex (createKorvex, the WebAssembly program
// in front of this file) once per message, on a fresh instance each time,
// so that a run that ends on an error leaves nothing behind for the next.
//
// Files: the browser's File objects are mounted read-only (WORKERFS, read a
// piece at a time, never whole) under /in, and linked from /run, korvex's
// current directory, where the score files are written in memory; the
// score files are sent back to the page, which offers them as downloads.
'use strict';

// The program's loader would fetch its own code from the data: URL it
// carries, which the page's policy refuses as a connection; without fetch
// it decodes that code in place.
self.fetch = undefined;

const post = (message, transfer) => self.postMessage(message, transfer || []);

// The score file's name as korvex gives it: the extension of the name
// (from its last '.', unless that is its first character) replaced, or the
// extension appended.
function scoreFileName(name, extension) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}

async function runKorvex(job) {
  let status = 0;
  const module = await createKorvex({
    noInitialRun: true,
    print: (line) => post({ type: 'out', line }),
    printErr: (line) => post({ type: 'err', line }),
    onExit: (code) => { status = code; },
  });
  const FS = module.FS;
  const WORKERFS = FS.filesystems.WORKERFS;
  // Progress of the data files: the bytes read so far of each, sent at
  // most ten times a second.
  const read = WORKERFS.stream_ops.read;
  let lastReport = 0;
  WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
    const n = read.call(this, stream, buffer, offset, length, position);
    const now = Date.now();
    if (now - lastReport > 100 || position + n >= stream.node.size) {
      lastReport = now;
      post({ type: 'progress', name: stream.node.name, done: position + n, size: stream.node.size });
    }
    return n;
  };
  const files = [job.fsc, ...job.data].filter(Boolean);
  FS.mkdir('/in');
  FS.mkdir('/run');
  files.forEach((file, i) => {
    FS.mkdir('/in/' + i);
    FS.mount(WORKERFS, { files: [file] }, '/in/' + i);
    FS.symlink('/in/' + i + '/' + file.name, '/run/' + file.name);
  });
  FS.chdir('/run');
  try {
    module.callMain(job.args);
  } catch (e) {
    // exit() ends main by throwing; onExit has the status.
    if (!(e && e.name === 'ExitStatus'))
      throw e;
  }
  const scores = [];
  const transfer = [];
  if (job.data.length) {
    for (const file of job.data) {
      const name = scoreFileName(file.name, job.extension);
      let bytes;
      try {
        if (!FS.isFile(FS.lstat(name).mode))
          continue;
        bytes = FS.readFile(name);
      } catch (e) {
        continue;  // not written: the run ended before it
      }
      scores.push({ name, bytes });
      transfer.push(bytes.buffer);
    }
  }
  post({ type: 'done', status, scores }, transfer);
}

self.onmessage = (event) => {
  runKorvex(event.data).catch((e) => post({ type: 'crash', message: String(e && e.message || e) }));
};
