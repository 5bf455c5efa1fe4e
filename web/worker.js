// The page's Web Worker: runs korvex (createKorvex, the WebAssembly program
// in front of this file) once per message, on a fresh instance each time,
// so that a run that ends on an error leaves nothing behind for the next.
//
// Files: the browser's File objects are mounted read-only (WORKERFS, read a
// piece at a time, never whole) under /in, and linked from /run, korvex's
// current directory. The score files korvex writes there (its temporary
// files, renamed into place when complete) do not stay in the worker's
// memory: their bytes go to the page in pieces of 1 MiB as they are
// written, and the page keeps them as Blobs, which the browser may hold on
// disk. At the end the worker says which of them became which score file;
// the pieces of the others (a run that ended on an error) are dropped.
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
  streamScoreFiles(FS);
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
  for (const file of job.data) {
    const name = scoreFileName(file.name, job.extension);
    let node;
    try {
      node = FS.lookupPath(name, { follow: false }).node;
    } catch (e) {
      continue;  // not written: the run ended before it
    }
    if (FS.isFile(node.mode) && node.korvexOutput) {
      node.korvexOutput.flush();
      scores.push({ name, id: node.korvexOutput.id, size: node.usedBytes });
    }
  }
  post({ type: 'done', status, scores, memory: module.HEAP8.length });
}

// Every file korvex creates in /run but its run log goes to the page
// instead of into memory: written in order from its start, as score files
// are (a write elsewhere fails, as a write error of the file).
const PIECE = 1 << 20;
let nextOutput = 0;
function streamScoreFiles(FS) {
  // The operations every file node of the in-memory file system takes (a
  // table made when the root was mounted).
  const ops = FS.filesystems.MEMFS.ops_table.file.stream;
  const write = ops.write;
  ops.write = function (stream, buffer, offset, length, position, canOwn) {
    const node = stream.node;
    if (!node.korvexOutput && node.usedBytes === 0 && node.parent.name === 'run' &&
        node.parent.parent === node.parent.mount.root && node.name !== 'logfile')
      node.korvexOutput = new Output();
    const out = node.korvexOutput;
    if (!out)
      return write.call(this, stream, buffer, offset, length, position, canOwn);
    if (position !== node.usedBytes)
      throw new FS.ErrnoError(29);  // ESPIPE
    out.add(buffer.subarray(offset, offset + length));
    node.usedBytes += length;
    return length;
  };
}

class Output {
  constructor() {
    this.id = nextOutput++;
    this.piece = new Uint8Array(PIECE);
    this.used = 0;
  }
  add(bytes) {
    for (let at = 0; at < bytes.length;) {
      const n = Math.min(bytes.length - at, PIECE - this.used);
      this.piece.set(bytes.subarray(at, at + n), this.used);
      this.used += n;
      at += n;
      if (this.used === PIECE)
        this.flush();
    }
  }
  flush() {
    if (!this.used)
      return;
    const bytes = this.used === PIECE ? this.piece : this.piece.slice(0, this.used);
    post({ type: 'piece', id: this.id, bytes }, [bytes.buffer]);
    this.piece = new Uint8Array(PIECE);
    this.used = 0;
  }
}

self.onmessage = (event) => {
  runKorvex(event.data).catch((e) => post({ type: 'crash', message: String(e && e.message || e) }));
};
