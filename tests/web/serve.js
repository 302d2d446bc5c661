// A static file server for the page, on 127.0.0.1 only: what any static host does, and no more.
// Serves the files of one folder (no listing, nothing outside it), GET and HEAD only.
//
// As a program: node serve.js FOLDER [PORT]: prints the URL and serves until stopped.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.css': 'text/css; charset=utf-8',
};

// Resolves to { url, server, close() } once listening. `headers` go with every file.
function serve(folder, port = 0, headers = {}) {
  const root = fs.realpathSync(folder);
  const server = http.createServer((request, response) => {
    const fail = (status) => { response.writeHead(status); response.end(); };
    if (request.method !== 'GET' && request.method !== 'HEAD') return fail(405);
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch (e) {
      return fail(400);
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) return fail(404);
    fs.realpath(file, (error, real) => {
      if (error || !real.startsWith(root + path.sep)) return fail(404);
      fs.readFile(real, (readError, body) => {
        if (readError) return fail(404);
        response.writeHead(200, {
          'Content-Type': kTypes[path.extname(real)] || 'application/octet-stream',
          'Content-Length': body.length, 'X-Content-Type-Options': 'nosniff', ...headers,
        });
        response.end(request.method === 'HEAD' ? undefined : body);
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolve({ url, server, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

module.exports = { serve };

if (require.main === module) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.js FOLDER [PORT]');
    process.exit(2);
  }
  serve(folder, Number(port || 0)).then(({ url }) => console.log(url)).catch((e) => {
    console.error(`serve.js: ${e.message}`);
    process.exit(1);
  });
}
