// Runs a WASI program under Node with the whole file system open to it, in the working directory
// (PWD, which the program enters), and passes on its exit status: node run_wasi.mjs PROGRAM.wasm
// [ARGUMENTS...]. A trap is a failure that names the function it happened in.
import { readFile } from 'node:fs/promises';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
if (!program) {
  console.error('usage: node run_wasi.mjs PROGRAM.wasm [ARGUMENTS...]');
  process.exit(2);
}
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: { ...process.env, PWD: process.cwd() },
  preopens: { '/': '/' },
  returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
try {
  process.exitCode = wasi.start(instance);
} catch (error) {
  if (!(error instanceof WebAssembly.RuntimeError)) throw error;
  const frame = (error.stack ?? '').split('\n').find((line) => line.includes('wasm://'));
  const where = frame ? frame.trim().replace(/^at /, '') : 'an unnamed function';
  console.error(`${program}: wasm trap in ${where}: ${error.message}`);
  process.exitCode = 3;
}
