// What the runner's browser tests share: Chromium through playwright-core,
// checks that print what they showed, polling of the runner's state, and
// programs started until they print what the test waits for.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
  }
  return null;
}

export function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok - ${what}`);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until `test` holds for what `read` gives (other processes answer on their own time).
export async function until(read, test, what, tries = 300) {
  let value;
  for (let i = 0; i < tries; i++) {
    try { value = await read(); } catch (e) { value = e; }
    if (test(value)) return value;
    await sleep(50);
  }
  throw new Error(`failed: ${what}: ${value instanceof Error ? value.message : JSON.stringify(value)}`);
}

// Starts a program and resolves once its output matches `pattern`.
export function startUntil(program, args, env, pattern, what = path.basename(program)) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing usable: ${out}`)), 60000);
    const exited = new Promise((done) => child.on('exit', (code) => done(code)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(pattern);
      if (m) { clearTimeout(timer); resolve({ child, match: m, exited, output: () => out }); }
    });
    child.on('exit', (code) => reject(new Error(`${what} exited with ${code}: ${out}`)));
    // A program that cannot start (not built): unhandled, this would end the test
    // at once and leave the programs started before it running.
    child.on('error', (e) => { clearTimeout(timer); reject(new Error(`${what} could not start: ${e.message}`)); });
  });
}

// Debian's Chromium, headless; exits the test when there is none.
export async function launchChromium(nodeModules) {
  const chromiumPath = process.env.ZVK_CHROMIUM || findOnPath('chromium');
  if (!chromiumPath) {
    console.error('no chromium on PATH (scripts/install-deps installs it)');
    process.exit(1);
  }
  const require = createRequire(path.join(nodeModules, 'noop.js'));
  const { chromium } = require('playwright-core');
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

// Ends the programs and waits until they are gone: a runner asked to end stops
// its core first, and the next test connects on the same default port.
// One that ignores the request is killed.
async function endChildren(children) {
  await Promise.all(children.filter((c) => c.exitCode === null && c.signalCode === null).map((child) => {
    const gone = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    const stuck = setTimeout(() => child.kill('SIGKILL'), 20000);
    return gone.then(() => clearTimeout(stuck));
  }));
}

// Runs a test body with Chromium, a fresh work folder and a list for the
// programs it starts; then ends those programs, the browser and the folder,
// and exits 1 when the body threw.
export async function runBrowserTest(nodeModules, prefix, body) {
  const browser = await launchChromium(nodeModules);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const children = [];
  let failed = false;
  try {
    await body({ browser, work, children });
  } catch (e) {
    failed = true;
    console.error(e);
  } finally {
    await endChildren(children);
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

// The trojan nodes with their address echo and the stand-in service handing
// them out, started under `work`; `env` points a client at them, every target
// it would reach on the internet included (docs/runner.md).
export async function startStandinWorld(nodesProgram, serviceProgram, work, children) {
  const nodesDir = path.join(work, 'nodes');
  fs.mkdirSync(nodesDir);
  const nodes = await startUntil(nodesProgram, ['--dir', nodesDir], {}, /^nodes \d+ echo (\d+)$/m, 'the nodes');
  children.push(nodes.child);
  const echoPort = Number(nodes.match[1]);
  const service = await startUntil(serviceProgram,
    ['--trust-out', path.join(work, 'trust.json'), '--app-patch', path.join(nodesDir, 'nodes.json'), '--link-host', '127.1'], {},
    /^untrusted /m, 'the service');
  children.push(service.child);
  const root = service.output().match(/^plain (\S+)$/m)[1];
  const tlsRoot = service.output().match(/^tls (\S+)$/m)[1];
  const data = path.join(work, 'data');
  const targets = {
    manifests: [`${root}/ep/api.json`], ipEcho: `${root}/echo`, connectivityCheck: `${tlsRoot}/generate_204`,
    secondaryCheck: `${tlsRoot}/generate_204`, trace: `http://127.0.0.1:${echoPort}/cdn-cgi/trace`,
    dataPlaneDnsHost: 'localhost', dataPlaneDomesticProbe: root.replace(/^https?:\/\//, ''),
    dataPlaneOverseasProbe: `127.0.0.1:${echoPort}`,
    // By 127.1, as the exit-IP tool under "base_url": through the node, which the answer names.
    exitIp: `https://127.1:${tlsRoot.split(':').pop()}/exit-ip`, geolocationHost: tlsRoot.replace(/^https?:\/\//, ''), probePage: `${root}/exit-ip`,
    plainChecks: [`${root}/generate_204`, `${root}/generate_204`],
  };
  const env = {
    ZVK_APP_SUPPORT_DIR: data, ZVK_DOCUMENTS_DIR: path.join(data, 'Documents'),
    ZVK_STANDIN_TRUST: path.join(work, 'trust.json'), ZVK_STANDIN_ROOT: root, ZVK_STANDIN_TARGETS: JSON.stringify(targets),
    // Crash reports go to the service's envelope endpoint, on loopback.
    ZVK_CRASH_REPORT_DSN: `${tlsRoot.replace('://', '://feedfacefeedfacefeedfacefeedface@')}/1`,
    SSL_CERT_FILE: path.join(nodesDir, 'trojan-ca.pem'),
  };
  return { echoPort, root, tlsRoot, data, env };
}

// The core's mixed port from the configuration the client handed the runner.
export function mixedPort(runDir) {
  const config = JSON.parse(fs.readFileSync(path.join(runDir, 'psox_config.json'), 'utf8'));
  return config.inbounds.find((i) => i.type === 'mixed').listen_port;
}

// Whether something listens on a loopback port (a running core's mixed port).
export function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port }, () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

// A GET on loopback, its body.
export function get(options) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', method: 'GET', timeout: 8000, ...options }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve(body));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.end();
  });
}

// Which node the running core's selector sends traffic through: its delay test
// of the echo (the client sends loopback addresses direct, so a plain request
// would not show it), then the echo's record of that request.
export async function nodeInUse(runDir, echoPort) {
  const config = JSON.parse(fs.readFileSync(path.join(runDir, 'psox_config.json'), 'utf8'));
  const api = config.experimental.clash_api;
  const [, controllerPort] = api.external_controller.split(':');
  const target = encodeURIComponent(`http://127.0.0.1:${echoPort}/`);
  await get({ port: Number(controllerPort), path: `/proxies/trojan-out/delay?url=${target}&timeout=5000`,
    headers: api.secret ? { Authorization: `Bearer ${api.secret}` } : {} });
  return get({ port: echoPort, path: '/last' });
}

// The echo through the mixed port, as a browser set to the proxy asks.
export function throughProxy(port, echoPort) {
  return get({ port, path: `http://127.0.0.1:${echoPort}/`, headers: { Host: `127.0.0.1:${echoPort}` } });
}
