// Serves a folder's static files on 127.0.0.1:1420, for scripts/run.sh on a machine without
// Python. Usage: node scripts/demo_server.js FOLDER
const http = require("http"), fs = require("fs"), path = require("path");

const root = path.resolve(process.argv[2] || "examples/demo");
const types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css"};

http.createServer((req, res) => {
  let file;
  try {
    file = path.join(root, decodeURIComponent(new URL(req.url, "http://x").pathname));
  } catch {
    res.writeHead(400).end();
    return;
  }
  // Inside the folder only: its own path, or a path below it (not a sibling sharing its prefix).
  if (file !== root && !file.startsWith(root + path.sep)) {
    res.writeHead(403).end();
    return;
  }
  if (file === root || file.endsWith(path.sep)) file = path.join(file, "index.html");
  fs.readFile(file, (err, data) => {
    if (err) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
    res.end(data);
  });
}).listen(1420, "127.0.0.1");
